#include "viewer/session/session_monitor_windows.h"

#include <algorithm>
#include <cstdlib>

#include "base/clock.h"
#include "base/ini.h"
#include "base/paths.h"
#include "platform/ipc/ipc.h"
#include "base/logger.h"
#include "platform/ui/menu.h"
#include "platform/ui/monitors.h"
#include "platform/ui/ui.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/session/hand_off_threads.h"
#include "viewer/session/helper_launches.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/windows/display_placement.h"

namespace viewer {

SessionMonitorWindows::SessionMonitorWindows(ZAVClientConnection& session, SessionContext& ctx,
                                             SessionPermissions& permissions)
    : s_(session), ctx_(ctx), permissions_(permissions), windows_(*this) {}

SessionMonitorWindows::~SessionMonitorWindows() { windows_.Stop(); }

void SessionMonitorWindows::CreateMultipleWindowThread() {
  base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Initiated multiple window.");
  // The choice as remembered now: a session started in this mode whose user has since picked one
  // monitor must not be split again by the table the host sends after a reconnection.
  if (!ctx_.multiple_window_mode.load() && s_.GetSavedMonitorNumber() != "-1") return;
  auto h = s_.GetHandler();
  if (!h) return;
  base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at CreateMultipleWindowThread.", s_.GetRenderType());
  // The type first: a renderer finishing its start on the decoding thread reads it after choosing its
  // road, so it cannot put the hardware road back over the GDI one chosen here.
  h->SetCurrentMonitorType(kMonitorTypeSplitView);
  s_.SetRenderType(kRenderStretchBlt);
  ctx_.multiple_window_mode.store(true);
  const MonitorCoordinates coords = h->monitors().Coordinates();
  MultiWindowLayout layout;
  layout.host_desc = ctx_.facts.host_desc;
  layout.shift_left = coords.shift_left;
  layout.shift_top = coords.shift_top;
  for (const VirtualSurfaceMonitorInfo& m : coords.monitors)
    layout.monitors.push_back(MonitorArea{m.left, m.top, m.width, m.height, m.name});
  // The host sends its table after the handshake and again when asked at the first picture. Made
  // again, the windows would vanish under the user's hand, taking any open menu with them.
  if (windows_.Shows(layout)) {
    base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : same monitors as the windows shown, kept.");
    return;
  }
  // The session window shows monitor 1 alone: it is laid out for that monitor's size.
  if (!layout.monitors.empty() && layout.monitors.front().width > 0 && layout.monitors.front().height > 0)
    s_.OnMonitorChangedForMulti(layout.monitors.front().width, layout.monitors.front().height);
  const bool full_screen = ctx_.full_screen.load();
  std::optional<MonitorArea> first;
  if (!layout.monitors.empty()) first = layout.monitors.front();
  windows_.Rebuild(std::move(layout), [this, first, full_screen] {
    // The session's View menu is made again for the host as it is on entry, its monitor items with it.
    if (ctx_.facts.host_os != 4) s_.menus().tool_bar().CreateViewerMenu();
    return first && PlaceAndTitleSessionFrame(*first, full_screen);
  });
}

bool SessionMonitorWindows::PlaceAndTitleSessionFrame(const MonitorArea& first, bool full_screen) {
  ui::HWND frame = SessionFrame();
  if (!frame) return false;
  bool placed = full_screen;
  const std::string name = SanitiseMonitorName(first.name);
  const MonitorKeys k = MonitorPlacementKeys(name, 1);
  const std::string path = SettingsPath(), section = HostSection();
  auto read = [&](const std::string& key) { return base::ReadIniString(path, section, key, {}, 100); };
  auto num = [](const std::string& v) { return static_cast<int>(std::strtol(v.c_str(), nullptr, 10)); };
  if (!full_screen && !path.empty()) {
    const std::string left = read(k.left), right = read(k.right), top = read(k.top), bottom = read(k.bottom);
    const std::string maxed = read(k.maximized);
    if (!maxed.empty() && num(maxed) == 1) {
      const ViewRect r = MaximisedRestoreRect(ui::RECT{num(left), num(top), num(right), num(bottom)});
      ui::SetWindowPos(frame, ui::HWND_TOP, r.x, r.y, r.width, r.height, 0);
      s_.windows().DrawFrameForViewMode(frame, kViewBestFit);
      // Sent: the frame is maximised before the monitor windows are made and arranged beside it.
      ui::SendMessage(frame, ui::WM_SYSCOMMAND, ui::SC_MAXIMIZE, 0);
      placed = true;
    } else if (!left.empty() && !top.empty()) {
      // Any local monitor may hold the corner, not only the nearest: one just above a lower monitor
      // is in the lowest quarter of the upper one.
      if (IsPointOnLocalMonitor(ui::POINT{num(left), num(top)}, ui::LocalMonitorRects())) {
        ui::SetWindowPos(frame, ui::HWND_TOP, num(left), num(top), num(right) - num(left), num(bottom) - num(top), 0);
        placed = true;
      }
    }
  }
  // Window texts are UTF-8 here, so the wide and narrow forms differ only in their log lines.
  const char* form = ctx_.facts.host_desc_unicode ? "Unicode" : "Non Unicode";
  const bool renamed = s_.parts().launcher_events.WasRenamed();
  base::WriteLog(1, renamed ? "InitializeAllMonitorMultipleWindow(): %s: Going to change to New name"
                            : "InitializeAllMonitorMultipleWindow(): %s: Normal Name",
                 form);
  ui::SetWindowText(frame, s_.GetHostDescription() + " - Monitor 1 - " + name);
  base::WriteLog(1, "InitializeAllMonitorMultipleWindow(): %s: New/Normal name changed", form);
  return placed;
}

int SessionMonitorWindows::DistributeFrameToMonitorWindows(const AVFrame& picture) {
  auto h = s_.GetHandler();
  if (!h) return 0;
  return windows_.Distribute(picture, h->monitors().monitor_count.load(), !h->IsMonitorInfoValid());
}

IViewerOptionEventHandler& SessionMonitorWindows::Commands() { return s_; }
ui::HWND SessionMonitorWindows::SessionFrame() { return ctx_.frame_window.load(); }
ui::HWND SessionMonitorWindows::SessionDisplay() { return ctx_.display_window.load(); }
bool SessionMonitorWindows::IsConnected() { return ctx_.connected.load(); }
bool SessionMonitorWindows::Reconnecting() { return s_.parts().render_path->GetDirectXReconnectionState(); }
bool SessionMonitorWindows::SplitViewPaintable() {
  auto h = s_.GetHandler();
  return h && h->monitors().coordinates_received.load() && h->video().split_view_frame_ready();
}
std::string SessionMonitorWindows::StatusText() {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  return ctx_.status_text;
}
bool SessionMonitorWindows::LockRenderMutex(bool lock) { return s_.LockRenderMutex(lock); }

int SessionMonitorWindows::WithInputSender(const std::function<int(InputEventSender&)>& fn) {
  return s_.parts().input.WithInputSender(fn);
}

void SessionMonitorWindows::OnPointerWriteFailed() { s_.OnDisconnect(); }
bool SessionMonitorWindows::HostDragDataWaiting() {
  auto h = s_.GetHandler();
  return h && h->h2v_drag_pending();
}
bool SessionMonitorWindows::DisplayLeftButtonHeld() { return s_.window_port().WindowState().left_button_held.load(); }
bool SessionMonitorWindows::HostDragArmed() { return s_.window_port().WindowState().host_drag_armed.load(); }
void SessionMonitorWindows::DisarmHostDrag() { s_.window_port().WindowState().host_drag_armed = false; }
MonitorDragFacts SessionMonitorWindows::DragFacts() {
  MonitorDragFacts d;
  d.host_os = ctx_.facts.host_os;
  d.host_build = ctx_.facts.host_version_number;
  d.host_kind = ctx_.facts.host_os;  // the host platform of the version exchange, as the display has it
  d.win_major = ctx_.facts.host_os_major;
  d.win_minor = ctx_.facts.host_os_minor;
  auto h = s_.GetHandler();
  d.lan_route = h && !h->websocket_mode();
  return d;
}
bool SessionMonitorWindows::FileTransferAllowed() { return s_.facts().ft_allowed; }
void SessionMonitorWindows::NoteInput() {
  // On the clock the inactivity check reads the time by.
  s_.window_port().WindowState().last_input_time = static_cast<uint32_t>(base::GetClock().NowMs());
}
void SessionMonitorWindows::SignalWindowEvent(const std::string& suffix) {
  // The monitor windows keep their own handles: the session's map belongs to its window thread.
  const std::string prefixed = base::MakeGlobalEventName(ctx_.facts.settings_path, suffix);
  const std::string name = "Global\\" + ctx_.facts.host_desc + "_" + prefixed.substr(prefixed.find('\\') + 1);
  std::lock_guard lock(events_mu_);
  auto& event = events_[name];
  if (!event) event = platform::ipc::GetIpc().CreateEvent(name, platform::ipc::ResetKind::kManual, false);
  if (event) event->Set();
}
void SessionMonitorWindows::SetMinimiseRequested(bool requested) {
  s_.parts().view_commands.SetMinimizeRequested(requested);
}
std::string SessionMonitorWindows::SettingsPath() { return ctx_.facts.settings_path; }
std::string SessionMonitorWindows::HostSection() { return s_.HostSection(); }
ToolBar* SessionMonitorWindows::SessionToolBar() { return &s_.menus().tool_bar(); }

namespace {
// An item the session's menu does not hold counts as unchecked: its removal is no check mark to copy.
bool CheckedInMenu(ui::HMENU menu, int id) {
  if (!menu) return false;
  const ui::UINT state = ui::GetMenuState(menu, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND);
  return state != ui::kMenuQueryFailed && (state & ui::MF_CHECKED) != 0;
}
}  // namespace

MonitorMenuFacts SessionMonitorWindows::MenuFacts() {
  MonitorMenuFacts f;
  f.host = s_.parts().host_resolutions.GetHostFacts();
  f.caps = ComputeHostCapabilities(f.host);
  f.clipboard_h2v = permissions_.clipboard_h2v().load();
  f.clipboard_v2h = permissions_.clipboard_v2h().load();
  f.session_shows_sound = s_.menus().tool_bar().show_sound.load();
  f.sound_on = s_.IsSoundResumed();
  f.recording = s_.GetRecordingState();
  f.recording_paused = s_.parts().recording.IsPaused();
  f.send_key_combinations = permissions_.send_key_combinations().load();
  f.zav_shortcuts = permissions_.zav_shortcuts().load();
  f.input_release_shortcuts = permissions_.input_release_shortcuts().load();
  f.remap_cmd_shortcuts = permissions_.remap_cmd_shortcuts().load();
  f.system_shortcuts = permissions_.system_shortcuts().load();
  f.view_only = s_.IsViewOnly();
  const ui::HMENU actions = s_.menus().tool_bar().actions_menu(), view = s_.menus().tool_bar().view_menu();
  f.mic_checked = CheckedInMenu(actions, menu::kRedirectMic);
  f.stylus_checked = CheckedInMenu(actions, menu::kRemoteStylus);
  f.lock_on_end_checked = CheckedInMenu(actions, menu::kLockOnSessionEnd);
  f.blank_checked = CheckedInMenu(actions, menu::kBlankHostScreen);
  f.send_keys_checked = CheckedInMenu(actions, menu::kSendKeyCombinations);
  f.block_input_checked = CheckedInMenu(actions, menu::kBlockRemoteInput);
  // The View menu is built when first opened; until then the session's own state says the same.
  f.show_cursor_checked = view ? CheckedInMenu(view, menu::kShowRemoteCursor) : s_.IsShowRemoteCursor();
  const std::string& ini = ctx_.facts.settings_path;
  f.stylus_setting = base::ReadIniString(ini, s_.HostSection(), "EnableStylus", "", 8);
  const std::string policy = s_.PolicySection();
  f.policy_user = ctx_.facts.web_launch ? "" : policy;
  f.ft_allowed = base::ReadIniString(ini, policy, "FTAllowed", "", 10);
  f.web_block_remote_input = base::ReadIniString(ini, policy, "web_block_remote_input", "", 10);
  return f;
}

std::string SessionMonitorWindows::LanguageText(int number) { return GetUiTextTable().TextUtf8(number); }

MonitorWindowPolicy SessionMonitorWindows::WindowPolicy() {
  const std::string policy = s_.PolicySection();
  return {base::ReadIniString(ctx_.facts.settings_path, policy, "RemoteReboot", "", 10),
          base::ReadIniString(ctx_.facts.settings_path, policy, "session_recording", "", 10)};
}

MonitorKeyFacts SessionMonitorWindows::KeyFacts() {
  MonitorKeyFacts f;
  f.zav_shortcuts = permissions_.zav_shortcuts().load();
  f.input_release_shortcuts = permissions_.input_release_shortcuts().load();
  f.send_key_combinations = permissions_.send_key_combinations().load();
  f.clipboard_keystrokes = permissions_.IsContentCopyPasteAllowed();
  f.debug_log = ctx_.facts.debug;
  f.host_os = ctx_.facts.host_os;
  f.whiteboard_open = permissions_.whiteboard_shortcut().load();
  return f;
}

void SessionMonitorWindows::SendWhiteboardBroadcastSettings() { s_.window_port().SendWhiteboardBroadcastSettings(); }

void SessionMonitorWindows::DisallowRecording() { permissions_.recording_allowed().store(false); }

bool SessionMonitorWindows::FileTransferRunning() { return s_.parts().helpers.IsPrintWindowOpen(); }
std::shared_ptr<ChatDlg> SessionMonitorWindows::SessionChat() { return s_.ChatDialog(); }
ui::HCURSOR SessionMonitorWindows::RemoteCursor() { return s_.RemoteCursorForClient(); }
bool SessionMonitorWindows::RunOutgoingDrag(ui::HWND view) {
  auto h = s_.GetHandler();
  return h && h->h2v_drag_pending() && s_.parts().drag_drop.RunMonitorViewDrag(view);
}

int32_t SessionMonitorWindows::HostOS() { return ctx_.facts.host_os; }
int32_t SessionMonitorWindows::HostBuild() { return ctx_.facts.host_version_number; }
int32_t SessionMonitorWindows::RenderType() { return s_.GetRenderType(); }
bool SessionMonitorWindows::FileDropsAllowed() { return s_.facts().ft_allowed; }
std::string SessionMonitorWindows::RenamedHostDesc() {
  const std::string desc = s_.GetHostDescription();
  return desc == ctx_.facts.host_desc ? std::string() : desc;
}
bool SessionMonitorWindows::HostDescUnicode() { return ctx_.facts.host_desc_unicode; }
void SessionMonitorWindows::AfterMonitorOriginalView(bool view_command) {
  // A frame's monitor switch may have left the frame's Direct3D renderer to go: it goes here, and
  // the mark is spent either way.
  const bool locked = s_.LockRenderMutex(true);
  // The View command's own switch to StretchBlt follows (the window makes it).
  if (!view_command) base::WriteLog(1, "DIRECTX : SetRenderHardwareType : at OnOriginalMenu-2.");
  s_.parts().view_commands.DeleteRendererIfPending(s_.GetRenderType(), view_command
                                                                           ? "DIRECTX : Delete DirectX11 : Step - 12"
                                                                           : "DIRECTX : Delete DirectX11 : Step - 13");
  if (locked) s_.LockRenderMutex(false);
}
void SessionMonitorWindows::SetRenderType(int32_t type) { s_.SetRenderType(type); }
std::unique_ptr<ui::DropTarget> SessionMonitorWindows::MakeDropTarget(ui::HWND view) {
  return s_.parts().drag_drop.MakeMonitorDropTarget(view);
}
bool SessionMonitorWindows::FileTransferViewerRunning() {
  return s_.parts().helpers.helper_launches().CheckForFTViewerExeAndBringToFront();
}
void SessionMonitorWindows::HandOverDroppedFiles(const std::string& list) {
  s_.parts().clipboard.SetDroppedPaths(list);
  s_.parts().helpers.hand_offs().StartDropTransferThread();
}
int SessionMonitorWindows::WriteOneByte(uint8_t type) {
  auto h = s_.GetHandler();
  return h ? h->WriteOneByteMsg(type, true) : 0;
}
bool SessionMonitorWindows::HasHostCopyList() { return !GetH2VCopiedFilePaths().empty(); }
void SessionMonitorWindows::LaunchCopyProgram() { s_.parts().helpers.helper_launches().LaunchGAE(); }
void SessionMonitorWindows::PasteHostCopyList() { s_.OnCopyPasteUtility(); }

bool SessionMonitorWindows::StylusReady() { return s_.remote_stylus().channel().ready(); }

std::unique_ptr<Xi2PenReader> SessionMonitorWindows::OpenPenReader(
    uint64_t window, std::function<void(const Xi2PenReader::PenMessage&)> on_pen) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display || !window) return nullptr;
  auto reader = std::make_unique<Xi2PenReader>(display, window, std::move(on_pen),
                                               [this] { s_.remote_stylus().channel().OnDeviceChange(); });
  if (!reader->Start()) {
    base::WriteLog(1, "REMOTE_STYLUS : no XInput 2 on the display: a pen over a monitor window stays a mouse");
    return nullptr;
  }
  return reader;
}

