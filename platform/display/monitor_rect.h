#pragma once
// A monitor's place in the virtual desktop. Small on purpose: pointer mapping and capture include it
// without pulling in the display interface.
#include <cstdint>

namespace display {

struct MonitorRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  int32_t right() const { return x + width; }
  int32_t bottom() const { return y + height; }
  bool empty() const { return width <= 0 || height <= 0; }
  bool Contains(int32_t px, int32_t py) const { return px >= x && py >= y && px < right() && py < bottom(); }
  bool operator==(const MonitorRect&) const = default;
};

// The smallest rectangle that holds both (an empty one holds nothing).
inline MonitorRect Union(const MonitorRect& a, const MonitorRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int32_t left = a.x < b.x ? a.x : b.x;
  const int32_t top = a.y < b.y ? a.y : b.y;
  const int32_t right = a.right() > b.right() ? a.right() : b.right();
  const int32_t bottom = a.bottom() > b.bottom() ? a.bottom() : b.bottom();
  return {left, top, right - left, bottom - top};
}

}  // namespace display
