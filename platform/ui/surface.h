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
  // A picture in a shared-memory segment that the window system can read in place (no copy on
  // present); null when no segment can be had. The segment goes away with the last user.
  static std::shared_ptr<Surface> CreateShared(int width, int height);
  // Gives a shared picture a new size inside the segment it already has, so that neither new pages'
  // first touch nor a new attachment by the display is paid again. The old picture keeps its top-left
  // corner, cropped or padded with transparent black. False, unchanged, when the size does not fit the
  // segment or the picture is not shared.
  bool ReshapeShared(int width, int height);
  // Whether a shared picture of `width` x `height` fits this picture's segment.
  bool SharedFits(int width, int height) const;
  // Writes every page of a shared picture no one else uses yet (with the zeros it reads as), so later
  // drawing on it pays no first touch.
  void TouchShared();
  // Copies own their pixels; moves take them along.
  Surface(const Surface& other);
  Surface& operator=(const Surface& other);
  Surface(Surface&& other) noexcept;
  Surface& operator=(Surface&& other) noexcept;
  ~Surface();
  // Resizes, keeping nothing; false (and empty) when a side is out of range. A shared picture
  // becomes an ordinary one.
  bool Resize(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return width_ * 4; }
  uint8_t* bits() { return data_; }
  const uint8_t* bits() const { return data_; }
  uint8_t* Row(int y) { return data_ + static_cast<size_t>(y) * stride(); }
  const uint8_t* Row(int y) const { return data_ + static_cast<size_t>(y) * stride(); }
  // The System V shared-memory id of a shared picture, else -1.
  int shared_memory_id() const { return shm_id_; }
  uint32_t Pixel(int x, int y) const;  // 0xAARRGGBB as stored
  bool empty() const { return width_ == 0 || height_ == 0; }
  RECT Bounds() const { return RECT{0, 0, width_, height_}; }

 private:
  void ReleaseShared();

  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
  uint8_t* data_ = nullptr;  // pixels_.data(), or the attached segment
  int shm_id_ = -1;
  size_t shm_bytes_ = 0;  // the segment's size, which a reshape may not exceed
};

// Clips `r` to the surface; the result may be empty.
RECT ClipToSurface(const Surface& s, const RECT& r);
RECT IntersectRects(const RECT& a, const RECT& b);
RECT UnionRects(const RECT& a, const RECT& b);  // an empty side is ignored
// Adds `add` to a short list of rectangles covering what must be painted again. Rectangles that
// overlap, touch or lie so near that their box is little more than both are merged into that box;
// changes far apart (a clock in one corner, a caret in another) stay apart, so that only they are
// drawn and shown, not the box around both. Past `kMaxUpdateRects` the new one joins the one whose
// box grows least.
inline constexpr size_t kMaxUpdateRects = 8;
void AddUpdateRect(std::vector<RECT>& rects, const RECT& add);

// Fills with an opaque colour (COLORREF, as the drawing code passes it).
void FillSurfaceRect(Surface& s, const RECT& r, COLORREF color);

// Copies `src_rect` of `src` into `dst_rect` of `dst`, scaling when the sizes differ (bilinear, packed
// pixels to packed pixels; 1:1 copies are plain row copies). Rectangles are clipped to their surfaces
// first, with the scale kept. False when nothing could be copied.
bool StretchCopy(Surface& dst, const RECT& dst_rect, const Surface& src, const RECT& src_rect);
// As StretchCopy, but only the part of the destination inside `clip` is computed and written.
bool StretchCopyClipped(Surface& dst, const RECT& dst_rect, const RECT& clip, const Surface& src, const RECT& src_rect);

}  // namespace ui