void SessionMonitorWindows::OnMonitorPen(uint32_t message, int host_x, int host_y, const PenInfo& info) {
  if (s_.remote_stylus().channel().ready())
    base::WriteLog(1, "REMOTE_STYLUS from windowframehAndler,ProcessMouseEvents  x=%d, y=%d ", host_x, host_y);
  s_.remote_stylus().OnPenMessage(message, static_cast<uint32_t>(std::max(0, host_x)), static_cast<uint32_t>(std::max(0, host_y)),
                  info);
}

MonitorConnectionInfo SessionMonitorWindows::ConnectionInfo() {
  s_.parts().popups.CloseConnectionInfoDialog();
  int32_t frame_width = 0, frame_height = 0;
  if (ui::HWND frame = SessionFrame()) {
    ui::RECT rc;
    ui::GetWindowRect(frame, &rc);
    frame_width = rc.Width();
    frame_height = rc.Height();
  }
  const int64_t start_ms = s_.parts().connection_state.session_start_ms().load();
  MonitorConnectionInfo info;
  info.record =
      MakeConnectionInfoRecord(s_.parts().p2p.IsP2PConnected() ? "UDP CONNECTION" : ctx_.ConnectionTypeText(),
                               ctx_.remote_width.load(), ctx_.remote_height.load(), frame_width, frame_height,
                               start_ms > 0 ? static_cast<double>((s_.clock().NowMs() - start_ms) / 1000) : 0, "");
  info.host_desc = s_.parts().launcher_events.HostDescription(ctx_.facts.host_desc);
  info.host_desc_unicode = ctx_.facts.host_desc_unicode;
  return info;
}

}  // namespace viewer
