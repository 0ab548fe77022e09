#include "host/capture/frame_cursor.h"

#include <algorithm>

#include "host/capture/system_cursor_icons.h"

namespace host {

namespace {

// The arrow icon as premultiplied ARGB, made once.
const platform::CursorImage& Arrow() {
  static const platform::CursorImage arrow = [] {
    const cursor::WindowsCursorPicture p = SystemCursorPicture(106);
    platform::CursorImage a;
    a.width = p.width;
    a.height = p.height;
    a.argb.resize(static_cast<size_t>(p.width) * p.height);
    for (size_t i = 0; i < a.argb.size(); ++i) {
      const uint8_t* c = &p.colour[i * 4];
      const uint32_t alpha = c[3];
      a.argb[i] = (alpha << 24) | (uint32_t{c[2]} * alpha / 255 << 16) | (uint32_t{c[1]} * alpha / 255 << 8) |
                  (uint32_t{c[0]} * alpha / 255);
    }
    return a;
  }();
  return arrow;
}

}  // namespace

bool DrawCursorOnFrame(platform::BgraFrame& frame, const platform::CursorImage& cursor, bool showing, int left, int top) {
  const bool image = showing && cursor.width > 0 && cursor.height > 0 &&
                     cursor.argb.size() >= static_cast<size_t>(cursor.width) * cursor.height;
  if (showing && !image) return false;
  const platform::CursorImage& pic = image ? cursor : Arrow();
  const int cx = cursor.x - (image ? cursor.hot_x : 0) - left;
  const int cy = cursor.y - (image ? cursor.hot_y : 0) - top;
  const int x0 = std::max(0, cx), y0 = std::max(0, cy);
  const int x1 = std::min(frame.width, cx + pic.width), y1 = std::min(frame.height, cy + pic.height);
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = frame.pixels.data() + static_cast<size_t>(frame.stride) * y;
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
