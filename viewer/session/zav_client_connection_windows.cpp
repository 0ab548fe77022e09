// The session's two windows: the frame window and its drawing child, created on the main thread by
// StartSession, and their sizing for a windowed view.
#include <algorithm>
#include <mutex>

#include "base/logger.h"
#include "platform/ui/monitors.h"
#include "platform/ui/ui.h"
#include "base/ini.h"
#include "base/paths.h"
#include "platform/ipc/ipc.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/session/helper_launches.h"
#include "viewer/session/session_caption_bar.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/commands/session_timeout_dlg.h"
#include "viewer/render/view_window_layout.h"
#include "viewer/windows/display_placement.h"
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
    if (IsFTAllowed()) ex_style |= ui::WS_EX_ACCEPTFILES;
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
    const int y = toolbar_height_ == 0 ? 0 : toolbar_height_ + client.top;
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
    if (IsFTAllowed()) RegisterDropTarget();
    if (ctx_.facts.host_os != 4) {
      base::WriteLog(1, "ZAV : Toolbar initializing from CreateDisplayView");
      tool_bar_.InitializeToolBar(nullptr, ctx_.frame_window, ctx_.frame_window);
    }
    // The display fills the frame until the host's picture size is known, and the animation covers it.
    PlaceDisplayInFrame(*this, false);
    connecting_gif_.ShowConnectingGif(&ViewerResources(), ctx_.display_window, false);
  } catch (const std::exception& e) {
    base::WriteLog(1, "ZAV : CreateDisplayView: Exception {%s}", e.what());
  }
}

// Moves, sizes and the first paints after a picture place the toolbar once the host's monitors are known.
bool ZAVClientConnection::ShowReconnectCountdown() {
  if (reconnect_admin_requested_.load()) return false;
  const int left = NetworkReconnectPopup::CountdownFor(static_cast<int64_t>(ctx_.stopwatch.ElapsedSeconds()));
  return reconnect_popup_.ShowNetworkReconnectPopup(nullptr, ctx_.frame_window.load(), 313, 414, true, left) != nullptr;
}

std::string ZAVClientConnection::LanguageText(int number) { return GetUiTextTable().TextUtf8(static_cast<uint16_t>(number)); }

void ZAVClientConnection::HideCollapsedBarUnlessHidden() {
  if (tool_bar_.collapsed.load()) return;
  if (ui::HWND__* bar = tool_bar_.collapsed_bar()) ui::ShowWindow(bar, ui::SW_HIDE);
}

void ZAVClientConnection::RefreshToolBar() {
  if (!window_state_.first_frame_received || IsReconnecting() || !tool_bar_.main_bar()) return;
  const std::shared_ptr<ZAVMsgHandler> handler = GetHandler();
  const int count = handler ? handler->monitors().monitor_count.load() : 0;
  if (count <= 0) return;
  tool_bar_.SetHostMonitorCount(count);
  tool_bar_.PositionToolBar();
  tool_bar_.ShowToolBar();
}

void ZAVClientConnection::SetViewState(int state) {
  if (render_path_) render_path_->SetViewState(state);
}

void ZAVClientConnection::SetClientWindowSize(int width, int height) {
  if (render_path_) render_path_->SetClientWindowSize(width, height);
}

void ZAVClientConnection::CenterNetworkReconnectPopup() {
  if (IsReconnecting()) reconnect_popup_.CenterNetworkReconnectPopup();
}

void ZAVClientConnection::SetFullScreenButtonBeforeViewMenu(bool full_screen) {
  if (tool_bar_.view_menu()) return;
  if (full_screen) tool_bar_.collapsed.store(true);
  tool_bar_.ShowFullScreenButton(full_screen);
}

void ZAVClientConnection::RememberFrameRect() {
  ui::HWND__* frame = ctx_.frame_window.load();
  if (!frame || ctx_.full_screen.load() || ui::IsIconic(frame)) return;
  ui::RECT r{};
  if (!ui::GetWindowRect(frame, &r)) return;
  // A minimised frame reports its parking place, not where the user left it.
  if (r.left == -32000 && r.top == -32000) return;
  PlacementRecord record;
  record.ltrb = {r.left, r.top, r.right, r.bottom};
  if (ctx_.multiple_window_mode.load()) {
    layout_.SetPlacement(1, record);
    return;
  }
  const std::shared_ptr<ZAVMsgHandler> handler = GetHandler();
  const bool one_monitor = handler && handler->monitors().monitor_count.load() == 1;
  if (one_monitor || !IsViewMenuItemChecked(kMenuAllMonitorsOneWindow)) layout_.SetPlacement(2, record);
}

