// The session window's sizing, placement and view modes, and the display picture reserved ahead of
// the first frame.
#include "viewer/session/session_windows.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "platform/ipc/ipc.h"
#include "platform/ui/menu.h"
#include "platform/ui/monitors.h"
#include "platform/ui/ui.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/input/input_event_sender.h"
#include "platform/gpu/video_output.h"
#include "viewer/ports/render_types.h"
#include "viewer/render/direct_x11_renderer.h"
#include "viewer/render/render_path.h"
#include "viewer/render/view_window_layout.h"
#include "viewer/session/ini_safe_name.h"
#include "viewer/session/session_context.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/windows/display_placement.h"
#include "viewer/windows/session_window_host.h"
#include "viewer/windows/session_windows.h"

namespace viewer {

SessionWindows::SessionWindows(SessionContext& ctx, ZAVClientConnection& session) : ctx_(ctx), session_(session) {}

SessionWindows::~SessionWindows() { JoinDisplayPictureReserve(); }

void SessionWindows::RememberPreviousViewState() { previous_view_state_.store(ctx_.view_state.load()); }

void SessionWindows::RememberFrameRect() {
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
  const std::shared_ptr<ZAVMsgHandler> handler = session_.GetHandler();
  const bool one_monitor = handler && handler->monitors().monitor_count.load() == 1;
  if (one_monitor || !session_.window_port().IsViewMenuItemChecked(kMenuAllMonitorsOneWindow)) layout_.SetPlacement(2, record);
}

// Turns R into a window size for `window` and the visible size on a work area of W x H.
void SessionWindows::AdjustForWindow(ui::RECT& r, ui::HWND__* window, int work_w, int work_h) {
  const auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(window, ui::GWL_STYLE)) &
                     ~(ui::WS_HSCROLL | ui::WS_VSCROLL);
  const auto ex_style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(window, ui::GWL_EXSTYLE));
  ui::AdjustWindowRectEx(&r, style, false, ex_style);
  adjusted_width_ = r.Width();
  adjusted_height_ = r.Height();
  visible_width_ = std::min(adjusted_width_, work_w);
  visible_height_ = std::min(adjusted_height_, work_h);
}

void SessionWindows::IsStretchRequired() {
  ui::MONITORINFO info;
  ui::HWND__* near = ctx_.display_window ? ctx_.display_window.load() : ctx_.frame_window.load();
  ui::GetMonitorInfo(ui::MonitorFromWindow(near, ui::MONITOR_DEFAULTTONEAREST), &info);
  const double viewer_px = static_cast<double>(info.rcMonitor.Width()) * info.rcMonitor.Height();
  const int32_t w = ctx_.remote_width.load(), h = ctx_.remote_height.load();
  const double host_px = static_cast<double>(w) * h;
  const double factor = host_px > 0 ? viewer_px / host_px : 0;
  session_.SetRemoteScreenSize(w, h);
  base::WriteLog(1,
                 "ZAV: IsStretchRequired()  fctr-%f,viewerpx-%f,hostpx-%f,this->GetRemoteScreenHeight()-%d,"
                 "this->GetRemoteScreenWidth()-%d",
                 factor, viewer_px, host_px, h, w);
  if (factor < 0.24 || ctx_.facts.hardware_enabled || hardware_enabled_mark_.load()) return;
  if (base::ReadIniString(ctx_.facts.settings_path, "Advanced Settings", "ViewerHW", "", 8) == "0") return;
  hardware_enabled_mark_.store(true);
  auto handler = session_.GetHandler();
  const bool several = handler && handler->monitors().monitor_count.load() > 1;
  const bool one_window_each = ctx_.multiple_window_mode.load();
  if (!IsMenuItemChecked(ctx_.tool_bar.view_menu(), menu::kBestFit)) return;
  if (several && (IsMenuItemChecked(ctx_.tool_bar.view_menu(), menu::kAllMonitorsOneWindow) || one_window_each)) return;
  base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at IsStretchREquired - 2.", session_.GetRenderType());
  if (ctx_.facts.d3d_usable && ctx_.services.render->IsDirectX11Supported()) session_.SetRenderType(kRenderDirectX11);
  else base::WriteLog(1, "DIRECTX : IsStretchRequired : Skip to set DirectX11.");
}

