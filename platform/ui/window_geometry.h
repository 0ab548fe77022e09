#pragma once
// Frame geometry: how much a window's frame, caption, menu bar and scroll bars take around its client
// area, with the metrics of the original system at 96 dpi. Pure functions, so sizing code can be
// tested as a table.
#include "platform/ui/ui_types.h"

namespace ui {

inline constexpr int kFrameThick = 8;    // sizing border (frame plus padded border)
inline constexpr int kFrameDialog = 3;   // fixed dialog frame
inline constexpr int kFrameBorder = 1;   // thin border
inline constexpr int kClientEdge = 2;
inline constexpr int kCaptionHeight = 23;
inline constexpr int kMenuHeight = 20;
inline constexpr int kScrollBarSize = 17;

// How far the window rectangle reaches beyond the client area on each side (without scroll bars).
RECT FrameInsets(DWORD style, DWORD ex_style, bool menu);
// Client area inside a window rectangle, in the same coordinates, scroll bars taken off.
RECT ClientFromWindowRect(const RECT& window, DWORD style, DWORD ex_style, bool menu);
// The part of a window the display shows for it: the client area with the scroll bars beside it.
RECT NativeFromWindowRect(const RECT& window, DWORD style, DWORD ex_style, bool menu);

}  // namespace ui