// Turns R into a window size for `window` and the visible size on a work area of W x H.
void ZAVClientConnection::AdjustForWindow(ui::RECT& r, ui::HWND__* window, int work_w, int work_h) {
  const auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(window, ui::GWL_STYLE)) &
                     ~(ui::WS_HSCROLL | ui::WS_VSCROLL);
  const auto ex_style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(window, ui::GWL_EXSTYLE));
  ui::AdjustWindowRectEx(&r, style, false, ex_style);
  adjusted_width_ = r.Width();
  adjusted_height_ = r.Height();
  visible_width_ = std::min(adjusted_width_, work_w);
  visible_height_ = std::min(adjusted_height_, work_h);
}

void ZAVClientConnection::IsStretchRequired() {
  ui::MONITORINFO info;
  ui::HWND__* near = ctx_.display_window ? ctx_.display_window.load() : ctx_.frame_window.load();
  ui::GetMonitorInfo(ui::MonitorFromWindow(near, ui::MONITOR_DEFAULTTONEAREST), &info);
  const double viewer_px = static_cast<double>(info.rcMonitor.Width()) * info.rcMonitor.Height();
  const int32_t w = ctx_.remote_width.load(), h = ctx_.remote_height.load();
  const double host_px = static_cast<double>(w) * h;
  const double factor = host_px > 0 ? viewer_px / host_px : 0;
  SetRemoteScreenSize(w, h);
  base::WriteLog(1,
                 "ZAV: IsStretchRequired()  fctr-%f,viewerpx-%f,hostpx-%f,this->GetRemoteScreenHeight()-%d,"
                 "this->GetRemoteScreenWidth()-%d",
                 factor, viewer_px, host_px, h, w);
  if (factor < 0.24 || ctx_.facts.hardware_enabled || hardware_enabled_mark_.load()) return;
  if (base::ReadIniString(ctx_.facts.settings_path, "Advanced Settings", "ViewerHW", "", 8) == "0") return;
  hardware_enabled_mark_.store(true);
  auto handler = GetHandler();
  const bool several = handler && handler->monitors().monitor_count.load() > 1;
  const bool one_window_each = ctx_.multiple_window_mode.load();
  if (!IsMenuItemChecked(tool_bar_.view_menu(), menu::kBestFit)) return;
  if (several && (IsMenuItemChecked(tool_bar_.view_menu(), menu::kAllMonitorsOneWindow) || one_window_each)) return;
  base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at IsStretchREquired - 2.", GetRenderType());
  if (ctx_.facts.d3d_usable && ctx_.services.render->IsDirectX11Supported()) SetRenderType(kRenderDirectX11);
  else base::WriteLog(1, "DIRECTX : IsStretchRequired : Skip to set DirectX11.");
}

void ZAVClientConnection::SizeForWindow() {
  if (!ctx_.frame_window || !ctx_.display_window) return;
  ui::MONITORINFO info;
  ui::GetMonitorInfo(ui::MonitorFromWindow(ctx_.frame_window, ui::MONITOR_DEFAULTTONEAREST), &info);
  const ui::RECT& work = info.rcWork;
  const int W = work.Width(), H = work.Height();
  base::WriteLog(1, "SizeForWindow: Screen work area is r-%d l- %d, b-%d,t-%d", work.right, work.left, work.bottom,
                 work.top);
  // The picture as the view scales it, three rows of margin below it.
  const PictureSize picture = ScaledPicture(ctx_.remote_width.load(), ctx_.remote_height.load(), view_flags());
  // An Android host's frame holds the caption bar above the picture.
  const int bar = ctx_.facts.host_os == 4 ? window_state_.caption_height : 0;
  ui::RECT r{0, 0, picture.width, picture.height + 3 + bar};
  AdjustForWindow(r, ctx_.display_window, W, H);
  ui::SetWindowPos(ctx_.display_window, ui::HWND_TOP, 0, toolbar_height_, visible_width_, visible_height_,
                   ui::SWP_SHOWWINDOW);
  AdjustForWindow(r, ctx_.frame_window, W, H);
  ui::SetWindowPos(ctx_.frame_window, ui::HWND_TOP, work.left + (W - visible_width_) / 2, work.top + (H - visible_height_) / 2,
                   visible_width_, visible_height_, ui::SWP_SHOWWINDOW);
  if (bar > 0) PlaceDisplayInFrame(*this, true);
  ui::SetForegroundWindow(ctx_.frame_window);
}

