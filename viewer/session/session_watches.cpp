// The network and scheduled-end watches of the session.
#include "viewer/session/session_watches.h"

#include <optional>
#include <utility>

#include "base/logger.h"
#include "platform/net/network_state.h"
#include "viewer/session/session_context.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/windows/session_timers.h"

namespace viewer {
namespace {

// "host", "host:port", "[v6]:port" or a bare IPv6 address: the host part.
std::string HostOfAddress(const std::string& address) {
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    return close == std::string::npos ? std::string() : address.substr(1, close - 1);
  }
  const size_t colon = address.find(':');
  if (colon == std::string::npos || address.find(':', colon + 1) != std::string::npos) return address;
  return address.substr(0, colon);
}

}  // namespace

SessionWatches::SessionWatches(SessionContext& ctx, ZAVClientConnection& session, const std::atomic<bool>& closing)
    : ctx_(ctx), session_(session), closing_(closing) {}

void SessionWatches::SetNetworkProbe(std::function<bool()> probe) {
  std::lock_guard<std::mutex> lock(mu_);
  network_probe_ = std::move(probe);
}

bool SessionWatches::HasNetwork() {
  std::function<bool()> probe;
  {
    std::lock_guard<std::mutex> lock(mu_);
    probe = network_probe_;
  }
  if (probe) return probe();
  // The peer is the host on the LAN route, the relay on the others: a route to either is a network,
  // over whatever interface carries it (a relay on this machine needs loopback alone).
  std::string relay = ctx_.services.route ? ctx_.services.route->RelayHost() : std::string();
  if (relay.empty()) relay = session_.route_port().GetBestProxy();
  if (platform::HasRouteTo(ctx_.facts.host_ip) || platform::HasRouteTo(HostOfAddress(relay))) return true;
  return platform::HasNetworkFor(platform::ListNetInterfaces(), ctx_.facts.host_ip);
}

void SessionWatches::StartNetworkIssueWatch() {
  if (closing_.load()) return;
  network_watch_.Start([this] { return HasNetwork(); },
                       [this] {
                         {
                           std::lock_guard<std::mutex> lock(ctx_.text_mu);
                           ctx_.reconnection_reason = "Viewer Network Issue";
                         }
                         session_.SetConnectionErrorReason("VIEWER_NETWORK_ISSUE_14", "14");
                         session_.OnWebSocketClose(0);
                       });
}

void SessionWatches::SetLocalMinuteSource(std::function<int()> source) {
  std::lock_guard<std::mutex> lock(mu_);
  local_minute_ = std::move(source);
}

void SessionWatches::StartScheduledEndThread(const std::string& end_time) {
  const std::optional<int> end = ScheduledEndMinutes(end_time);
  if (!end) {
    base::WriteLog(1, "SCHEDULAR : end time \"%s\" cannot be read: the session has no scheduled end", end_time.c_str());
    return;
  }
  std::function<int()> minute;
  {
    std::lock_guard<std::mutex> lock(mu_);
    minute = local_minute_ ? local_minute_ : LocalMinuteOfDay;
  }
  scheduled_end_watch_.Start([minute, end = *end] { return minute() != end; },
                             [this] { session_.OnDisconnectViewer(); });
}

void SessionWatches::Stop() {
  network_watch_.Stop();
  scheduled_end_watch_.Stop();
}

}  // namespace viewer
