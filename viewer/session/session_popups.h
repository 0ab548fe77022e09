#pragma once
// The session's popups: the administrator notices of the host (the banner, the elevation the user
// accepted, the connection-lost popup with its two-minute end), the reconnection countdown, the
// connecting animation over the display until the first picture and the connection-information
// dialog.
//
// Threads: the host's notices come on listener threads and post to the display window's thread,
// which shows the popups; the animation ends from the paint, the render thread or the connection's
// end; the dialogs are closed and updated from any thread (each does its own work on its own thread).
// The flags are atomics; no lock of the part's own. The connection-lost popup's time-out thread is the
// popup's, joined when it stops or goes. The session object owns the part and forwards its popup
// calls; its commands, clean-up and monitor windows reach the dialogs through it.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/ui/ui_types.h"
#include "viewer/commands/connecting_gif_overlay.h"
#include "viewer/commands/network_reconnect_popup.h"
#include "viewer/commands/zav_admin_pop_up.h"
#include "viewer/commands/zav_connection_type_dlg.h"

namespace viewer {

class SessionMonitorWindows;
class ZAVClientConnection;
struct SessionContext;

class SessionPopups {
 public:
  // `ctx`, `session` and `monitor_windows` (which may hold none) outlive the part.
  SessionPopups(SessionContext& ctx, ZAVClientConnection& session,
                const std::unique_ptr<SessionMonitorWindows>& monitor_windows);
  SessionPopups(const SessionPopups&) = delete;
  SessionPopups& operator=(const SessionPopups&) = delete;

  // ---- The host's administrator notices ----
  void UpdateAdminPopup(int32_t kind);
  // The host put the session in administrator mode.
  void SetAdminPopupFlag(bool flag) { admin_popup_flag_.store(flag); }
  bool AdminModeFromHost() const { return admin_popup_flag_.load(); }
  bool IsUacYesClicked() const { return uac_yes_clicked_.load(); }
  // The banner is up and the user accepted the elevation: the host restarts its service.
  bool ElevationAccepted() const { return admin_popup_state_.load() == 0 && uac_yes_clicked_.load(); }
  void SetReconnectAsAdminRequested() { reconnect_admin_requested_.store(true); }
  bool IsReconnectAsAdminRequested() const { return reconnect_admin_requested_.load(); }
  bool IsAdminPopupPending() const { return !reconnect_admin_requested_.load(); }
  // The display's notice 5: the connection-lost popup, run modally on the display window's thread.
  void OnAdminPopupCommand(int command);
  void StopLostPopupTimeout() { admin_popup_.StopTimeout(); }
  // The connection-lost popup, then the connection-information dialog, close.
  void CloseLostPopupAndInfo();

  // ---- The reconnection countdown ----
  bool ShowReconnectCountdown();
  void CloseReconnectCountdown() { reconnect_popup_.CloseNetworkReconnectPopup(); }
  ui::HWND__* ReconnectCountdownWindow() const { return reconnect_popup_.dialog(); }
  void CenterNetworkReconnectPopup();

  // ---- The connecting animation ----
  // Over the display window, on its thread.
  void ShowConnectingGif();
  void SetConnectingOverlayShown() { connecting_overlay_shown_.store(true); }
  bool connecting_overlay_shown() const { return connecting_overlay_shown_.load(); }
  // After each painted frame: the monitor windows' animations end while the overlay is up. True when
  // the connection's start is still to be reported.
  bool StopConnectingAnimation();
  // True once, for the caller that takes the overlay down (the connection's start is reported once).
  bool EndConnectingOverlay();
  void PositionConnectingGif() { connecting_gif_.PositionConnectingGif(); }
  ui::HWND__* ConnectingGifWindow() const { return connecting_gif_.dialog(); }

  // ---- The connection-information dialog ----
  // Kept current while closed by the rate and route notices.
  ZAVConnectionTypeDlg& connection_info_dialog() { return connection_info_dlg_; }
  void CloseConnectionInfoDialog() { connection_info_dlg_.CloseConnectionInfoDialog(); }

 private:
  SessionContext& ctx_;
  ZAVClientConnection& session_;
  const std::unique_ptr<SessionMonitorWindows>& monitor_windows_;
  std::atomic<bool> admin_popup_flag_{false};
  std::atomic<bool> uac_yes_clicked_{false};
  std::atomic<bool> lost_popup_pending_{false};  // the host's notice asks the display to show the popup
  std::atomic<int32_t> admin_popup_state_{1};
  std::atomic<bool> reconnect_admin_requested_{false};
  std::atomic<bool> connecting_overlay_shown_{false};
  ZAVConnectionTypeDlg connection_info_dlg_;
  NetworkReconnectPopup reconnect_popup_;  // while the connection is made again after a loss
  ConnectingGifOverlay connecting_gif_;    // over the display window until the first picture
  // Last, so that its time-out thread, which ends the session through the other popups, is joined
  // before they go.
  ZAVAdminPopUp admin_popup_;
};

}  // namespace viewer