void ZAVClientConnection::ReserveDisplayPicture(int width, int height) {
  ui::HWND__* display = ctx_.display_window.load();
  if (!display || !ctx_.frame_window || width <= 0 || height <= 0) return;
  ui::MONITORINFO info;
  ui::GetMonitorInfo(ui::MonitorFromWindow(ctx_.frame_window, ui::MONITOR_DEFAULTTONEAREST), &info);
  // SizeForWindow's size with room for the window's edges; never more than the work area it is held to.
  constexpr int kEdges = 32;
  const PictureSize picture = ScaledPicture(width, height, view_flags());
  const int bar = ctx_.facts.host_os == 4 ? window_state_.caption_height : 0;
  const int w = std::min(picture.width + kEdges, info.rcWork.Width());
  const int h = std::min(picture.height + 3 + bar + kEdges, info.rcWork.Height());
  std::lock_guard lock(display_picture_reserve_mu_);
  if (display_picture_reserve_.joinable()) return;
  display_picture_reserve_ = std::thread([display, w, h] { ui::ReserveWindowPicture(display, w, h); });
}

void ZAVClientConnection::JoinDisplayPictureReserve() {
  std::lock_guard lock(display_picture_reserve_mu_);
  if (display_picture_reserve_.joinable()) display_picture_reserve_.join();
}

// The windows' part of a connection that came up: on the display window's thread, which owns them.
// The placement posted by the menu set-up has sized and laid the windows out just before.
void ZAVClientConnection::ShowConnectedWindows() { RefreshWindowView(); }

