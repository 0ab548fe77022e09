// What a connection's first picture starts besides the windows: the view-only policies, the remote
// cursor policy and the network watcher.
#include "base/ini.h"
#include "base/logger.h"
#include "platform/net/network_state.h"
#include "platform/ui/menu.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {
namespace {
constexpr uint8_t kMsgShowRemoteCursor = 127;
}  // namespace

void ZAVClientConnection::ApplyRemoteCursorPolicy() {
  const std::string& ini = facts_.settings_path;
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
  // The peer is the host on the LAN route, the relay on the others; either on loopback is never cut.
  std::string relay = GetBestProxy();
  relay = relay.substr(0, relay.rfind(':') == std::string::npos ? relay.size() : relay.rfind(':'));
  if (platform::IsLoopbackAddress(facts_.host_ip) || (!relay.empty() && platform::IsLoopbackAddress(relay)))
    return true;
  return platform::HasNetworkFor(platform::ListNetInterfaces(), facts_.host_ip);
}

void ZAVClientConnection::StartNetworkIssueWatch() {
  if (closing_.load()) return;
  network_watch_.Start([this] { return HasNetwork(); },
                       [this] {
                         SetConnectionErrorReason("Viewer Network Issue", "14");
                         OnWebSocketClose(0);
                       });
}

}  // namespace viewer
