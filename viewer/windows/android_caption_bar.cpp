#include "viewer/windows/android_caption_bar.h"

namespace viewer {

int CaptionBarHeight(int widest_mode_width, int tallest_mode_height) {
  return widest_mode_width > 1920 || tallest_mode_height > 1080 ? 64 : 32;
}

CaptionBarLayout LayoutCaptionBar(int client_width, int height) {
  CaptionBarLayout l;
  l.height = height;
  l.gap = height == 64 ? 10 : 5;
  l.top = 0;
  // C++ division truncates toward zero, as the bar's placement expects on a narrow frame.
  l.left[0] = (client_width - kCaptionButtonCount * height - (kCaptionButtonCount - 1) * l.gap) / 2;
  for (int k = 1; k < kCaptionButtonCount; ++k) l.left[k] = l.left[k - 1] + height + l.gap;
  return l;
}

std::optional<CaptionButton> CaptionBarHit(const CaptionBarLayout& l, int x, int y) {
  if (y < l.top || y > l.top + l.height) return std::nullopt;
  for (int k = 0; k < kCaptionButtonCount; ++k) {
    if (x > l.left[k] && x < l.left[k] + l.height) return static_cast<CaptionButton>(k);
  }
  return std::nullopt;
}

bool NavigationKeysFire(bool view_only, int negotiated_os, int minor_version) {
  return !view_only && (negotiated_os != 4 || minor_version > 37);
}

std::optional<uint32_t> NavigationKeysym(CaptionButton button) {
  switch (button) {
    case CaptionButton::kBack: return 0xFF1B;
    case CaptionButton::kHome: return 400;
    case CaptionButton::kRecents: return 500;
    default: return std::nullopt;
  }
}

}  // namespace viewer
