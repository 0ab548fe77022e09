// What a connection's first picture starts besides the windows: the remote cursor policy and the
// remembered monitor.
#include "base/ini.h"
#include "base/logger.h"
#include "platform/ui/menu.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/session/monitor_state.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {
namespace {
constexpr uint8_t kMsgShowRemoteCursor = 127;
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
  ui::HMENU view = ctx_.tool_bar.view_menu();
  if (!view) base::WriteLog(1, "ShowRemoteCursor : Menu handle is null");
  else CheckItem(view, menu::kShowRemoteCursor, true);
  menus_.CopyViewChecksToMonitorWindows({menu::kShowRemoteCursor});
}

void ZAVClientConnection::SelectRememberedMonitor() {
  const int monitor = std::atoi(GetSavedMonitorNumber().c_str());
  SetCurrentMonitorTypeValue(monitor == -1 ? kMonitorTypeSplitView : monitor);
  // A mode already on (a reconnection) was entered before and is not entered again.
  if (monitor == -1 && !ctx_.multiple_window_mode.exchange(true)) view_commands_.MarkRememberedSplitViewPending();
}

}  // namespace viewer
