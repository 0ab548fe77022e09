// The session's popups: the host's administrator notices, the reconnection countdown, the connecting
// animation and the connection-information dialog.
#include "viewer/session/session_popups.h"

#include <exception>

#include "base/logger.h"
#include "platform/ui/ui.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_monitor_windows.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/windows/session_window_host.h"
#include "viewer/windows/window_frame_handler.h"

namespace viewer {

SessionPopups::SessionPopups(SessionContext& ctx, ZAVClientConnection& session,
                             const std::unique_ptr<SessionMonitorWindows>& monitor_windows)
    : ctx_(ctx), session_(session), monitor_windows_(monitor_windows) {}

void SessionPopups::UpdateAdminPopup(int32_t kind) {
  if (kind == 0 || kind == 1) admin_popup_state_.store(kind);
  // The notice and the popup belong to the display window's thread.
  switch (kind) {
    case 0:
      ctx_.PostToDisplay(kMsgAdminPopup, 0);
      base::WriteLog(1, "Admin pop up window showing %d", 1);
      break;
    case 1:
      uac_yes_clicked_.store(false);
      reconnect_admin_requested_.store(false);
      if (!ctx_.view_only.load() && session_.IsInAdminMode()) {
        base::WriteLog(1, "ZAV: Entering Admin mode and enabling lock now and lock on session menu");
        ui::HMENU actions = ctx_.tool_bar.actions_menu();
        EnableItem(actions, menu::kLockNow, true);
        EnableItem(actions, menu::kLockOnSessionEnd, true);
        RemoveItem(actions, menu::kReconnectAsAdmin);
      }
      ctx_.PostToDisplay(kMsgAdminPopup, 1);
      base::WriteLog(1, "Admin pop up window hide %d", 0);
      break;
    case 2:
      base::WriteLog(1, "ZAV:Install banner ------ Cj");
      break;
    case 4:
      if (admin_popup_state_.load() == 0) {
        base::WriteLog(1, "Updating banner----->INVALIDE_BANNER");
        ctx_.PostToDisplay(kMsgAdminPopup, 4);
      }
      break;
    case 5:
      // Once per process: the two-minute end starts here, the popup on the display's thread.
      if (admin_popup_.StartTimeoutThread([this] { session_.OnDisconnectViewer(); })) {
        lost_popup_pending_.store(true);
        ctx_.PostToDisplay(kMsgAdminPopup, 5);
      }
      break;
    case 6:
      base::WriteLog(1, "ZAV: m_uac_yes_clicked ---->true");
      uac_yes_clicked_.store(true);
      break;
    default:
      break;
  }
}

void SessionPopups::OnAdminPopupCommand(int command) {
  base::WriteLog(1, "ZAV : admin popup command %d", command);
  if (command != 5) return;
  // A second notice while the first popup is up (its modal loop serves the timers) only logs; the
  // host's notice started the time-out already and left the popup to this thread.
  if (!admin_popup_.StartTimeoutThread([this] { session_.OnDisconnectViewer(); }) && !lost_popup_pending_.exchange(false))
    return;
  ShowConnectionLostDialog(admin_popup_, nullptr, ctx_.frame_window.load());
}

void SessionPopups::CloseLostPopupAndInfo() {
  admin_popup_.CloseConnectionLostDialog();
  connection_info_dlg_.CloseConnectionInfoDialog();
}

bool SessionPopups::ShowReconnectCountdown() {
  if (reconnect_admin_requested_.load()) return false;
  const int left = NetworkReconnectPopup::CountdownFor(static_cast<int64_t>(ctx_.stopwatch.ElapsedSeconds()));
  return reconnect_popup_.ShowNetworkReconnectPopup(nullptr, ctx_.frame_window.load(), 313, 414, true, left) != nullptr;
}

void SessionPopups::CenterNetworkReconnectPopup() {
  if (session_.IsReconnecting()) reconnect_popup_.CenterNetworkReconnectPopup();
}

void SessionPopups::ShowConnectingGif() {
  connecting_gif_.ShowConnectingGif(&ViewerResources(), ctx_.display_window, false);
}

bool SessionPopups::StopConnectingAnimation() {
  if (ctx_.multiple_window_mode.load() && connecting_overlay_shown_.load() && monitor_windows_) {
    int index = 0;
    monitor_windows_->windows().ForEach([&](WindowFrameHandler& w) {
      base::WriteLog(1, "CONNECTING : calling Disable from kvtclientconnection, monitor no : %d", index++);
      w.EndConnectingAnimation();
    });
  }
  return connecting_overlay_shown_.load();
}

bool SessionPopups::EndConnectingOverlay() {
  if (!connecting_overlay_shown_.exchange(false)) return false;
  connecting_gif_.HideConnectingGif();
  return true;
}

}  // namespace viewer