void ZAVClientConnection::SetInitialWindowPlacement() {
  ui::HWND__* frame = ctx_.frame_window.load();
  ui::HWND__* display = ctx_.display_window.load();
  if (!frame || !display) return;
  JoinDisplayPictureReserve();
  const std::string& ini = ctx_.facts.settings_path;
  const std::string section = HostSection();
  const std::string host_res = base::ReadIniString(ini, section, "HostRes", "3840*2160", 20);
  // The remembered size stands in only until the host has told its real one: overwriting the
  // host's size with a saved or default value would draw the picture at the wrong scale.
  if (ctx_.remote_width.load() <= 0 || ctx_.remote_height.load() <= 0) {
    const ScreenSize saved = ParseHostRes(host_res);
    SetRemoteScreenSize(saved.width, saved.height);
  }
  if (ctx_.full_screen.load()) SizeForFullScreenWorkArea();
  else SizeForWindow();
  ui::InvalidateRect(display, nullptr, false);
  ui::UpdateWindow(frame);
  ui::UpdateWindow(display);
  SetBestFitView();

  // A reconnection keeps the window where the user has it now; the saved values are older.
  const bool first = !saved_placement_applied_;
  saved_placement_applied_ = true;
  const bool android = ctx_.facts.host_os == 4;
  bool moved = false;
  ui::POINT corner{};
  if (first) {
    const std::string key = IniSafeName(ctx_.facts.host_desc);
    auto value = [&](const char* name) {
      return ParsePlacementValue(base::ReadIniString(ini, section, key + name + "1", "", 100));
    };
    SavedPlacement saved{value("-Left-"), value("-Top-"), value("-Right-"), value("-Bottom-"), false};
    saved.maximized = base::ReadIniString(ini, section, key + "-isMaximized-1", "", 100) == "1";
    const std::optional<InitialMove> move = InitialWindowMove(saved, ui::LocalMonitorRects(), android);
    if (move && !saved.maximized) base::WriteLog(1, "setting position for window");
    if (move) {
      ui::SetWindowPos(frame, ui::HWND_TOP, move->rect.left, move->rect.top, move->rect.Width(), move->rect.Height(),
                       ui::SWP_SHOWWINDOW);
      moved = !saved.maximized;
      corner = {move->rect.left, move->rect.top};
    }
    if (saved.maximized) {
      DrawFrameForViewMode(frame, kViewBestFit);
      ui::SendMessage(frame, ui::WM_SYSCOMMAND, ui::SC_MAXIMIZE, 0);
      if (render_path_) render_path_->SetViewState(kViewMaximized);
    }
    if (base::ReadIniString(ini, section, "Remember_Fullscreen", "", 8) == "1")
      DrawFrameForViewMode(frame, kViewFullScreen);
  }
  const auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(frame, ui::GWL_STYLE));
  ui::SetWindowLongPtr(frame, ui::GWL_STYLE, static_cast<intptr_t>(style & ~(ui::WS_HSCROLL | ui::WS_VSCROLL)));
  if (first && base::ReadIniString(ini, section, "Remember_Fullscreen", "", 8) == "1") {
    base::WriteLog(1, "MONITOR : FULLSCREEN : Initial call");
    SizeForFullScreenWorkArea();
    ui::InvalidateRect(frame, nullptr, false);
    ApplyWindowStyleForView();
  } else if (!ctx_.full_screen.load() && !ui::IsZoomed(frame)) {
    SizeForWindow();
    // Sizing for the picture centres the frame; the remembered corner stays where it was.
    if (moved) ui::SetWindowPos(frame, nullptr, corner.x, corner.y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
    ui::InvalidateRect(frame, nullptr, false);
  }
  ui::RECT client{};
  ui::GetClientRect(display, &client);
  const ScreenSize content = EvenContentSize(client.Width(), client.Height());
  layout_.SetContentSize(content.width, content.height);
  const std::string viewer_res = std::to_string(content.width) + "*" + std::to_string(content.height);
  base::WriteLog(1, "ZAV: VIEWER_RES: %s", viewer_res.c_str());
  base::WriteLog(1, "HOST_RES = %s  VIEWER_CONTENT_AREA==========width===%d,  HEIGHT===%d", host_res.c_str(),
                 content.width, content.height);
}

// The pointer mapping reads the picture's size and scale from the window state, which only the
// display window's thread touches; the paint and a new connection bring it up to date there.
void ZAVClientConnection::RefreshWindowView() {
  SessionWindowState& s = window_state_;
  s.remote_width = ctx_.remote_width.load();
  s.remote_height = ctx_.remote_height.load();
  s.view_state = ctx_.view_state.load();
  const ViewFlags flags = view_flags();
  s.scale_numerator = flags.scale_numerator;
  s.scale_denominator = flags.scale_denominator;
  s.full_screen = ctx_.full_screen.load();
  if (window_handler_) {
    const protocol::HostIdentity host = window_handler_->host();
    if (host.build > 0) s.host_build = host.build;
  }
  if (input_sender_) {
    int width = s.remote_width, height = s.remote_height;
    // With every monitor in a window of its own, pointers reach the host's whole picture, not only the
    // monitor the session window shows.
    if (ctx_.multiple_window_mode.load() && window_handler_ && window_handler_->monitors().remote_width.load() > 0) {
      width = window_handler_->monitors().remote_width.load();
      height = window_handler_->monitors().remote_height.load();
    }
    std::lock_guard lock(input_sender_mu_);
    input_sender_->SetRemoteMachineRect(width, height);
  }
}

void ZAVClientConnection::SetBestFitView() {
  if (ctx_.view_state.load() == kViewBestFit) return;
  previous_view_state_.store(ctx_.view_state.load());
  ctx_.view_state.store(kViewBestFit);
  CheckItem(tool_bar_.view_menu(), menu::kBestFit, true);
  CheckItem(tool_bar_.view_menu(), menu::kOriginal, false);
  DrawFrameForViewMode(ctx_.frame_window.load(), kViewBestFit);
}

