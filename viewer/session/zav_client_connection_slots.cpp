// The session's answers to its interfaces. Operations that belong to the session itself are complete
// here; those that other subsystems own keep the session's state and do no more until that subsystem
// plugs in (each says what it is waiting for).
#include <algorithm>
#include <stdexcept>
#include <cstdlib>

#include "base/ini.h"
#include "viewer/commands/viewer_environment.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/text.h"
#include "common/chat/chat_text.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/render/direct_x11_renderer.h"
#include "viewer/session/session_monitor_windows.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/windows/frame_commands.h"
#include "viewer/windows/remote_resolution.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_thread.h"

namespace viewer {
// ---- IViewerOptionEventHandler: commands of the toolbar and menus (commands subsystem) ----
void ZAVClientConnection::ChangeView() {
  ui::HWND__* frame = ctx_.frame_window.load();
  const bool on = !ctx_.full_screen.load();
  ctx_.tool_bar.ShowFullScreenState(on);
  base::WriteIniString(ctx_.facts.settings_path, HostSection(), "Remember_Fullscreen", on ? "1" : "0");
  if (on) {
    // Drawing the full-screen view is what sets the state; without a frame there is nothing to draw.
    if (frame) windows_.DrawFrameForViewMode(frame, kViewFullScreen);
    else ctx_.full_screen.store(true);
    return;
  }
  const int32_t view = ctx_.view_state.load();
  if (view != kViewBestFit && view != kViewOriginal) {
    ctx_.full_screen.store(false);
    window_port_.WindowState().full_screen = false;
    return;
  }
  if (ui::HMENU m = ctx_.tool_bar.view_menu()) {
    CheckItem(m, menu::kBestFit, view == kViewBestFit);
    CheckItem(m, menu::kOriginal, view == kViewOriginal);
    CheckItem(m, kCmdFullScreen, false);
  }
  ctx_.full_screen.store(false);
  window_port_.WindowState().full_screen = false;
  if (frame) windows_.DrawFrameForViewMode(frame, view);
  if (view == kViewOriginal) parts_.view_commands.ReleasePendingDirectX(2);
}
bool ZAVClientConnection::IsInstantSession() { return ctx_.facts.instant; }
void ZAVClientConnection::OnRodiru() {
  base::WriteLog(1, "Inside OnRodiru()");
  base::WriteLog(1, "ZAV: SendMessageToPipe - Rodiru 2033");
  if (ctx_.pipe) ctx_.pipe->SendMessageToPipe(2033, ctx_.facts.host_desc);
}
std::string ZAVClientConnection::GetSettingsIniPath() { return ctx_.facts.settings_path; }

// ---- IOnScreenUpdate ----
void ZAVClientConnection::SendQualityOverP2P(char quality) {
  if (!parts_.view_commands.QualityMayBeSent()) return;
  auto h = GetHandler();
  if (!h) return;
  const uint8_t body[1] = {static_cast<uint8_t>(quality)};
  if (h->WriteExactOverP2P(protocol::ByteView(body, 1), 30) < 0) OnWebSocketClose(0);
  base::WriteLog(1, "ZAV : P2P Quality changed ");
}
// The display and monitor views start the host's drag from this mark and clear it.
void ZAVClientConnection::OnDraggedPathsReceived() { window_port_.WindowState().host_drag_armed.store(true); }
void ZAVClientConnection::UpdateVideoBitmap(const uint8_t* bgra, size_t bytes, int32_t line_size, bool invalidate) {
  parts_.view_commands.ClearMonitorSwitchInProgress();
  parts_.video_output.UpdateVideoBitmap(bgra, bytes, line_size, invalidate, ctx_.display_window);
}
void ZAVClientConnection::UpdateVideoBitmapRows(BgraRowSource& rows) {
  parts_.view_commands.ClearMonitorSwitchInProgress();
  parts_.video_output.UpdateVideoBitmap(rows, true, ctx_.display_window);
}
bool ZAVClientConnection::IsContentCopyPasteAllowed() { return parts_.permissions.IsContentCopyPasteAllowed(); }
bool ZAVClientConnection::GetClipboardPermission(int32_t kind, bool viewer_to_host) {
  return parts_.permissions.ClipboardAllowed(kind, viewer_to_host);
}
void ZAVClientConnection::CleanupSoundChannel() {
  if (parts_.close.session_overridden().load()) {
    base::WriteLog(1, "ZAV : Session : Overridden");
    return;
  }
  base::WriteLog(1, "Sound channel clean up...disconnect");
  parts_.sound.NoteSoundChannelDown();
  if (ctx_.services.media->HasMicCaptureModule()) {
    ctx_.services.media->SetMicCaptureEnabled(*this, false);
    parts_.sound.ClearMicRedirected();
    base::WriteLog(1, "mic to mic sound disabled");
  }
  if (ui::HWND__* popup = ui::FindWindow("", "Permission Denied")) ui::PostMessage(popup, ui::WM_CLOSE, 0, 0);
  {
    std::lock_guard<base::WatchedMutex> lock(connection_mu_);
    // The descriptor itself is closed with the connection, once no reader can still hold it.
    if (connection_ && connection_->sound_socket) connection_->sound_socket->Shutdown();
    if (connection_ && connection_->handler) connection_->handler->StopReadingSound();
    if (connection_ && connection_->sound_websocket) connection_->sound_websocket->CloseWebSocket();
  }
  clock().SleepMs(1000);
  parts_.sound.ShutdownSoundPlayer();
}
bool ZAVClientConnection::RenderFrame(AVFrame* frame, size_t, bool) {
  if (!frame || !parts_.render_path) return false;
  parts_.render_path->SetSessionView(ctx_.remote_width.load(), ctx_.remote_height.load(), ctx_.view_state.load());
  auto h = GetHandler();
  parts_.render_path->SetCropArea(h && h->video().gpu_crop_in_effect(), windows_.layout().content_width(),
                                  windows_.layout().content_height());
  parts_.render_path->SetMonitorLayoutKnown(h && h->monitors().coordinates_received.load());
  parts_.render_path->RenderFrame(*frame);
  return true;
}
bool ZAVClientConnection::LockRenderMutex(bool lock) {
  if (!parts_.render_path) return false;
  base::TimedRecursiveMutex& m = parts_.render_path->render_lock();
  if (!lock) {
    m.unlock();
    return true;
  }
  // Window threads wait here, and the render thread may send one of them a message while it holds the
  // lock (the swap chain's resize): the wait goes on serving what is sent to the waiting thread.
  constexpr int64_t kSliceMs = 50;
  const int64_t deadline = clock().NowMs() + kRenderMutexWaitMs;
  for (;;) {
    if (m.TryLockFor(std::clamp<int64_t>(deadline - clock().NowMs(), 0, kSliceMs))) return true;
    if (clock().NowMs() >= deadline) {
      base::WriteLog(1, "DIRECTX : render mutex not acquired in %lld ms", static_cast<long long>(kRenderMutexWaitMs));
      return false;
    }
    ui::ServeSentMessages();
  }
}
bool ZAVClientConnection::RenderImageUsingDirectX_2(const uint8_t* bgra, size_t bytes) {
  if (!parts_.render_path) return false;
  parts_.render_path->RenderImageUsingDirectX_2(bgra, bytes);
  return true;
}
bool ZAVClientConnection::IsExtendedFrameHeader() { return false; }
void ZAVClientConnection::GetRemoteScreenSize(int32_t& width, int32_t& height) {
  width = ctx_.remote_width.load();
  height = ctx_.remote_height.load();
}
// The frame keeps the display's client size and the minimised state in the render path as it is
// minimised; a renderer made then sizes its buffers from that, not from the host's picture.
bool ZAVClientConnection::GetSizeWhileMinimized(int32_t& width, int32_t& height) {
  if (!parts_.render_path || parts_.render_path->view_state() != kViewMinimized) return false;
  int w = width, h = height;
  parts_.render_path->GetMinimizedClientSize(&w, &h);
  width = w;
  height = h;
  return true;
}
bool ZAVClientConnection::IsHardwareRendering() {
  return parts_.render_path ? parts_.render_path->IsRenderUsingDirectX() : true;
}
int32_t ZAVClientConnection::GetRenderType() {
  return parts_.render_path ? parts_.render_path->GetRenderType() : kRenderDirectX11;
}
void ZAVClientConnection::SignalRenderThread() {
  if (!IsHardwareRendering()) {
    base::WriteLog(1, "DIRECTX : Render type not set.");
    return;
  }
  parts_.render_path->RenderIntelFrame();
}
// The "Original" item checked in the session's frame menu or in any monitor window's.
bool ZAVClientConnection::IsOriginalView() {
  if (menus_.IsViewMenuItemChecked(menu::kOriginal)) return true;
  bool checked = false;
  if (parts_.monitor_windows)
    parts_.monitor_windows->windows().ForEach([&checked](WindowFrameHandler& w) {
      ToolBar& bar = w.tool_bar();
      if (bar.view_menu_built() && (bar.ViewMenuState(menu::kOriginal) & ui::MF_CHECKED) != 0) checked = true;
    });
  return checked;
}
bool ZAVClientConnection::IsHardwareRenderingActive() { return IsHardwareRendering(); }
void ZAVClientConnection::OnMonitorUpdate() {
  base::WriteLog(1, "ZAV : General : Monitor Update");
  // Hosts without per-screen resolutions keep the legacy monitor menu, which has nothing to refresh.
  if (!parts_.host_resolutions.GetHostCapabilities().monitor_protocol) return;
  auto h = GetHandler();
  UpdateMonitorResolutionList(viewer::GetCurrentMonitorType(),
                                                      h ? h->monitors().monitor_count.load() : 0);
}
void ZAVClientConnection::OnMonitorChanged(int32_t width, int32_t height) {
  const int video_width = parts_.video_output.video_width(), video_height = parts_.video_output.video_height();
  base::WriteLog(1,
                 "DIRECTX : Previous resolution : Width : %d and Height : %d New resolution : Width : %d and Height : "
                 "%d, IsRenderUsingDirectX : %d, RenderType : %d",
                 video_width, video_height, width, height, IsHardwareRendering() ? 1 : 0, GetRenderType());
  if (parts_.render_path &&
      parts_.render_path->OnMonitorChanged(width, height, video_width, video_height, viewer::GetAllMonitorMode()))
    viewer::SetAllMonitorMode(viewer::GetCurrentMonitorType());
  ctx_.remote_width = width;
  ctx_.remote_height = height;
  // A smaller host picture may let the viewer draw with the hardware renderer again.
  windows_.IsStretchRequired();
  auto h = GetHandler();
  // The monitor menu follows the host's list where the host sends one, the older one elsewhere.
  if (parts_.host_resolutions.GetHostCapabilities().monitor_protocol)
    UpdateMonitorResolutionList(viewer::GetAllMonitorMode(),
                                                        h ? h->monitors().monitor_count.load() : 0);
  else
    UpdateLegacyMonitorMenu();
  if (GetHostOSType() != 4) ctx_.tool_bar.CreateViewerMenu();
  parts_.video_output.OnMonitorChanged(width, height);
  if (h && parts_.monitor_windows) {
    const MonitorCoordinates coords = h->monitors().Coordinates();
    size_t n = 0;
    parts_.monitor_windows->windows().ForEach([&](WindowFrameHandler& w) {
      base::WriteLog(1, "MONITOR : CreateDIBForVideo calling for window");
      if (n + 1 < coords.monitors.size())
        w.CreateDIBForVideo(coords.monitors[n + 1].width, coords.monitors[n + 1].height);
      ++n;
    });
  }
  parts_.view_commands.ClearMonitorSwitchInProgress();
  if (ctx_.connected.load()) ctx_.PostToDisplay(kMsgRemotePictureChanged);
}
void ZAVClientConnection::OnMonitorChangedForMulti(int32_t width, int32_t height) {
  base::WriteLog(1, "ZAV : General : Monitor Changed for multi %dWx%dH", width, height);
  // The bitmap and the frame-buffer size (1366 wide reads 1356) go with the new size.
  parts_.video_output.OnMonitorChanged(width, height);
  ctx_.remote_width = width;
  ctx_.remote_height = height;
  auto h = GetHandler();
  UpdateMonitorResolutionList(viewer::GetCurrentMonitorType(),
                                                      h ? h->monitors().monitor_count.load() : 0);
  const bool table = h && !h->monitors().Coordinates().monitors.empty();
  base::WriteLog(1, table ? "ZAV : General : Monitor WINDOW HANDLE CREATED" : "ZAV : General : Monitor WINDOW HANDLE NOT CREATED");
  parts_.view_commands.ClearMonitorSwitchInProgress();
  // The session window's sizing and view mode follow on its own thread.
  if (ctx_.connected.load()) {
    windows_.MarkMultiLayoutPending();
    ctx_.PostToDisplay(kMsgRemotePictureChanged);
  }
}
int32_t ZAVClientConnection::SendQualityMessage(char quality) {
  if (!parts_.view_commands.QualityMayBeSent()) return 0;
  auto h = GetHandler();
  if (!h) return 0;
  const uint8_t body[1] = {static_cast<uint8_t>(quality)};
  const int32_t sent = h->WriteExactWithMsg(protocol::ByteView(body, 1), 30, true);
  if (sent < 0) OnWebSocketClose(0);
  base::WriteLog(1, "QUALITY_MSG : Quality No : %d , %c", quality - '0', quality);
  return sent;
}
void ZAVClientConnection::SendIdMessageToPipe(int32_t code, const std::string& text) {
  if (ctx_.pipe) SendIdMessageToPipeDirect(code, text);
}
void ZAVClientConnection::SendIdMessageToPipeDirect(int32_t code, const std::string& text) {
  ctx_.pipe->SendMessageToPipe(code, ctx_.facts.host_desc + "|" + text);
}
void ZAVClientConnection::SignalHealthDataCloseEvent() {
  try {
    const std::string prefix = base::ReadIniString(ctx_.facts.settings_path, "General Settings", "EventPrefix", "", 10);
    std::string name = "Global\\" + ctx_.facts.host_desc + "_" + prefix + "HealthDataCloseEvent";
    if (name.size() > 511) name.resize(511);
    auto event = platform::ipc::GetIpc().CreateEvent(name, base::ResetKind::kManual, false);
    if (!event) return;
    event->Set();
    std::lock_guard<std::mutex> lock(view_mu_);
    health_close_event_ = std::move(event);
    base::WriteLog(1, "HealthData : Set Close event");
  } catch (const std::exception&) {
    base::WriteLog(1, "Exception : while setting HealthData Close event");
  }
}
int32_t ZAVClientConnection::GetProtocolLevel() { return parts_.connection_state.protocol_level().load(); }
void ZAVClientConnection::EnableSwitchMonitorMenu() {
  if (ui::HWND__* frame = ctx_.frame_window.load())
    if (ui::HMENU menu = ui::GetMenu(frame)) ui::EnableMenuItem(menu, kCmdSwitchMonitor, ui::MF_BYCOMMAND | ui::MF_ENABLED);
}
void ZAVClientConnection::SetMultiMonitorHost(int32_t monitor_count) { ctx_.multi_monitor_host.store(monitor_count >= 2); }
void ZAVClientConnection::DeleteMonitorWindowObjects() {
  FreeMonitorWindowSets();
  ctx_.multiple_window_mode.store(false);
}
void ZAVClientConnection::SetRenderType(int32_t type) {
  if (parts_.render_path) parts_.render_path->SetRenderType(type);
}
void ZAVClientConnection::SetRenderHardwareType(int32_t type) {
  if (parts_.render_path) parts_.render_path->SetRenderHardwareType(type);
}
void ZAVClientConnection::OnVideoFlowing() { parts_.reports.SetInSession(true); }
void ZAVClientConnection::OnHostRecordingStatus(bool recording) {
  ui::HMENU utilities = ctx_.tool_bar.utilities_menu();
  // The account's refusal of recording outlasts whatever the host reports.
  const bool allowed = parts_.permissions.recording_allowed().load();
  base::WriteLog(1, "enable recording option");
  if (recording) {
    base::WriteLog(1, "recording is in progress so disable recording option");
    EnableItem(utilities, menu::kStartRecording, false);
  } else {
    base::WriteLog(1, "enable recording option");
    EnableItem(utilities, menu::kStartRecording, allowed);
  }
}
int32_t ZAVClientConnection::GetHostOSDetailNumber() { return std::atoi(ctx_.facts.host_os_detail.c_str()); }
void ZAVClientConnection::GetIniPath(const std::string& session_id) {
  const std::string& ini = ctx_.facts.settings_path;
  base::WriteLog(1, "GetIniPath() to save SessionID - [%s]", ini.c_str());
  if (!ini.empty()) base::WriteIniString(ini, DescSection(), "SessionID", session_id);
}
bool ZAVClientConnection::IsUSBOptionFlag() { return false; }
void ZAVClientConnection::OnBlankHostScreenState(int32_t state) { parts_.host_policies.OnBlankHostScreenState(state); }
std::string ZAVClientConnection::FormatResolutionRequest(int32_t width, int32_t height) {
  return SessionHostResolutions::FormatResolutionRequest(width, height);
}
void ZAVClientConnection::SendSystemLockStatusAndUsernameToSuite(bool locked, bool allow_windows_auth,
                                                                 const std::string& user) {
  parts_.auto_login.OnLockStatus(locked, allow_windows_auth, user);
}
void ZAVClientConnection::SendLauncherCode2027() {
  base::WriteLog(1, "SendMessageToPipe - whiteboard 2027");
  if (ctx_.pipe) ctx_.pipe->SendMessageToPipe(2027, ctx_.facts.host_desc);
}
bool ZAVClientConnection::IsInstantOrNonDesktopHost() {
  if (ctx_.facts.instant) return true;
  // Read as a number, as the session reads the key at its start: "01" is a Windows host too.
  const int os = std::atoi(base::ReadIniString(ctx_.facts.settings_path, DescSection(), "HostOS", "", 8).c_str());
  return os != 1 && os != 2;
}
void ZAVClientConnection::UpdateMonitorChangeInfoToIni(int32_t monitor, const std::string& entry) {
  try {
    const std::string stored = base::ReadIniString(ctx_.facts.settings_path, HostSection(), "RemoteResolution", "", 256);
    RemoteResolutionChange change;
    change.monitor = monitor;
    change.resolution = entry;
    change.switch_pending = parts_.view_commands.IsMonitorSwitchInProgress();
    change.instant = ctx_.facts.instant;
    change.host_os = ctx_.facts.host_os;
    const RemoteResolutionResult r = UpdateRemoteResolution(stored, change);
    if (!r.store) {
      if (entry.empty()) throw std::runtime_error(r.refusal);
      base::WriteLog(1,
                     "MONITOR : RESOLUTION : Not allowed to save resolution info Instant : %d, Isblack : %d, HostType : %d, "
                     "SwitchMonitor : %d, resolution : %s, ScreenId %d",
                     ctx_.facts.instant ? 1 : 0, 0, ctx_.facts.host_os, change.switch_pending ? 1 : 0, entry.c_str(), monitor);
      return;
    }
    base::WriteLog(1, entry.empty() ? "MONITOR : RESOLUTION : monitor Saved in ini for further reference1: %s"
                                    : "MONITOR : RESOLUTION : Resolution Saved in ini for further reference2: %s",
                   r.value.c_str());
    if (!base::WriteIniString(ctx_.facts.settings_path, HostSection(), "RemoteResolution", r.value))
      throw std::runtime_error(entry.empty() ? "Failed to write monitor info to INI file."
                                             : "Failed to write resolution to INI file.");
  } catch (const std::exception& e) {
    base::WriteLog(1, "MONITOR : EXCEPTION UpdateMonitorChangeInfoToIni : %s", e.what());
  } catch (...) {
    base::WriteLog(1, "MONITOR : UNKNOWN EXCEPTION in UpdateMonitorChangeInfoToIni.");
  }
}
void ZAVClientConnection::SetMonitorNames(const std::vector<std::string>& names) {
  windows_.layout().SetMonitorNames(names);
}
void ZAVClientConnection::OnBlockRemoteInputState(bool blocked) {
  parts_.host_policies.OnBlockRemoteInputState(blocked);
}
void ZAVClientConnection::OnBlankHostScreenMenuState(bool blank) {
  parts_.host_policies.OnBlankHostScreenMenuState(blank);
}
void ZAVClientConnection::OnLockOnSessionEndState(uint8_t state) {
  parts_.host_policies.OnLockOnSessionEndState(state);
}
void ZAVClientConnection::OnFirstframeReceived() {
  base::WriteLog(1, "Inside OnFirstframeReceived!");
  // The host was last shown with every monitor in a window of its own: the session enters that mode.
  // Unless the host's table already came: its reader makes the windows, or they wait only for the
  // connection's hand-over. Asked again, the host would send a second table and a second set.
  bool table_came = false;
  {
    std::lock_guard<base::WatchedMutex> lock(connection_mu_);
    table_came = monitor_windows_wanted_ ||
                 (connection_ && connection_->handler && connection_->handler->monitors().coordinates_received.load());
  }
  // Unless the user left the mode before the first picture came.
  if (parts_.view_commands.TakeRememberedSplitViewPending() && ctx_.multiple_window_mode.load() &&
      ctx_.facts.saved_monitor == "-1" && !table_came)
    parts_.view_commands.AllMonitorsMultipleWindow(CommandSource::kRemembered);
  StartThread("RestartRemoteStylusChannel", [this] { stylus_.RestartRemoteStylusChannel(); });
  parts_.launcher_events.StartRenameWindowTitleThread();
  ctx_.PostToDisplay(kMsgSessionFirstFrame);
  parts_.deployments.ReportConnectionTimeOnce();
  auto h = GetHandler();
  const int monitors = h ? h->monitors().monitor_count.load() : 0;
  if (MultiMonitorNotice::Wanted(monitors, ctx_.facts.settings_path)) {
    // The notice points at the toolbar's View menu and Switch Monitor button: without a toolbar
    // (an Android host's session) there is nothing to point at, and no owner.
    parts_.monitor_notice.Show(ctx_.tool_bar.window(), ctx_.frame_window.load(), ctx_.facts.host_desc,
                               FormatMultiMonitorNotice(GetUiTextTable().TextUtf8(kNoticeBodyText), monitors),
                               GetUiTextTable().TextUtf8(kNoticeCheckText));
  }
  // The connection starts in the mode the policies or the user's last choice give.
  parts_.view_only.ApplyViewOnlyPolicies();
  parts_.deployments.ApplyFirstFrameAccountPolicies();
  if (ctx_.view_only.load())
    parts_.view_only.ApplyViewOnlyState(false);
  else if (ui::HWND display = GetDisplayWindow()) ui::EnableWindow(display, true);
  // The reconnection is over: its countdown goes, and its stopwatch (restarted at the loss) stops. A
  // loss another thread saw meanwhile keeps the countdown and the stopwatch it has just started.
  if (ctx_.connected.load()) {
    parts_.popups.CloseReconnectCountdown();
    ctx_.stopwatch.Stop();
  }
  ctx_.first_frame_received.store(true);
  parts_.watches.StartNetworkIssueWatch();
  parts_.deployments.ApplyFirstFrameDeployments();
  ctx_.video_shown.store(true);
}
void ZAVClientConnection::UpdateFrameRate(int32_t fps) {
  parts_.popups.connection_info_dialog().UpdateFPSToDlg(fps);
  if (parts_.monitor_windows)
    parts_.monitor_windows->windows().ForEach([fps](WindowFrameHandler& w) { w.UpdateFPSToDlg(fps); });
}
int ZAVClientConnection::GetUSBSocket() {
  std::lock_guard<base::WatchedMutex> lock(connection_mu_);
  return connection_ && connection_->usb_socket ? connection_->usb_socket->fd() : -1;
}


std::shared_ptr<protocol::SocketStream> ZAVClientConnection::UsbSocketStream() {
  std::lock_guard<base::WatchedMutex> lock(connection_mu_);
  return connection_ ? connection_->usb_socket : nullptr;
}
int32_t ZAVClientConnection::GetSelectedResolutionWidth() {
  return parts_.host_resolutions.GetSelectedResolutionWidth();
}
int32_t ZAVClientConnection::GetSelectedResolutionHeight() {
  return parts_.host_resolutions.GetSelectedResolutionHeight();
}
void ZAVClientConnection::DeleteAllMonitorWindows() { FreeMonitorWindowSets(false); }
void ZAVClientConnection::SelectHostResolution() { parts_.host_resolutions.SelectHostResolution(); }

// ---- The small interfaces ----
void ZAVClientConnection::OnBestProxy(const std::string& proxy) {
  {
    std::lock_guard<std::mutex> lock(ctx_.text_mu);
    ctx_.best_proxy = proxy;
  }
  parts_.connection_state.best_proxy_received().store(true);
  base::WriteLog(1, "ZAV : TCP : Best Proxy Callback");
  parts_.connection_state.best_proxy_event().Set();
}
std::shared_ptr<ChatDlg> ZAVClientConnection::ChatDialog() { return parts_.chat.Dialog(); }
void ZAVClientConnection::OnChatMessage(int32_t code, const std::string& text) {
  parts_.chat.OnChatMessage(code, text);
}
std::u16string ZAVClientConnection::GetHostDescriptionW() { return base::Utf8ToWide(GetHostDescription()); }
void ZAVClientConnection::SetUsbInfo(const std::string&, const std::string&) {}
std::string ZAVClientConnection::GetHostDescription() {
  const SessionFacts& f = ctx_.facts;
  return parts_.launcher_events.HostDescription(f.host_desc_unicode ? f.host_desc_unicode_text : f.host_desc);
}
void ZAVClientConnection::OnStylusAttached(bool) {}

}  // namespace viewer
