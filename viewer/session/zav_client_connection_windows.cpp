// The session's two windows: the frame window and its drawing child, created on the main thread by
// StartSession; their sizing and view modes are SessionWindows'.
#include <mutex>

#include "base/logger.h"
#include "platform/ui/ui.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/session/session_caption_bar.h"
#include "viewer/session/session_file_transfer.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/commands/session_timeout_dlg.h"
#include "viewer/windows/window_info.h"
#include "viewer/windows/session_windows.h"

namespace viewer {
namespace {

constexpr ui::DWORD kFrameStyle = 0x02CF0000;    // clip children + overlapped window
constexpr ui::DWORD kDisplayStyle = 0x46000000;  // child, clip siblings, clip children

}  // namespace

void ZAVClientConnection::CreateMainWindow() {
  try {
    if (!RegisterSessionWindowClasses()) base::WriteLog(1, "ZAV : session window classes not registered : %u", ui::GetLastError());
    SessionWindowState& s = window_state_;
    s.host_os = ctx_.facts.host_os;
    s.host_build = ctx_.facts.host_version_number;
    s.host_kind = ctx_.facts.host_os;
    s.host_win_major = ctx_.facts.host_os_major;
    s.host_win_minor = ctx_.facts.host_os_minor;
    s.is_instant = ctx_.facts.instant;
    s.debug_log = ctx_.facts.debug;
    s.host_description = ctx_.facts.host_desc;
    s.settings_path = ctx_.facts.settings_path;
    s.startup_better_quality = ctx_.facts.better_quality;
    s.startup_better_speed = ctx_.facts.better_speed;
    s.copy_paste_allowed = ctx_.facts.content_copy_paste_allowed;
    if (window_state_.caption_height)
      caption_bar_ = std::make_unique<SessionCaptionBar>(*this, ctx_, permissions_, window_state_.caption_height);
    ui::DWORD ex_style = ui::WS_EX_APPWINDOW;
    if (ctx_.facts.ft_allowed) ex_style |= ui::WS_EX_ACCEPTFILES;
    ctx_.frame_window = ui::CreateWindowEx(ex_style, kFrameWindowClass, ctx_.services.commands->GetWindowTitleText(GetHostDescription()),
                                       kFrameStyle, ui::CW_USEDEFAULT, ui::CW_USEDEFAULT, 320, 200, nullptr, nullptr,
                                       nullptr);
    base::WriteLog(1, "ZAV :  Create for mainWindow drawing window");
    // The window procedures read their user data as the window host.
    if (ctx_.frame_window) {
      ui::SetWindowLongPtr(ctx_.frame_window, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(static_cast<ISessionWindowHost*>(this)));
      s.frame = ctx_.frame_window;
    }
    base::WriteLog(1, "ZAV : No of host notifications");
  } catch (const std::exception& e) {
    base::WriteLog(1, "ZAV : CreateMainWindow: Exception {%s}", e.what());
  }
}

void ZAVClientConnection::ComputeAndroidBarSize() {
  const int height = ctx_.facts.host_os == 4 ? LocalCaptionBarHeight() : 0;
  ctx_.facts.android_display = height;
  window_state_.caption_height = height;
  if (height) base::WriteLog(1, "ZAV : Android caption bar height %d", height);
}

AndroidCaptionBar* ZAVClientConnection::CaptionBar() { return caption_bar_ ? &caption_bar_->bar() : nullptr; }

void ZAVClientConnection::CreateDisplayView() {
  try {
    ui::RECT client;
    ui::GetClientRect(ctx_.frame_window, &client);
    const int y = windows_.toolbar_height() == 0 ? 0 : windows_.toolbar_height() + client.top;
    ctx_.display_window = ui::CreateWindowEx(0, kDisplayWindowClass, kDisplayWindowTitle, kDisplayStyle, 0, y,
                                         ui::CW_USEDEFAULT, ui::CW_USEDEFAULT, ctx_.frame_window, nullptr, nullptr);
    base::WriteLog(1, "ZAV :  Create for Display drawing window");
    if (!ctx_.display_window) return;
    ui::ShowWindow(ctx_.display_window, ui::SW_SHOW);
    ui::SetWindowLongPtr(ctx_.display_window, ui::GWLP_USERDATA,
                         reinterpret_cast<intptr_t>(static_cast<ISessionWindowHost*>(this)));
    window_state_.display = ctx_.display_window;
    GetWindowInfoInstance().Fill(ctx_.display_window, ctx_.facts.settings_path, HostSection());
    base::WriteLog(1, "ZAV : RegisterDragDrop WndProchwnd:");
    if (ctx_.facts.ft_allowed) drag_drop_.RegisterDropTarget();
    if (ctx_.facts.host_os != 4) {
      base::WriteLog(1, "ZAV : Toolbar initializing from CreateDisplayView");
      ctx_.tool_bar.InitializeToolBar(nullptr, ctx_.frame_window, ctx_.frame_window);
    }
    // The display fills the frame until the host's picture size is known, and the animation covers it.
    PlaceDisplayInFrame(*this, false);
    popups_.ShowConnectingGif();
  } catch (const std::exception& e) {
    base::WriteLog(1, "ZAV : CreateDisplayView: Exception {%s}", e.what());
  }
}

// Moves, sizes and the first paints after a picture place the toolbar once the host's monitors are known.
std::string ZAVClientConnection::LanguageText(int number) { return GetUiTextTable().TextUtf8(static_cast<uint16_t>(number)); }

void ZAVClientConnection::HideCollapsedBarUnlessHidden() {
  if (ctx_.tool_bar.collapsed.load()) return;
  if (ui::HWND__* bar = ctx_.tool_bar.collapsed_bar()) ui::ShowWindow(bar, ui::SW_HIDE);
}

void ZAVClientConnection::SetViewState(int state) {
  if (render_path_) render_path_->SetViewState(state);
}

void ZAVClientConnection::SetClientWindowSize(int width, int height) {
  if (render_path_) render_path_->SetClientWindowSize(width, height);
}

void ZAVClientConnection::SetFullScreenButtonBeforeViewMenu(bool full_screen) {
  if (ctx_.tool_bar.view_menu()) return;
  if (full_screen) ctx_.tool_bar.collapsed.store(true);
  ctx_.tool_bar.ShowFullScreenButton(full_screen);
}

// ---- ISessionWindowHost ----

void ZAVClientConnection::OnConnectionChanged(bool up) {
  input_.ReleaseSender();
  window_handler_ = up ? GetHandler() : nullptr;
  if (!up) ctx_.tool_bar.HideToolBar();
  if (!up) helpers_.OnConnectionLost();
  if (!window_handler_) return;
  window_handler_->SetFileTransferRoute(&helpers_.EnsureFileTransfer());
  windows_.ShowConnectedWindows();
  input_.MakeSender(window_handler_.get(), window_state_, [this] { return IsViewOnlyPolicy(); });
}

// The listener threads keep no data-received marks yet; without them no stall is guessed.
bool ZAVClientConnection::TakeMainDataReceived() { return true; }
bool ZAVClientConnection::TakeP2PDataReceived() { return true; }
void ZAVClientConnection::SetStartupEvent() { startup_event_.Set(); }
int ZAVClientConnection::RunSessionTimeoutDlg() {
  SessionTimeoutDlg warning;
  return warning.ShowSessionTimeoutDlg(&ViewerResources(), ctx_.display_window.load(), ctx_.facts.host_desc);
}
void ZAVClientConnection::SendLauncherPipe(int code, const std::string& text) {
  if (ctx_.pipe) ctx_.pipe->SendMessageToPipe(code, text);
}
// Ctrl+Alt+F presses the toolbar's Full Screen button: the view and the button's state change together.
void ZAVClientConnection::OnFullScreenButton() { ctx_.tool_bar.OnFullScreenButton(); }
void ZAVClientConnection::DrawCurrentFrame(ui::HDC dc, const ui::RECT& client) {
  // The hardware renderer presents on its own; the paint draws only for the GDI road.
  if (IsHardwareRendering()) return;
  windows_.RefreshWindowView();
  const ViewFlags flags = windows_.view_flags();
  int scroll_x = 0, scroll_y = 0;
  if (flags.original_size) {
    ui::HWND__* display = ctx_.display_window.load();
    scroll_x = ui::GetScrollPos(display, ui::SB_HORZ);
    scroll_y = ui::GetScrollPos(display, ui::SB_VERT);
  }
  PaintStatus status;
  status.detailed_log = ctx_.facts.debug;
  if (video_output_.DrawFrame(dc, client, flags, scroll_x, scroll_y, status)) StopConnectingAnimation();
}

// ---- The session window's layout (SessionWindows) ----

void ZAVClientConnection::SetInitialWindowPlacement() { windows_.SetInitialWindowPlacement(); }
void ZAVClientConnection::ApplyViewModeForNewPicture() { windows_.ApplyViewModeForNewPicture(); }
void ZAVClientConnection::ShowScrollBarsIfNeeded() { windows_.ShowScrollBarsIfNeeded(); }
void ZAVClientConnection::RememberFrameRect() { windows_.RememberFrameRect(); }
void ZAVClientConnection::SignalWindowEvent(const std::string& suffix) { windows_.SignalWindowEvent(suffix); }

}  // namespace viewer