// A new host resolution: the view mode is laid out again for the new picture (display thread).
void ZAVClientConnection::ApplyViewModeForNewPicture() {
  if (multi_layout_pending_.exchange(false)) {
    ApplyMonitorChangedForMulti();
    return;
  }
  RefreshWindowView();
  if (window_handler_ && window_handler_->video().IsGPUCropRequired()) return;
  DrawFrameForViewMode(ctx_.frame_window.load(), ctx_.full_screen.load() ? kViewFullScreen : ctx_.view_state.load());
}

void ZAVClientConnection::ApplyMonitorChangedForMulti() {
  RefreshWindowView();
  ui::HWND__* frame = ctx_.frame_window.load();
  ui::HWND__* display = ctx_.display_window.load();
  const bool full_screen = ctx_.full_screen.load();
  if (full_screen) {
    SizeForFullScreenWorkArea();
  } else {
    base::WriteLog(1, "m_WindowFrameHandler->SizeWindow()");
    SizeForWindow();
  }
  if (display) {
    ui::InvalidateRect(display, nullptr, false);
    if (ctx_.facts.host_os != 4) ui::UpdateWindow(display);
  }
  if (full_screen) {
    DrawFrameForViewMode(frame, kViewFullScreen);
    base::WriteLog(1, "m_WindowFrameHandler2->GetMainWindowHandle()");
    return;
  }
  base::WriteLog(1, "m_WindowFrameHandler2->SetAutoScale()");
  // A view already in force is drawn again all the same: its scale belongs to the old picture size.
  const int state = ctx_.view_state.load();
  if (state == kViewOriginal || state == kViewBestFit) DrawFrameForViewMode(frame, state);
  else SetBestFitView();
  if (state != kViewOriginal) base::WriteLog(1, "m_WindowFrameHandler2->SetAutoScale()");
}

ViewModeInput ZAVClientConnection::ViewInputFor(int32_t mode) {
  ViewModeInput in;
  in.mode = mode;
  in.view_state = ctx_.view_state.load();
  in.video_width = video_output_.video_width();
  in.video_height = video_output_.video_height();
  if (ui::HWND__* frame = ctx_.frame_window.load()) {
    ui::MONITORINFO info;
    ui::GetMonitorInfo(ui::MonitorFromWindow(frame, ui::MONITOR_DEFAULTTONEAREST), &info);
    in.monitor_width = info.rcMonitor.Width();
    in.monitor_height = info.rcMonitor.Height();
  }
  in.border = ui::GetSystemMetrics(ui::SM_CXFRAME);
  in.caption = ui::GetSystemMetrics(ui::SM_CYCAPTION);
  in.menu = ui::GetSystemMetrics(ui::SM_CYMENU);
  return in;
}

void ZAVClientConnection::InvalidateForView(ui::HWND__* window) {
  if (window) ui::InvalidateRect(window, nullptr, true);
  if (ui::HWND__* frame = ctx_.frame_window.load()) ui::InvalidateRect(frame, nullptr, false);
}

