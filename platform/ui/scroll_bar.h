#pragma once
// The scroll bars a window shows beside its client area (WS_HSCROLL, WS_VSCROLL): drawn by the window
// system into the window's picture, and turned by the mouse into WM_HSCROLL / WM_VSCROLL requests to
// the window: arrows 0/1, the track 2/3 (both repeated while held), the thumb 5 while dragged and 4
// where it is let go, then 8 when the button comes up.
#include "platform/ui/ui_types.h"

namespace ui {

inline constexpr int kScrollArrowRepeatDelayMs = 400, kScrollArrowRepeatMs = 50, kScrollMinThumb = 8;

// Where the parts of one bar lie, in the window's client coordinates (the bars lie just outside the
// client rectangle, to its right and below it).
struct ScrollBarLayout {
  RECT bar{}, arrow1{}, arrow2{}, thumb{};
  int track_start = 0, track_length = 0, thumb_length = 0;
  bool thumb_shown = false;
};

// `client_w` x `client_h` is the client size; `thumb_offset` >= 0 places the thumb there (a drag)
// instead of at the position.
ScrollBarLayout LayoutScrollBar(int bar, const SCROLLINFO& si, int client_w, int client_h, bool other_bar_shown,
                                int thumb_offset = -1);
// The position a thumb dragged to `thumb_offset` (from the track's start) stands for.
int ScrollPosForThumb(const SCROLLINFO& si, const ScrollBarLayout& layout, int thumb_offset);

namespace internal {
// Draws the window's bars into its picture and shows them; nothing without bars. On the window's thread.
void PaintScrollBars(HWND hwnd);
// A mouse message the window's bars take (press on a bar, and everything while one is held); true when
// taken. On the window's thread.
bool ScrollBarMouse(HWND hwnd, const MSG& m);
}  // namespace internal

}  // namespace ui
