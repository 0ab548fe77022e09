// The window procedures' answers: the session's context and parts, and the session for its own steps.
#include "viewer/session/session_window_port.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "base/logger.h"
#include "common/p2p/p2p_session_callback.h"
#include "common/protocol/host_message_reader.h"
#include "platform/ui/keyboard_hook.h"
#include "platform/ui/ui.h"
#include "viewer/app/language_library.h"
#include "viewer/app/pipe_client.h"
#include "viewer/commands/session_timeout_dlg.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/input/usb/usb_redirect_control.h"
#include "viewer/ports/on_screen_update.h"
#include "viewer/ports/viewer_option_event_handler.h"
#include "viewer/render/gdi_video_output.h"
#include "viewer/render/render_path.h"
#include "viewer/render/view_scale.h"
#include "viewer/session/session_auto_login.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_deployments.h"
#include "viewer/session/session_drag_drop.h"
#include "viewer/session/session_helpers.h"
#include "viewer/session/session_launcher_events.h"
#include "viewer/session/session_menus.h"
#include "viewer/session/session_p2p.h"
#include "viewer/session/session_permissions.h"
#include "viewer/session/session_popups.h"
#include "viewer/session/session_remote_stylus.h"
#include "viewer/session/session_screenshots.h"
#include "viewer/session/session_usb_redirection.h"
#include "viewer/session/session_windows.h"