void ZAVClientConnection::DrawFrameForViewMode(ui::HWND__* window, int32_t mode) {
  const int rt = GetRenderType();
  ViewFlags current = view_flags();
  current.full_screen = ctx_.full_screen.load();
  const ViewModeInput in = ViewInputFor(mode);
  const ViewModeDecision d = DecideViewMode(in, current);
  if (!d.handled) return;
  ui::HWND__* frame = ctx_.frame_window.load();
  const auto remove_scroll_styles = [frame] {
    if (!frame) return;
    const auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(frame, ui::GWL_STYLE));
    ui::SetWindowLongPtr(frame, ui::GWL_STYLE, static_cast<intptr_t>(style & ~(ui::WS_HSCROLL | ui::WS_VSCROLL)));
  };
  // Full-screen best fit and original first lay the frame out at 9/10.
  const auto nine_tenths_step = [&] {
    if (!d.sized_at_nine_tenths) return;
    ViewFlags interim = d.flags;
    interim.scale_numerator = 90 / GreatestCommonDivisor(90, 100);
    interim.scale_denominator = 100 / GreatestCommonDivisor(90, 100);
    SetViewFlags(interim);
    SizeForFullScreenWorkArea();
    InvalidateForView(window);
  };
  switch (mode) {
    case kViewFullScreen: {
      base::WriteLog(1, "DIRECTX%d : FULLSCREEN : Drawing fullscreen.", rt);
      ctx_.full_screen.store(true);
      window_state_.full_screen = true;
      SetViewFlags(d.flags);
      SizeForFullScreenWorkArea();
      InvalidateForView(window);
      ApplyWindowStyleForView();
      // The frame's own sizing placed the display window when it was maximised; place it for the view.
      SizeForFullScreenWorkArea();
      if (frame) ui::ShowScrollBar(frame, ui::SB_BOTH, false);
      ui::RECT client{};
      if (frame) ui::GetClientRect(frame, &client);
      // The Original choice shows the picture 1:1, centred.
      if (in.view_state == kViewOriginal && ctx_.display_window.load()) {
        const ui::RECT r = OriginalFullScreenRect(client.Width(), client.Height(), toolbar_height_, in.video_width,
                                                  in.video_height);
        ui::SetWindowPos(ctx_.display_window.load(), ui::HWND_TOP, r.left, r.top, r.Width(), r.Height(),
                         ui::SWP_SHOWWINDOW);
      }
      break;
    }
    case kViewNormal: {
      base::WriteLog(1, "DIRECTX%d : NORMAL_SCREEN : Drawing Normal screen.", rt);
      // A pair of 100 and 100 is not (1, 1): choosing the view twice erases again.
      if (!(current.scale_numerator == 1 && current.scale_denominator == 1) && ctx_.facts.host_os != 4 && window)
        ui::InvalidateRect(window, nullptr, true);
      SetViewFlags(d.flags);
      InvalidateForView(window);
      break;
    }
    case kViewBestFit:
    case kViewOriginal: {
      if (mode == kViewBestFit) base::WriteLog(1, "DIRECTX%d : BEST_FIT : Drawing best fit.", rt);
      else base::WriteLog(1, "DIRECTX%d : ORIGINAL : Drawing best fit.", rt);
      if (mode == kViewBestFit && !d.flags.full_screen && in.video_width >= 1 && in.video_width <= 799 &&
          in.video_height >= 1 && in.video_height <= 799 && d.flags.scale_denominator == 1000)
        base::WriteLog(1, "Remote resolution is VERY LOW %d * %d", in.video_width, in.video_height);
      if (!d.flags.full_screen) {
        SetViewFlags(d.flags);
        ApplyWindowStyleForView();
        SizeForWindow();
        InvalidateForView(window);
        if (mode == kViewOriginal) base::WriteLog(1, "DIRECTX%d : ORIGINAL : Not With FullScreen.", rt);
      } else {
        nine_tenths_step();
        SetFullScreenStyle(true);
        SetViewFlags(d.flags);
        ApplyWindowStyleForView();
        SizeForFullScreenWorkArea();
        InvalidateForView(window);
        if (mode == kViewOriginal) {
          if (frame) ui::UpdateWindow(frame);
          base::WriteLog(1, "DIRECTX%d : ORIGINAL : With FullScreen.", rt);
        }
      }
      if (mode == kViewBestFit) remove_scroll_styles();
      break;
    }
    default:
      return;
  }
  ShowScrollBarsIfNeeded();
}

void ZAVClientConnection::ApplyWindowStyleForView() {
  ui::HWND__* frame = ctx_.frame_window.load();
  // A maximised frame that leaves full screen comes back at its own size.
  const bool restore = !ctx_.full_screen.load() && frame && ui::IsZoomed(frame);
  ApplyFrameStyle(frame, ctx_.full_screen.load(), restore);
}

void ZAVClientConnection::SetFullScreenStyle(bool) {
  ApplyWindowStyleForView();
  base::WriteLog(1, "STRETCHBLT : Set FullScreen");
}

