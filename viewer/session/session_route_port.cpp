#include "viewer/session/session_route_port.h"

#include <mutex>
#include <utility>

#include "base/ini.h"
#include "platform/ui/ui.h"
#include "viewer/commands/viewer_environment.h"
#include "viewer/ports/on_screen_update.h"
#include "viewer/ports/viewer_option_event_handler.h"
#include "viewer/session/ini_safe_name.h"
#include "viewer/session/session_auto_login.h"
#include "viewer/windows/session_window_host.h"
#include "viewer/session/session_chat.h"
#include "viewer/session/session_clipboard.h"
#include "viewer/session/session_connection_state.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_decoders.h"
#include "viewer/session/session_deployments.h"
#include "viewer/session/session_drag_drop.h"
#include "viewer/session/session_host_resolutions.h"
#include "viewer/session/session_launcher_events.h"
#include "viewer/session/session_permissions.h"
#include "viewer/session/session_popups.h"
#include "viewer/session/session_recording.h"
#include "viewer/session/session_reports.h"
#include "viewer/session/session_screenshots.h"
#include "viewer/session/session_sound.h"
#include "viewer/session/session_windows.h"

namespace viewer {

SessionRoutePort::SessionRoutePort(SessionContext& ctx, SessionConnectionState& state, base::Event& stop,
                                   IOnScreenUpdate& screen, IViewerOptionEventHandler& options,
                                   ISessionRouteHost& host, SessionRouteParts parts)
    : ctx_(ctx), state_(state), stop_(stop), screen_(screen), options_(options), host_(host), parts_(parts) {}

// ---- Facts, texts and settings ----
const SessionFacts& SessionRoutePort::facts() const { return ctx_.facts; }
PipeClient* SessionRoutePort::pipe() { return ctx_.pipe.get(); }
std::string SessionRoutePort::GetAccessToken() {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  return ctx_.access_token;
}
void SessionRoutePort::SetAccessToken(std::string token) {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  ctx_.access_token = std::move(token);
}
std::string SessionRoutePort::GetHostSectionName() const { return IniSafeName(ctx_.facts.host_mac_id); }
std::string SessionRoutePort::GetViewerID() const {
  const SessionFacts& f = ctx_.facts;
  const std::string key = ViewerIdKey(f.host_os, f.host_version_number, f.web_launch, ctx_.video_shown.load());
  return base::ReadIniString(f.settings_path, "General Settings", key, "", 64);
}
ui::HWND__* SessionRoutePort::GetFrameWindow() const { return ctx_.frame_window.load(); }
int32_t SessionRoutePort::reconnection_counter() const { return state_.reconnect_counter().load(); }
std::string SessionRoutePort::reconnection_count_text() {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  return ctx_.reconnection_count_text;
}
std::string SessionRoutePort::ReconnectionText() {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  return ctx_.reconnection_count_text;
}
bool SessionRoutePort::IsReconnecting() const { return state_.disconnect_in_progress().load(); }
bool SessionRoutePort::IsUacYesClicked() const { return parts_.popups.IsUacYesClicked(); }
bool SessionRoutePort::HandlerFirstFrameReceived() { return ctx_.first_frame_received.load(); }
std::string SessionRoutePort::ConnectionTypeText() { return ctx_.ConnectionTypeText(); }
void SessionRoutePort::SetConnectionTypeText(const std::string& text) { ctx_.SetConnectionTypeText(text); }
std::string SessionRoutePort::GetBestProxy() {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  return ctx_.best_proxy;
}
void SessionRoutePort::SetBestProxy(const std::string& proxy) {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  ctx_.best_proxy = proxy;
}
void SessionRoutePort::SetSocketRecord(std::unique_ptr<SocketRecord> record) { state_.SetSocketRecord(std::move(record)); }

// ---- A route's progress ----
void SessionRoutePort::NoteRouteFailure(int attempt, const std::string& route, const std::string& reason) {
  state_.NoteRouteFailure(attempt, route, reason);
}
void SessionRoutePort::SetConnectionErrorReason(std::string reason, std::string code) {
  screen_.SetConnectionErrorReason(std::move(reason), std::move(code));
}
void SessionRoutePort::NoteProxyReplyTime() { parts_.deployments.NoteProxyReplyTime(); }
void SessionRoutePort::RepaintSessionWindows() {
  for (ui::HWND__* w : {ctx_.frame_window.load(), ctx_.display_window.load()})
    if (w) ui::InvalidateRect(w, nullptr, false);
}
void SessionRoutePort::ShowWaitingForHostUser() { ctx_.PostToDisplay(kMsgWaitingForHostUser); }
void SessionRoutePort::SelectRememberedMonitor() { host_.SelectRememberedMonitor(); }
bool SessionRoutePort::GetRecordingState() { return parts_.recording.IsRecording(); }
CustomerTexts SessionRoutePort::customer_texts() { return parts_.deployments.customer_texts(); }
std::string SessionRoutePort::GetUnicodeInputMode() const {
  const SessionFacts& f = ctx_.facts;
  return viewer::GetUnicodeInputMode(f.host_os, f.host_version_number, f.host_os_major, f.host_os_minor, f.instant);
}
std::string SessionRoutePort::unicode_input_mode() { return state_.unicode_input_mode(); }
void SessionRoutePort::SetUnicodeInputMode(std::string mode) { state_.SetUnicodeInputMode(std::move(mode)); }
void SessionRoutePort::SetCustomerTexts(CustomerTexts texts) { parts_.deployments.SetCustomerTexts(std::move(texts)); }
void SessionRoutePort::SetReportPendingCount(int32_t n) { parts_.reports.SetReportPendingCount(n); }
void SessionRoutePort::SetNegotiatedHostOS(int32_t os) { state_.negotiated_host_os().store(os); }
void SessionRoutePort::SetProtocolMinorVersion(int32_t minor) { state_.protocol_minor_version().store(minor); }
void SessionRoutePort::SetProtocolMajorVersion(int32_t major) { state_.protocol_major_version().store(major); }
void SessionRoutePort::DisableStickyNote() { parts_.permissions.sticky_note_enabled().store(false); }
void SessionRoutePort::StartWhiteboardDrawEventThread() { parts_.launcher_events.StartWhiteboardDrawEventThread(); }
void SessionRoutePort::StartHostToHostCopyPasteThreads() { parts_.launcher_events.StartHostToHostCopyPasteThreads(); }
void SessionRoutePort::StartPrintScreenWatcher() { parts_.screenshots.StartPrintScreenWatcher(); }
void SessionRoutePort::SetRemoteScreenSize(int32_t width, int32_t height) {
  ctx_.remote_width.store(width);
  ctx_.remote_height.store(height);
}
void SessionRoutePort::IsStretchRequired() { parts_.windows.IsStretchRequired(); }
void SessionRoutePort::SetHostResolutionTable(std::vector<HostResolution> table) {
  parts_.host_resolutions.SetHostResolutionTable(std::move(table));
}
void SessionRoutePort::SetPerScreenResolutionList(std::vector<HostResolution> list) {
  parts_.host_resolutions.SetPerScreenResolutionList(std::move(list));
}
void SessionRoutePort::OnMonitorChanged(int32_t width, int32_t height) { screen_.OnMonitorChanged(width, height); }
void SessionRoutePort::InitializeDecoders(ZAVMsgHandler* handler, int32_t width, int32_t height) {
  parts_.decoders.InitializeDecoders(handler, width, height);
}
bool SessionRoutePort::ApplyLockOnSessionEndAndCheck(ZAVMsgHandler& handler) {
  return parts_.deployments.ApplyLockOnSessionEndAndCheck(handler);
}
void SessionRoutePort::AddChannel() { state_.channel_count().fetch_add(1); }
void SessionRoutePort::ResetChannelCount() { state_.channel_count().store(0); }
int32_t SessionRoutePort::SendQualityMessage(char quality) { return screen_.SendQualityMessage(quality); }
int SessionRoutePort::SendSoundStartRequest() { return parts_.sound.SendSoundStartRequest(); }
void SessionRoutePort::OnRelaySoundChannelConnected() { parts_.sound.OnRelaySoundChannelConnected(); }
void SessionRoutePort::OnWebSocketClose(int32_t channel_kind) { screen_.OnWebSocketClose(channel_kind); }
void SessionRoutePort::OnDisconnectViewer() { options_.OnDisconnectViewer(); }

// ---- The hand-over ----
IHostClipboardReceiver* SessionRoutePort::ClipboardReceiver() { return parts_.clipboard.Receiver(); }
void SessionRoutePort::ConnectHandlerToSession(ZAVMsgHandler& handler) { host_.ConnectHandlerToSession(handler); }
void SessionRoutePort::AdoptConnection(SessionConnection connection,
                                       const std::function<void(SessionConnection&)>& start_readers) {
  host_.AdoptConnection(std::move(connection), start_readers);
}
void SessionRoutePort::InitChatDlg() { parts_.chat.Init(); }
void SessionRoutePort::InitAutoLoginWin() { parts_.auto_login.Init(); }
void SessionRoutePort::RevokeDisplayDragDrop() { parts_.drag_drop.RevokeDisplayDragDrop(); }
void SessionRoutePort::StartSendComputerNameThread() { host_.StartSendComputerNameThread(); }

}  // namespace viewer
