#include "viewer/windows/frame_scroll.h"

#include <algorithm>

namespace viewer {

int FrameScrollStep(int code, int thumb, const ScrollAxis& a) {
  switch (code) {
    case 0: return -2;
    case 1: return 2;
    case 2: return -(a.page / 4);
    case 3: return a.page / 4;
    case 4:
    case 5: return (thumb & 0xFFFF) - a.position;
    default: return 0;
  }
}

namespace {
int Clamp(int d, const ScrollAxis& a) {
  d = std::max(d, -a.position);
  return std::min(d, a.range - a.page - a.position);
}
}  // namespace

bool ScrollDisplayBy(ScrollAxis& h, ScrollAxis& v, int dx, int dy, int* moved_x, int* moved_y) {
  dx = Clamp(dx, h);
  dy = Clamp(dy, v);
  if (moved_x) *moved_x = dx;
  if (moved_y) *moved_y = dy;
  if (dx == 0 && dy == 0) return false;
  h.position += dx;
  v.position += dy;
  return true;
}

}  // namespace viewer
