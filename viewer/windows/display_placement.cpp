#include "viewer/windows/display_placement.h"

#include <cstdlib>

namespace viewer {

DisplayPlacement PlaceDisplay(const DisplayPlacementInput& in) {
  const int H = in.caption_height;
  const int W = in.client_width;
  const int Hh = in.client_height - H;
  DisplayPlacement p;
  if (in.original_view && !in.android) {
    p = {0, H, W, Hh, false};
    return p;
  }
  if (in.remote_width <= 0 || in.remote_height <= 0 || Hh <= 0 || W <= 0) {
    p = {0, H, W, Hh > 0 ? Hh : 0, false};
    return p;
  }
  const double r = static_cast<double>(in.remote_width) / static_cast<double>(in.remote_height);
  if (static_cast<double>(W) / static_cast<double>(Hh) > r) {
    p.width = static_cast<int>(Hh * r);
    p.height = Hh;
    p.x = (W - p.width) / 2;
    p.y = H;
  } else {
    p.width = W;
    p.height = static_cast<int>(W / r);
    p.x = 0;
    p.y = in.android ? H : (Hh - p.height) / 2;
  }
  if (in.apply_fill_rule && in.first_size_done && in.full_screen) {
    // Letterbox margins under 8 % on both axes are not worth keeping in full screen.
    if (0.08 * p.height > p.y && 0.08 * p.width > p.x) p = {0, in.android ? H : 0, W, Hh, false};
    p.fit_adjusted = true;
  }
  return p;
}

ScreenSize ParseHostRes(const std::string& text) {
  ScreenSize s;
  const char* p = text.c_str();
  char* end = nullptr;
  const long w = std::strtol(p, &end, 10);
  if (end == p) return s;
  s.width = static_cast<int>(w);
  if (*end != '*') return s;
  const char* q = end + 1;
  const long h = std::strtol(q, &end, 10);
  if (end != q) s.height = static_cast<int>(h);
  return s;
}

bool IsPointOnLocalMonitor(ui::POINT pt, const std::vector<ui::RECT>& monitors) {
  for (const ui::RECT& m : monitors) {
    const int w = m.right - m.left, h = m.bottom - m.top;
    const bool y_ok = m.top - 16 <= pt.y && pt.y < m.bottom - static_cast<int>(0.25 * h);
    const bool x_ok = m.left - static_cast<int>(0.03 * w) <= pt.x && pt.x < m.right - static_cast<int>(0.15 * w);
    if (y_ok && x_ok) return true;
  }
  return false;
}

std::optional<int> ParsePlacementValue(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || v == -50000) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<InitialMove> InitialWindowMove(const SavedPlacement& s, const std::vector<ui::RECT>& monitors,
                                             bool android) {
  if (android) return std::nullopt;
  // A rectangle with a missing or inverted edge would give a window of no size; a corner off every
  // monitor (one was removed) would open the window where nobody sees it.
  if (!s.left || !s.top || !s.right || !s.bottom) return std::nullopt;
  if (*s.right <= *s.left || *s.bottom <= *s.top) return std::nullopt;
  if (!IsPointOnLocalMonitor({*s.left, *s.top}, monitors)) return std::nullopt;
  if (!s.maximized) return InitialMove{{*s.left, *s.top, *s.right, *s.bottom}};
  const int w = *s.right - *s.left, h = *s.bottom - *s.top;
  const int x = static_cast<int>(*s.left + 0.1 * w), y = static_cast<int>(*s.top + 0.1 * h);
  return InitialMove{{x, y, x + static_cast<int>(0.8 * w), y + static_cast<int>(0.8 * h)}};
}

ScreenSize EvenContentSize(int client_width, int client_height) {
  return {client_width & ~1, client_height & ~1};
}

}  // namespace viewer