void ZAVClientConnection::SizeForFullScreenWorkArea() {
  ui::HWND__* frame = ctx_.frame_window.load();
  ui::HWND__* display = ctx_.display_window.load();
  if (!frame || !display) return;
  ui::MONITORINFO info;
  ui::GetMonitorInfo(ui::MonitorFromWindow(frame, ui::MONITOR_DEFAULTTONEAREST), &info);
  const ui::RECT& work = info.rcWork;
  base::WriteLog(1, "RESOLUTION_CHANGE : FULLSCREEN : Working on fullscreen mode.");
  base::WriteLog(1, "RESOLUTION_CHANGE : FULLSCREEN : Screen work area is Width : %d and Height : %d", work.Width(),
                 work.Height());
  // A maximised full-screen frame keeps its place; sizing it would end the maximised state.
  if (!ui::IsZoomed(frame))
    ui::SetWindowPos(frame, ui::HWND_TOP, work.left, work.top, work.Width(), work.Height(), ui::SWP_SHOWWINDOW);
  ui::RECT client{};
  ui::GetClientRect(frame, &client);
  // Best fit fills the frame as sized now, not the windowed area the view decision measured.
  const ViewFlags fitted = FitFullScreenFrame(view_flags(), client.Width(), std::max(0, client.Height() - toolbar_height_),
                                              video_output_.video_width(), video_output_.video_height());
  if (!(fitted == view_flags())) SetViewFlags(fitted);
  const ui::RECT r = CenteredDisplayRect(client.Width(), client.Height(), toolbar_height_,
                                         ScaledPicture(video_output_.video_width(), video_output_.video_height(),
                                                       view_flags()));
  ui::SetWindowPos(display, ui::HWND_TOP, r.left, r.top, r.Width(), r.Height(), ui::SWP_SHOWWINDOW);
}

void ZAVClientConnection::ShowScrollBarsIfNeeded() {
  ui::HWND__* display = ctx_.display_window.load();
  if (!display) return;
  const bool original = view_flags().original_size;
  ScrollBars bars;
  // Twice: showing a bar narrows the client area the other bar's page is measured on.
  for (int pass = 0; pass < 2; ++pass) {
    ui::RECT client{};
    ui::GetClientRect(display, &client);
    bars = ScrollBarsFor(video_output_.video_width(), video_output_.video_height(), client.Width(), client.Height(),
                         original, ui::GetScrollPos(display, ui::SB_HORZ), ui::GetScrollPos(display, ui::SB_VERT));
    ApplyScrollBars(display, bars);
  }
  window_state_.scroll_x = bars.pos_x;
  window_state_.scroll_y = bars.pos_y;
}

void ZAVClientConnection::PostToDisplay(ui::UINT msg, ui::WPARAM wp) {
  if (ui::HWND__* display = ctx_.display_window.load()) ui::PostMessage(display, msg, wp, 0);
}

// ---- ISessionWindowHost ----

void ZAVClientConnection::OnConnectionChanged(bool up) {
  {
    std::lock_guard lock(input_sender_mu_);
    input_sender_.reset();
  }
  window_handler_ = up ? GetHandler() : nullptr;
  if (!up) tool_bar_.HideToolBar();
  if (!up && file_transfer_) file_transfer_->OnSessionLost();
  // The file-transfer viewer program goes with the session's connection; a reconnection starts anew.
  if (!up && helper_launches_) {
    if (FTViewerPipes* pipes = helper_launches_->ft_pipes(); pipes && pipes->client_connected()) {
      pipes->WriteFTViewerPipe("103|Connection Closed");
      pipes->CloseFTViewerPipe();
    }
  }
  if (!window_handler_) return;
  EnsureFileTransfer();
  window_handler_->SetFileTransferRoute(file_transfer_.get());
  ShowConnectedWindows();
  if (!key_layout_ && ctx_.env.make_key_layout) key_layout_ = ctx_.env.make_key_layout();
  if (!key_layout_) {
    key_layout_ = platform::input::CreateXkbKeyLayout(ctx_.env.keyboard_layout, ctx_.env.keyboard_variant);
    if (!key_layout_) base::WriteLog(1, "ZAV : keyboard layout %s not loaded", ctx_.env.keyboard_layout.c_str());
  }
  static std::once_flag dead_key_probe;
  if (key_layout_) std::call_once(dead_key_probe, [this] { StartupDeadKeyProbe(*key_layout_); });
  auto sender = std::make_unique<InputEventSender>(window_handler_.get(), key_layout_.get(), &UiLocalKeyboard());
  {
    std::lock_guard lock(input_sender_mu_);
    input_sender_ = std::move(sender);
  }
  const SessionWindowState& s = window_state_;
  input_sender_->SetHostInfo(s.host_build, s.host_os);
  input_sender_->SetMacHostMode(s.host_kind);
  input_sender_->SetViewOnlyQuery([this] { return IsViewOnlyPolicy(); });
  input_sender_->SetRemoteMachineRect(s.remote_width, s.remote_height);
}