int SessionWindows::UnscaledMargin() const { return view_flags().auto_scale ? 0 : 3; }

void SessionWindows::SizeForWindow() {
  if (!ctx_.frame_window || !ctx_.display_window) return;
  ui::MONITORINFO info;
  ui::GetMonitorInfo(ui::MonitorFromWindow(ctx_.frame_window, ui::MONITOR_DEFAULTTONEAREST), &info);
  const ui::RECT& work = info.rcWork;
  const int W = work.Width(), H = work.Height();
  base::WriteLog(1, "SizeForWindow: Screen work area is r-%d l- %d, b-%d,t-%d", work.right, work.left, work.bottom,
                 work.top);
  // The picture as the view scales it; an unscaled one (Original) gets three rows of margin below it.
  const PictureSize picture = ScaledPicture(ctx_.remote_width.load(), ctx_.remote_height.load(), view_flags());
  // An Android host's frame holds the caption bar above the picture.
  const int bar = ctx_.facts.host_os == 4 ? ctx_.window_state.caption_height : 0;
  ui::RECT r{0, 0, picture.width, picture.height + UnscaledMargin() + bar};
  AdjustForWindow(r, ctx_.display_window, W, H);
  ui::SetWindowPos(ctx_.display_window, ui::HWND_TOP, 0, toolbar_height_, visible_width_, visible_height_,
                   ui::SWP_SHOWWINDOW);
  AdjustForWindow(r, ctx_.frame_window, W, H);
  ui::SetWindowPos(ctx_.frame_window, ui::HWND_TOP, work.left + (W - visible_width_) / 2, work.top + (H - visible_height_) / 2,
                   visible_width_, visible_height_, ui::SWP_SHOWWINDOW);
  if (bar > 0) PlaceDisplayInFrame(session_.window_port(), true);
  ui::SetForegroundWindow(ctx_.frame_window);
}

void SessionWindows::ReserveDisplayPicture(int width, int height) {
  ui::HWND__* display = ctx_.display_window.load();
  if (!display || !ctx_.frame_window || width <= 0 || height <= 0) return;
  ui::MONITORINFO info;
  ui::GetMonitorInfo(ui::MonitorFromWindow(ctx_.frame_window, ui::MONITOR_DEFAULTTONEAREST), &info);
  // SizeForWindow's size with room for the window's edges; never more than the work area it is held to.
  constexpr int kEdges = 32;
  const PictureSize picture = ScaledPicture(width, height, view_flags());
  const int bar = ctx_.facts.host_os == 4 ? ctx_.window_state.caption_height : 0;
  const int w = std::min(picture.width + kEdges, info.rcWork.Width());
  const int h = std::min(picture.height + UnscaledMargin() + bar + kEdges, info.rcWork.Height());
  std::lock_guard lock(display_picture_reserve_mu_);
  if (display_picture_reserve_.joinable()) return;
  display_picture_reserve_ = std::thread([display, w, h] { ui::ReserveWindowPicture(display, w, h); });
}

void SessionWindows::JoinDisplayPictureReserve() {
  std::lock_guard lock(display_picture_reserve_mu_);
  if (display_picture_reserve_.joinable()) display_picture_reserve_.join();
}

// The windows' part of a connection that came up: on the display window's thread, which owns them.
// The placement posted by the menu set-up has sized and laid the windows out just before.
void SessionWindows::ShowConnectedWindows() { RefreshWindowView(); }

