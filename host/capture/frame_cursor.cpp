#include "host/capture/frame_cursor.h"

#include <algorithm>

namespace host {

namespace {

// The system arrow, 12 x 19: 1 = black outline, 2 = white body.
constexpr int kArrowW = 12, kArrowH = 19;
constexpr const char* kArrow[kArrowH] = {
    "1           ", "11          ", "121         ", "1221        ", "12221       ", "122221      ",
    "1222221     ", "12222221    ", "122222221   ", "1222222221  ", "12222222221 ", "122222111111",
    "1222212     ", "122112 2    ", "121  12     ", "11   122    ", "1     12    ", "      122   ",
    "       1    "};

}  // namespace

const platform::CursorImage& SystemArrowImage() {
  static const platform::CursorImage arrow = [] {
    platform::CursorImage a;
    a.width = kArrowW;
    a.height = kArrowH;
    a.argb.resize(static_cast<size_t>(kArrowW) * kArrowH);
    for (int y = 0; y < kArrowH; ++y)
      for (int x = 0; x < kArrowW; ++x) {
        const char c = kArrow[y][x];
        a.argb[static_cast<size_t>(y) * kArrowW + x] = c == '1' ? 0xFF000000u : c == '2' ? 0xFFFFFFFFu : 0u;
      }
    return a;
  }();
  return arrow;
}

bool DrawCursorOnFrame(platform::BgraFrame& frame, const platform::CursorImage& cursor, bool showing, int left, int top) {
  const bool image = showing && cursor.width > 0 && cursor.height > 0 &&
                     cursor.argb.size() >= static_cast<size_t>(cursor.width) * cursor.height;
  if (showing && !image) return false;
  const platform::CursorImage& pic = image ? cursor : SystemArrowImage();
  const int cx = cursor.x - (image ? cursor.hot_x : 0) - left;
  const int cy = cursor.y - (image ? cursor.hot_y : 0) - top;
  const int x0 = std::max(0, cx), y0 = std::max(0, cy);
  const int x1 = std::min(frame.width, cx + pic.width), y1 = std::min(frame.height, cy + pic.height);
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = frame.data() + static_cast<size_t>(frame.stride) * y;
    const uint32_t* src = pic.argb.data() + static_cast<size_t>(y - cy) * pic.width;
    for (int x = x0; x < x1; ++x) {
      const uint32_t argb = src[x - cx], a = argb >> 24, inv = 255 - a;
      if (a == 0) continue;
      uint8_t* p = row + x * 4;
      // Premultiplied source over the desktop.
      p[0] = static_cast<uint8_t>((argb & 0xFF) + (p[0] * inv + 127) / 255);
      p[1] = static_cast<uint8_t>(((argb >> 8) & 0xFF) + (p[1] * inv + 127) / 255);
      p[2] = static_cast<uint8_t>(((argb >> 16) & 0xFF) + (p[2] * inv + 127) / 255);
    }
  }
  return true;
}

}  // namespace host
