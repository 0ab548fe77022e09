#pragma once
// BGRA pixel surfaces (the DIB sections of the viewer's drawing code): 32 bits a pixel, blue first in
// memory, rows top-down with no padding. Drawing operations clip to the surface.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/ui_types.h"

namespace ui {

class Surface {
 public:
  // Largest side accepted; larger asks are refused rather than allocated.
  static constexpr int kMaxSide = 16384;

  Surface() = default;
  Surface(int width, int height);
  // Resizes, keeping nothing; false (and empty) when a side is out of range.
  bool Resize(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return width_ * 4; }
  uint8_t* bits() { return pixels_.data(); }
  const uint8_t* bits() const { return pixels_.data(); }
  uint8_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * stride(); }
  const uint8_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * stride(); }
  uint32_t Pixel(int x, int y) const;  // 0xAARRGGBB as stored
  bool empty() const { return width_ == 0 || height_ == 0; }
  RECT Bounds() const { return RECT{0, 0, width_, height_}; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
};

// Clips `r` to the surface; the result may be empty.
RECT ClipToSurface(const Surface& s, const RECT& r);
RECT IntersectRects(const RECT& a, const RECT& b);
RECT UnionRects(const RECT& a, const RECT& b);  // an empty side is ignored

// Fills with an opaque colour (COLORREF, as the drawing code passes it).
void FillSurfaceRect(Surface& s, const RECT& r, COLORREF color);

// Copies `src_rect` of `src` into `dst_rect` of `dst`, scaling when the sizes differ (bilinear, packed
// pixels to packed pixels; 1:1 copies are plain row copies). Rectangles are clipped to their surfaces
// first, with the scale kept. False when nothing could be copied.
bool StretchCopy(Surface& dst, const RECT& dst_rect, const Surface& src, const RECT& src_rect);
// As StretchCopy, but only the part of the destination inside `clip` is computed and written.
bool StretchCopyClipped(Surface& dst, const RECT& dst_rect, const RECT& clip, const Surface& src, const RECT& src_rect);

}  // namespace ui
