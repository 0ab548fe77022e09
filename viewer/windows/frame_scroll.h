#pragma once
// The frame's scrolling in the Original view: the step a scroll-bar request asks for and how far the
// picture then moves, kept within 0 <= position <= range - page on each axis.
namespace viewer {

struct ScrollAxis {
  int position = 0, range = 0, page = 0;
};

// The step of a WM_HSCROLL/WM_VSCROLL request code (0-5 move; 6, 7, 8 and others do not).
int FrameScrollStep(int code, int thumb, const ScrollAxis& axis);

// Clamps the requested moves and applies them; false when nothing moves.
bool ScrollDisplayBy(ScrollAxis& horizontal, ScrollAxis& vertical, int dx, int dy, int* moved_x = nullptr,
                     int* moved_y = nullptr);

}  // namespace viewer