namespace viewer {
namespace {

// The unbinding gets its time before the desktop session goes.
constexpr int64_t kEndSessionUnbindMs = 5000;

}  // namespace

InputEventSender* SessionWindowPort::InputSender() { return p_.host.InputSender(); }
bool SessionWindowPort::RunOutgoingDrag(ui::HWND display) { return p_.drag_drop.RunOutgoingDrag(display); }
bool SessionWindowPort::OutgoingDragInProgress() { return p_.drag_drop.OutgoingDragActive(); }
void SessionWindowPort::OnConnectionChanged(bool up) { p_.host.OnConnectionChanged(up, window_handler_); }
void SessionWindowPort::SetInitialWindowPlacement() { p_.windows.SetInitialWindowPlacement(); }

void SessionWindowPort::OnFileTransferCommand() { p_.helpers.OnFileTransferCommand(); }
bool SessionWindowPort::HasFileTransfer() { return p_.helpers.HasFileTransfer(); }
void SessionWindowPort::OnFileTransferPacket(const void* host_message) {
  p_.helpers.OnFileTransferPacket(*static_cast<const protocol::HostMessage*>(host_message));
}
void SessionWindowPort::SendFileChunk() { p_.helpers.SendFileChunk(); }

void SessionWindowPort::ApplyViewModeForNewPicture() { p_.windows.ApplyViewModeForNewPicture(); }
void SessionWindowPort::PositionConnectingGif() { p_.popups.PositionConnectingGif(); }
ui::HWND SessionWindowPort::ConnectingGifWindow() { return p_.popups.ConnectingGifWindow(); }
bool SessionWindowPort::ShowReconnectCountdown() { return p_.popups.ShowReconnectCountdown(); }
void SessionWindowPort::CloseReconnectCountdown() { p_.popups.CloseReconnectCountdown(); }
void SessionWindowPort::StopConnectingAnimation() { p_.screen.StopConnectingAnimation(); }

void SessionWindowPort::HideCollapsedBarUnlessHidden() {
  if (p_.ctx.tool_bar.collapsed.load()) return;
  if (ui::HWND__* bar = p_.ctx.tool_bar.collapsed_bar()) ui::ShowWindow(bar, ui::SW_HIDE);
}

bool SessionWindowPort::IsReconnectAsAdminRequested() const { return p_.popups.IsReconnectAsAdminRequested(); }
std::string SessionWindowPort::LanguageText(int number) { return GetUiTextTable().TextUtf8(static_cast<uint16_t>(number)); }

void SessionWindowPort::OnWebSocketClose(int code) { p_.screen.OnWebSocketClose(code); }
void SessionWindowPort::OnDisconnect() { p_.screen.OnDisconnect(); }
bool SessionWindowPort::IsP2PConnected() { return p_.p2p.IsP2PConnected(); }
std::string SessionWindowPort::ConnectionTypeText() { return p_.ctx.ConnectionTypeText(); }
bool SessionWindowPort::HandlerFirstFrameReceived() { return p_.ctx.first_frame_received.load(); }

bool SessionWindowPort::IsSessionIdRequested() {
  RenderPath* render_path = p_.host.RenderPathIfMade();
  return state_.session_id_requested || (render_path && render_path->IsSessionIdRequested());
}

void SessionWindowPort::StartDragDropThread() { p_.options.StartDragDropThread(); }
void SessionWindowPort::OnAdminPopupCommand(int command) { p_.popups.OnAdminPopupCommand(command); }

void SessionWindowPort::ApplyStartupDeployments() { p_.deployments.ApplyStartupDeployments(); }
void SessionWindowPort::StartPrintScreenWatcher() { p_.screenshots.StartPrintScreenWatcher(); }
bool SessionWindowPort::SendViewerPairInfoToHost() { return p_.screen.SendViewerPairInfoToHost(common::kP2PMain); }
void SessionWindowPort::SetStartupEvent() { p_.startup_event.Set(); }
void SessionWindowPort::StartViewerProxyPingThread() { p_.host.StartViewerProxyPingThread(); }

int SessionWindowPort::RunSessionTimeoutDlg() {
  SessionTimeoutDlg warning;
  return warning.ShowSessionTimeoutDlg(&ViewerResources(), p_.ctx.display_window.load(),
                                       p_.launcher_events.HostDescription(p_.ctx.facts.host_desc));
}

void SessionWindowPort::CloseSession() { p_.host.CloseSession(); }
bool SessionWindowPort::OnFrameCommand(int id) { return p_.host.OnFrameCommand(id); }
void SessionWindowPort::OnFrameSysCommand(int code) { p_.host.OnFrameSysCommand(code); }
void SessionWindowPort::OnFrameDestroyed() { p_.host.OnFrameDestroyed(); }

void SessionWindowPort::OnQueryEndSession() {
  base::WriteLog(1, "shutdown or logoff detected, preparing to close.");
  const std::string bus_id = p_.usb.control().bound_bus_id();
  if (bus_id == " ") return;
  p_.usb.control().StartUnbinding(bus_id);
  p_.ctx.clock().SleepMs(kEndSessionUnbindMs);
}

bool SessionWindowPort::HasAutoLoginCredentials() {
  return !p_.ctx.facts.host_os_username.empty() && !p_.ctx.facts.host_os_password.empty();
}

bool SessionWindowPort::IsWinLockEnabled() {
  auto h = p_.host.GetHandler();
  return h && h->IsWinLockEnabled();
}

int32_t SessionWindowPort::GetRenderType() { return p_.screen.GetRenderType(); }
void SessionWindowPort::SetRenderType(int32_t type) { p_.screen.SetRenderType(type); }

void SessionWindowPort::SetViewState(int state) {
  if (RenderPath* render_path = p_.host.RenderPathIfMade()) render_path->SetViewState(state);
}

void SessionWindowPort::SetClientWindowSize(int width, int height) {
  if (RenderPath* render_path = p_.host.RenderPathIfMade()) render_path->SetClientWindowSize(width, height);
}

void SessionWindowPort::ShowScrollBarsIfNeeded() { p_.windows.ShowScrollBarsIfNeeded(); }
void SessionWindowPort::ShowAutoLoginWin() { p_.auto_login.ShowAutoLoginWin(); }
void SessionWindowPort::UpdateRDPConnectDlg() { p_.menus.UpdateRDPConnectDlg(); }
void SessionWindowPort::CenterNetworkReconnectPopup() { p_.popups.CenterNetworkReconnectPopup(); }

void SessionWindowPort::SetFullScreenButtonBeforeViewMenu(bool full_screen) {
  if (p_.ctx.tool_bar.view_menu()) return;
  if (full_screen) p_.ctx.tool_bar.collapsed.store(true);
  p_.ctx.tool_bar.ShowFullScreenButton(full_screen);
}

bool SessionWindowPort::HasLauncherPipe() { return p_.ctx.pipe != nullptr; }

void SessionWindowPort::SendLauncherPipe(int code, const std::string& text) {
  if (p_.ctx.pipe) p_.ctx.pipe->SendMessageToPipe(code, text);
}

bool SessionWindowPort::IsViewMenuItemChecked(int id) { return p_.menus.IsViewMenuItemChecked(id); }
void SessionWindowPort::UpdateMonitorMenuChecks(int) { p_.menus.UpdateMonitorMenuChecks(); }
void SessionWindowPort::OnAllMonitorsinOne(int id) { p_.options.OnAllMonitorsinOne(id); }
// Ctrl+Alt+F presses the toolbar's Full Screen button: the view and the button's state change together.
void SessionWindowPort::OnFullScreenButton() { p_.ctx.tool_bar.OnFullScreenButton(); }
void SessionWindowPort::OnSendClipboardAsKeystrokes() { p_.options.OnSendClipboardAsKeystrokes(); }
void SessionWindowPort::SendWhiteboardBroadcastSettings() { p_.launcher_events.SendWhiteboardBroadcastSettings(); }
bool SessionWindowPort::IsWhiteboardShortcut() const { return p_.permissions.whiteboard_shortcut().load(); }
bool SessionWindowPort::RefreshToolBar() { return p_.menus.RefreshToolBar(); }
void SessionWindowPort::RememberFrameRect() { p_.windows.RememberFrameRect(); }
void SessionWindowPort::SignalWindowEvent(const std::string& suffix) { p_.windows.SignalWindowEvent(suffix); }
std::optional<std::u16string> SessionWindowPort::TakeImeResult() { return ui::ImmTakeResultString(p_.ctx.frame_window); }

void SessionWindowPort::DrawCurrentFrame(ui::HDC dc, const ui::RECT& client) {
  // The hardware renderer presents on its own; the paint draws only for the GDI road.
  if (p_.screen.IsHardwareRendering()) return;
  p_.windows.RefreshWindowView();
  const ViewFlags flags = p_.windows.view_flags();
  int scroll_x = 0, scroll_y = 0;
  if (flags.original_size) {
    ui::HWND__* display = p_.ctx.display_window.load();
    scroll_x = ui::GetScrollPos(display, ui::SB_HORZ);
    scroll_y = ui::GetScrollPos(display, ui::SB_VERT);
  }
  PaintStatus status;
  status.detailed_log = p_.ctx.facts.debug;
  if (p_.video_output.DrawFrame(dc, client, flags, scroll_x, scroll_y, status)) p_.screen.StopConnectingAnimation();
}

AndroidCaptionBar* SessionWindowPort::CaptionBar() { return p_.host.CaptionBar(); }
ui::HCURSOR SessionWindowPort::RemoteCursorForClient() { return p_.host.RemoteCursorForClient(); }

bool SessionWindowPort::PenOwnsPointer() { return p_.stylus.PenOwnsPointer(); }
bool SessionWindowPort::IsMultipleWindowMode() { return p_.options.IsMultipleWindowMode(); }
bool SessionWindowPort::IsOriginalView() { return p_.screen.IsOriginalView(); }
std::vector<ui::HWND> SessionWindowPort::MonitorViewWindows() { return p_.drag_drop.MonitorViewWindows(); }

void SessionWindowPort::OnPenInput(const std::function<bool(int, int, int*, int*)>& to_host) {
  p_.stylus.OnPenInput(to_host);
}

}  // namespace viewer
