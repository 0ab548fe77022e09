#include "viewer/render/view_window_layout.h"

#include <algorithm>

#include "platform/ui/ui.h"
#include "platform/ui/ui_constants.h"

namespace viewer {

PictureSize ScaledPicture(int video_width, int video_height, const ViewFlags& f) {
  if (f.original_size || f.scale_denominator == 0) return {video_width, video_height};
  // 64-bit: a 10000-based scale of a large screen overflows 32 bits.
  const auto scale = [&](int v) {
    return static_cast<int>(static_cast<int64_t>(v) * f.scale_numerator / f.scale_denominator);
  };
  return {scale(video_width), scale(video_height)};
}

ui::RECT CenteredDisplayRect(int client_w, int client_h, int toolbar, PictureSize picture) {
  const int room_h = std::max(0, client_h - toolbar);
  const int w = std::clamp(picture.width, 0, std::max(0, client_w));
  const int h = std::clamp(picture.height, 0, room_h);
  const int x = (std::max(0, client_w) - w) / 2;
  const int y = toolbar + (room_h - h) / 2;
  return {x, y, x + w, y + h};
}

std::optional<ui::RECT> AspectFitDisplayRect(int client_w, int client_h, int toolbar, int remote_w, int remote_h) {
  if (client_w <= 0 || client_h <= 0 || remote_w <= 0 || remote_h <= 0) return std::nullopt;
  const double aspect = static_cast<double>(remote_w) / remote_h;
  int x = 0, y = toolbar, w = client_w, h = client_h;
  if (static_cast<double>(client_w) / client_h > aspect) {
    w = static_cast<int>(client_h * aspect);
    x = (client_w - w) / 2;
  } else {
    h = static_cast<int>(client_w / aspect);
    y = (client_h - h) / 2;
  }
  return ui::RECT{x, y, x + w, y + h};
}

ui::RECT OriginalFullScreenRect(int client_w, int client_h, int toolbar, int video_w, int video_h) {
  const int x = std::max(0, (client_w - video_w) / 2);
  const int y = std::max(0, (client_h - video_h) / 2) + toolbar;
  return {x, y, x + video_w, y + video_h};
}

ScrollBars ScrollBarsFor(const ScrollBarInput& in) {
  ScrollBars b;
  const bool show = in.view_menu_built && !(in.full_screen && in.view_state == kViewBestFit) &&
                    (in.visible_w < in.adjusted_w || in.visible_h < in.adjusted_h) && !in.android && in.one_to_one;
  if (!show) return b;
  b.horizontal = b.vertical = true;
  b.max_x = in.scaled_w;
  b.max_y = in.scaled_h;
  b.page_x = std::min(in.client_w, in.scaled_w);
  b.page_y = std::min(in.client_h, in.scaled_h);
  b.pos_x = std::max(0, std::min(in.pos_x, b.max_x - std::max(b.page_x, 0)));
  b.pos_y = std::max(0, std::min(in.pos_y, b.max_y - std::max(b.page_y, 0)));
  return b;
}

void ApplyFrameStyle(ui::HWND frame, bool full_screen, bool restore) {
  if (!frame) return;
  ui::MONITORINFO info;
  ui::GetMonitorInfo(ui::MonitorFromWindow(frame, ui::MONITOR_DEFAULTTONEAREST), &info);
  auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(frame, ui::GWL_STYLE));
  if (full_screen) {
    style &= ~(ui::WS_DLGFRAME | ui::WS_THICKFRAME | ui::WS_VSCROLL | ui::WS_HSCROLL);
    ui::SetWindowLongPtr(frame, ui::GWL_STYLE, static_cast<intptr_t>(style));
    const ui::RECT& m = info.rcMonitor;
    ui::SetWindowPos(frame, ui::HWND_TOP, m.left, m.top, m.Width(), m.Height(), ui::SWP_FRAMECHANGED);
    ui::ShowWindow(frame, ui::SW_MAXIMIZE);
    return;
  }
  if (restore) ui::ShowWindow(frame, ui::SW_RESTORE);
  style = (style | ui::WS_DLGFRAME | ui::WS_THICKFRAME) & ~(ui::WS_VSCROLL | ui::WS_HSCROLL);
  ui::SetWindowLongPtr(frame, ui::GWL_STYLE, static_cast<intptr_t>(style));
  ui::SetWindowPos(frame, nullptr, 0, 0, 0, 0,
                   ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_FRAMECHANGED);
}

void ApplyScrollBars(ui::HWND display, const ScrollBars& bars) {
  if (!display) return;
  const auto set = [&](int bar, bool show, int max, int page, int pos) {
    ui::SCROLLINFO si;
    si.fMask = ui::SIF_RANGE | ui::SIF_PAGE | ui::SIF_POS;
    si.nMin = 0;
    si.nMax = show ? max : 0;
    si.nPage = show ? static_cast<ui::UINT>(page) : 0;
    si.nPos = show ? pos : 0;
    ui::SetScrollInfo(display, bar, si, true);
    ui::ShowScrollBar(display, bar, show);
  };
  set(ui::SB_HORZ, bars.horizontal, bars.max_x, bars.page_x, bars.pos_x);
  set(ui::SB_VERT, bars.vertical, bars.max_y, bars.page_y, bars.pos_y);
}

}  // namespace viewer