// The listener threads keep no data-received marks yet; without them no stall is guessed.
bool ZAVClientConnection::TakeMainDataReceived() { return true; }
bool ZAVClientConnection::TakeP2PDataReceived() { return true; }
void ZAVClientConnection::OnAdminPopupCommand(int command) {
  base::WriteLog(1, "ZAV : admin popup command %d", command);
  if (command != 5) return;
  // A second notice while the first popup is up (its modal loop serves the timers) only logs; the
  // host's notice started the time-out already and left the popup to this thread.
  if (!admin_popup_.StartTimeoutThread([this] { OnDisconnectViewer(); }) && !lost_popup_pending_.exchange(false)) return;
  ShowConnectionLostDialog(admin_popup_, nullptr, ctx_.frame_window.load());
}
void ZAVClientConnection::SetStartupEvent() { startup_event_.Set(); }
int ZAVClientConnection::RunSessionTimeoutDlg() {
  SessionTimeoutDlg warning;
  return warning.ShowSessionTimeoutDlg(&ViewerResources(), ctx_.display_window.load(), ctx_.facts.host_desc);
}
void ZAVClientConnection::SendLauncherPipe(int code, const std::string& text) {
  if (ctx_.pipe) ctx_.pipe->SendMessageToPipe(code, text);
}
// The toolbar's View menu once built. Until then its two view items answer from the view state, so
// that the windows lay out the view the session is in; others read as checked.
bool ZAVClientConnection::IsViewMenuItemChecked(int item) {
  if (tool_bar_.view_menu_built()) return (tool_bar_.ViewMenuState(item) & ui::MF_CHECKED) != 0;
  if (item == kMenuOriginal) return ctx_.view_state.load() == kViewOriginal;
  if (item == kMenuBestFit) return ctx_.view_state.load() == kViewBestFit;
  return true;
}
void ZAVClientConnection::UpdateMonitorMenuChecks(int) { tool_bar_.UpdateMonitorMenuChecks(); }
// Ctrl+Alt+F presses the toolbar's Full Screen button: the view and the button's state change together.
void ZAVClientConnection::OnFullScreenButton() { tool_bar_.OnFullScreenButton(); }
// "Global\" + host description + "_" + EventPrefix + suffix; created once, kept open, set.
void ZAVClientConnection::SignalWindowEvent(const std::string& suffix) {
  const std::string prefixed = base::MakeGlobalEventName(ctx_.facts.settings_path, suffix);
  const std::string name = "Global\\" + ctx_.facts.host_desc + "_" + prefixed.substr(prefixed.find('\\') + 1);
  auto& event = window_events_[name];
  if (!event) event = platform::ipc::GetIpc().CreateEvent(name, platform::ipc::ResetKind::kManual, false);
  if (event) event->Set();
}
void ZAVClientConnection::DrawCurrentFrame(ui::HDC dc, const ui::RECT& client) {
  // The hardware renderer presents on its own; the paint draws only for the GDI road.
  if (IsHardwareRendering()) return;
  RefreshWindowView();
  const ViewFlags flags = view_flags();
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

ViewFlags ZAVClientConnection::view_flags() { return layout_.view_flags(); }

void ZAVClientConnection::SetViewFlags(const ViewFlags& flags) {
  layout_.SetViewFlags(flags);
  if (ui::HWND__* display = ctx_.display_window.load()) ui::InvalidateRect(display, nullptr, false);
}

void ZAVClientConnection::DestroyWindows() {
  ui::HWND__* frame = ctx_.frame_window.exchange(nullptr);
  ctx_.display_window = nullptr;
  if (frame && ui::IsWindow(frame) && ui::GetWindowThreadProcessId(frame) == ui::GetCurrentThreadId())
    ui::DestroyWindow(frame);
}

}  // namespace viewer