void SessionWindows::SetInitialWindowPlacement() {
  ui::HWND__* frame = ctx_.frame_window.load();
  ui::HWND__* display = ctx_.display_window.load();
  if (!frame || !display) return;
  JoinDisplayPictureReserve();
  const std::string& ini = ctx_.facts.settings_path;
  const std::string section = session_.HostSection();
  const std::string host_res = base::ReadIniString(ini, section, "HostRes", "3840*2160", 20);
  // The remembered size stands in only until the host has told its real one: overwriting the
  // host's size with a saved or default value would draw the picture at the wrong scale.
  if (ctx_.remote_width.load() <= 0 || ctx_.remote_height.load() <= 0) {
    const ScreenSize saved = ParseHostRes(host_res);
    session_.SetRemoteScreenSize(saved.width, saved.height);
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
      session_.window_port().SetViewState(kViewMaximized);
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
void SessionWindows::RefreshWindowView() {
  SessionWindowState& s = ctx_.window_state;
  s.remote_width = ctx_.remote_width.load();
  s.remote_height = ctx_.remote_height.load();
  s.view_state = ctx_.view_state.load();
  const ViewFlags flags = view_flags();
  s.scale_numerator = flags.scale_numerator;
  s.scale_denominator = flags.scale_denominator;
  s.full_screen = ctx_.full_screen.load();
  ZAVMsgHandler* handler = session_.window_port().MsgHandler();
  if (handler) {
    const protocol::HostIdentity host = handler->host();
    if (host.build > 0) s.host_build = host.build;
  }
  if (session_.window_port().InputSender()) {
    int width = s.remote_width, height = s.remote_height;
    // With every monitor in a window of its own, pointers reach the host's whole picture, not only the
    // monitor the session window shows.
    if (ctx_.multiple_window_mode.load() && handler && handler->monitors().remote_width.load() > 0) {
      width = handler->monitors().remote_width.load();
      height = handler->monitors().remote_height.load();
    }
    session_.parts().input.WithInputSender([width, height](InputEventSender& sender) {
      sender.SetRemoteMachineRect(width, height);
      return 0;
    });
  }
}

void SessionWindows::SetBestFitView() {
  if (ctx_.view_state.load() == kViewBestFit) return;
  previous_view_state_.store(ctx_.view_state.load());
  ctx_.view_state.store(kViewBestFit);
  CheckItem(ctx_.tool_bar.view_menu(), menu::kBestFit, true);
  CheckItem(ctx_.tool_bar.view_menu(), menu::kOriginal, false);
  DrawFrameForViewMode(ctx_.frame_window.load(), kViewBestFit);
}

// A new host resolution: the view mode is laid out again for the new picture (display thread).
void SessionWindows::ApplyViewModeForNewPicture() {
  if (multi_layout_pending_.exchange(false)) {
    ApplyMonitorChangedForMulti();
    return;
  }
  RefreshWindowView();
  if (ZAVMsgHandler* handler = session_.window_port().MsgHandler(); handler && handler->video().IsGPUCropRequired()) return;
  DrawFrameForViewMode(ctx_.frame_window.load(), ctx_.full_screen.load() ? kViewFullScreen : ctx_.view_state.load());
}

void SessionWindows::ApplyMonitorChangedForMulti() {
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

ViewModeInput SessionWindows::ViewInputFor(int32_t mode) {
  ViewModeInput in;
  in.mode = mode;
  in.view_state = ctx_.view_state.load();
  in.video_width = session_.parts().video_output.video_width();
  in.video_height = session_.parts().video_output.video_height();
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

void SessionWindows::InvalidateForView(ui::HWND__* window) {
  if (window) ui::InvalidateRect(window, nullptr, true);
  if (ui::HWND__* frame = ctx_.frame_window.load()) ui::InvalidateRect(frame, nullptr, false);
}

void SessionWindows::DrawFrameForViewMode(ui::HWND__* window, int32_t mode) {
  const int rt = session_.GetRenderType();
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
      ctx_.window_state.full_screen = true;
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

void SessionWindows::ApplyWindowStyleForView() {
  ui::HWND__* frame = ctx_.frame_window.load();
  // A maximised frame that leaves full screen comes back at its own size.
  const bool restore = !ctx_.full_screen.load() && frame && ui::IsZoomed(frame);
  ApplyFrameStyle(frame, ctx_.full_screen.load(), restore);
}

void SessionWindows::SetFullScreenStyle(bool) {
  ApplyWindowStyleForView();
  base::WriteLog(1, "STRETCHBLT : Set FullScreen");
}

void SessionWindows::SizeForFullScreenWorkArea() {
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
  const ViewFlags fitted =
      FitFullScreenFrame(view_flags(), client.Width(), std::max(0, client.Height() - toolbar_height_),
                         session_.parts().video_output.video_width(), session_.parts().video_output.video_height());
  if (!(fitted == view_flags())) SetViewFlags(fitted);
  const ui::RECT r = CenteredDisplayRect(client.Width(), client.Height(), toolbar_height_,
                                         ScaledPicture(session_.parts().video_output.video_width(),
                                                       session_.parts().video_output.video_height(), view_flags()));
  ui::SetWindowPos(display, ui::HWND_TOP, r.left, r.top, r.Width(), r.Height(), ui::SWP_SHOWWINDOW);
}

void SessionWindows::ShowScrollBarsIfNeeded() {
  ui::HWND__* display = ctx_.display_window.load();
  if (!display) return;
  // An Android host's frame follows the device and holds the caption bar: its picture never scrolls.
  const bool original = view_flags().original_size && ctx_.facts.host_os != 4;
  ScrollBars bars;
  // Twice: showing a bar narrows the client area the other bar's page is measured on.
  for (int pass = 0; pass < 2; ++pass) {
    ui::RECT client{};
    ui::GetClientRect(display, &client);
    bars = ScrollBarsFor(session_.parts().video_output.video_width(), session_.parts().video_output.video_height(),
                         client.Width(), client.Height(), original, ui::GetScrollPos(display, ui::SB_HORZ),
                         ui::GetScrollPos(display, ui::SB_VERT));
    ApplyScrollBars(display, bars);
  }
  ctx_.window_state.scroll_x = bars.pos_x;
  ctx_.window_state.scroll_y = bars.pos_y;
}

// "Global\" + host description + "_" + EventPrefix + suffix; created once, kept open, set.
void SessionWindows::SignalWindowEvent(const std::string& suffix) {
  const std::string prefixed = base::MakeGlobalEventName(ctx_.facts.settings_path, suffix);
  const std::string name = "Global\\" + ctx_.facts.host_desc + "_" + prefixed.substr(prefixed.find('\\') + 1);
  auto& event = window_events_[name];
  if (!event) event = platform::ipc::GetIpc().CreateEvent(name, platform::ipc::ResetKind::kManual, false);
  if (event) event->Set();
}

void SessionWindows::SetViewFlags(const ViewFlags& flags) {
  layout_.SetViewFlags(flags);
  if (ui::HWND__* display = ctx_.display_window.load()) ui::InvalidateRect(display, nullptr, false);
}

void SessionWindows::SavePlacement() {
  const std::string section = session_.HostSection();
  const auto keys = layout_.KeysToSave(ctx_.facts.host_desc, ctx_.multiple_window_mode.load());
  for (const auto& [key, value] : keys) base::WriteIniString(ctx_.facts.settings_path, section, key, value);
}

void SessionWindows::DestroyWindows() {
  ui::HWND__* frame = ctx_.frame_window.exchange(nullptr);
  ctx_.display_window = nullptr;
  if (frame && ui::IsWindow(frame) && ui::GetWindowThreadProcessId(frame) == ui::GetCurrentThreadId())
    ui::DestroyWindow(frame);
}

// The hardware renderer draws into the display window as it is when a picture comes.
std::unique_ptr<HardwareRenderer> SessionWindows::MakeHardwareRenderer() {
  DirectX11RendererEnv r;
  r.make_output = [this]() -> std::unique_ptr<gpu::VideoOutput> {
    const uint64_t window = ui::GetNativeWindow(ctx_.display_window.load());
    if (!window) return nullptr;
    return ctx_.env.make_video_output(window);
  };
  r.client_size = [this](int* w, int* h) {
    ui::RECT rc{};
    ui::HWND__* window = ctx_.display_window.load();
    if (!window || !ui::GetClientRect(window, &rc)) return false;
    *w = rc.right - rc.left;
    *h = rc.bottom - rc.top;
    return true;
  };
  r.remote_size = [this](int* w, int* h) { session_.parts().render_path->GetRenderSourceSize(w, h); };
  r.minimized_size = [this](int* w, int* h) { return session_.GetSizeWhileMinimized(*w, *h); };
  r.view_state = [this] { return ctx_.view_state.load(); };
  r.screen_size = [](int* w, int* h) {
    *w = ui::GetSystemMetrics(ui::SM_CXSCREEN);
    *h = ui::GetSystemMetrics(ui::SM_CYSCREEN);
  };
  // Read when the renderer is made: the device's creation may have narrowed the vendors to the default adapter's.
  r.nvidia = ctx_.services.render && ctx_.services.render->HasNvidiaAdapter();
  r.verbose = ctx_.facts.debug;
  r.clock = ctx_.env.clock;
  return std::make_unique<DirectX11Renderer>(std::move(r));
}

}  // namespace viewer
