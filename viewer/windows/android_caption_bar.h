#pragma once
// The strip an Android host's session frame draws above the picture: seven square buttons (Close,
// Connection Info, View, Utilities, Back, Home, Recents), their places, hits and the navigation keys
// the last three send. Drawing belongs to the frame; these are the numbers it draws and tests by.
#include <array>
#include <cstdint>
#include <optional>

namespace viewer {

enum class CaptionButton { kClose, kConnectionInfo, kView, kUtilities, kBack, kHome, kRecents };
inline constexpr int kCaptionButtonCount = 7;

// 64 when a display mode of the local screen is wider than 1920 or taller than 1080, else 32.
int CaptionBarHeight(int widest_mode_width, int tallest_mode_height);

struct CaptionBarLayout {
  int height = 32;
  int gap = 5;
  int top = 0;
  std::array<int, kCaptionButtonCount> left{};
};
CaptionBarLayout LayoutCaptionBar(int client_width, int height);

// The first button whose square holds (x, y): strict on the left and right edges, inclusive on the top
// and bottom ones.
std::optional<CaptionButton> CaptionBarHit(const CaptionBarLayout& layout, int x, int y);

// Back, Home and Recents fire outside view-only when the negotiated OS is not Android (4) or the
// protocol minor version is above 37.
bool NavigationKeysFire(bool view_only, int negotiated_os, int minor_version);
// The keysym of a navigation button; nothing for the others.
std::optional<uint32_t> NavigationKeysym(CaptionButton button);

}  // namespace viewer
