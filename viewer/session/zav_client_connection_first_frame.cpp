// What a connection's first picture starts besides the windows: the view-only policies, the remote
// cursor policy, the network watcher and the connection-time report.
#include "base/ini.h"
#include "base/logger.h"
#include "platform/net/network_state.h"
#include "platform/ui/menu.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/session/monitor_state.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/windows/session_timers.h"

namespace viewer {
namespace {
constexpr uint8_t kMsgShowRemoteCursor = 127;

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

void ZAVClientConnection::ApplyRemoteCursorPolicy() {
  const std::string& ini = ctx_.facts.settings_path;
  const std::string policy = base::ReadIniString(ini, PolicySection(), "show_partner_cursor", "", 10);
  base::WriteLog(1, "WEB SETTINGS : Remote Cursor: policy_remotecursor : %s", policy.c_str());
  // The account's policy becomes this host's own setting, so later sessions start with it too.
  if (policy == "1") base::WriteIniString(ini, HostSection(), "ShowRemoteCursor", "1");
  if (base::ReadIniString(ini, HostSection(), "ShowRemoteCursor", "", 8) != "1") return;
  show_remote_cursor_.store(true);
  if (GetHandler()) {
    base::WriteLog(1, "ShowRemoteCursor : Sending host to enable show remote cursor : %d", 1);
    if (WriteMsg({kMsgShowRemoteCursor, 1}, kMsgShowRemoteCursor) < 0) OnWebSocketClose(0);
  }
  ui::HMENU view = tool_bar_.view_menu();
  if (!view) base::WriteLog(1, "ShowRemoteCursor : Menu handle is null");
  else CheckItem(view, menu::kShowRemoteCursor, true);
  CopyViewChecksToMonitorWindows({menu::kShowRemoteCursor});
}

void ZAVClientConnection::SetNetworkProbe(std::function<bool()> probe) {
  std::lock_guard<std::mutex> lock(view_only_mu_);
  network_probe_ = std::move(probe);
}

bool ZAVClientConnection::HasNetwork() {
  std::function<bool()> probe;
  {
    std::lock_guard<std::mutex> lock(view_only_mu_);
    probe = network_probe_;
  }
  if (probe) return probe();
  // The peer is the host on the LAN route, the relay on the others: a route to either is a network,
  // over whatever interface carries it (a relay on this machine needs loopback alone).
  std::string relay = ctx_.services.route ? ctx_.services.route->RelayHost() : std::string();
  if (relay.empty()) relay = GetBestProxy();
  if (platform::HasRouteTo(ctx_.facts.host_ip) || platform::HasRouteTo(HostOfAddress(relay))) return true;
  return platform::HasNetworkFor(platform::ListNetInterfaces(), ctx_.facts.host_ip);
}

void ZAVClientConnection::StartNetworkIssueWatch() {
  if (closing_.load()) return;
  network_watch_.Start([this] { return HasNetwork(); },
                       [this] {
                         {
                           std::lock_guard<std::mutex> lock(ctx_.text_mu);
                           ctx_.reconnection_reason = "Viewer Network Issue";
                         }
                         SetConnectionErrorReason("VIEWER_NETWORK_ISSUE_14", "14");
                         OnWebSocketClose(0);
                       });
}

void ZAVClientConnection::SetLocalMinuteSource(std::function<int()> source) {
  std::lock_guard<std::mutex> lock(view_only_mu_);
  local_minute_ = std::move(source);
}

void ZAVClientConnection::StartScheduledEndThread(const std::string& end_time) {
  const std::optional<int> end = ScheduledEndMinutes(end_time);
  if (!end) {
    base::WriteLog(1, "SCHEDULAR : end time \"%s\" cannot be read: the session has no scheduled end", end_time.c_str());
    return;
  }
  std::function<int()> minute;
  {
    std::lock_guard<std::mutex> lock(view_only_mu_);
    minute = local_minute_ ? local_minute_ : LocalMinuteOfDay;
  }
  scheduled_end_watch_.Start([minute, end = *end] { return minute() != end; },
                             [this] { OnDisconnectViewer(); });
}

void ZAVClientConnection::SelectRememberedMonitor() {
  const int monitor = std::atoi(GetSavedMonitorNumber().c_str());
  SetCurrentMonitorTypeValue(monitor == -1 ? kMonitorTypeSplitView : monitor);
  // A mode already on (a reconnection) was entered before and is not entered again.
  if (monitor == -1 && !ctx_.multiple_window_mode.exchange(true)) remembered_split_view_pending_.store(true);
}

}  // namespace viewer
