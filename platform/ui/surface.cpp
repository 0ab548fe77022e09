#include "platform/ui/surface.h"

#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/logger.h"
#include "platform/memory/large_pages.h"
#include "platform/memory/shared_segment.h"
#include "platform/ui/bilinear_scaler.h"

namespace ui {

namespace {

// Storage for `bytes` of pixels that the caller writes next: a new block is advised large pages first.
void MakeRoom(std::vector<uint8_t>& pixels, size_t bytes) {
  if (pixels.capacity() >= bytes) return;
  std::vector<uint8_t>().swap(pixels);
  pixels.reserve(bytes);
  platform::memory::AdviseLargePages(pixels.data(), bytes);
}

}  // namespace

Surface::Surface(int width, int height) { Resize(width, height); }

std::shared_ptr<Surface> Surface::CreateShared(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* at = platform::memory::AttachSharedSegment(id);
  // Marked for removal at once: the segment lives while this process or the display has it attached,
  // and never outlives both, even after a crash.
  shmctl(id, IPC_RMID, nullptr);
  if (!at) return nullptr;
  auto s = std::make_shared<Surface>();
  s->width_ = width;
  s->height_ = height;
  s->data_ = static_cast<uint8_t*>(at);
  s->shm_id_ = id;
  s->shm_bytes_ = bytes;
  // A new segment reads as zeros already; writing them here would fault in every page of it, and a
  // window whose children cover it never touches most of them.
  return s;
}

bool Surface::ReshapeShared(int width, int height) {
  if (shm_id_ < 0 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  if (static_cast<size_t>(width) * height * 4 > shm_bytes_) return false;
  if (width == width_ && height == height_) return true;
  // The old picture stays at its place, cropped or padded with black, moved row by row in place: a copy
  // or a stretch would need a second picture's worth of new pages, which is what a reshape saves.
  const size_t old_stride = static_cast<size_t>(width_) * 4, new_stride = static_cast<size_t>(width) * 4;
  const size_t keep = std::min(old_stride, new_stride);
  const int rows = std::min(height_, height);
  // Longer rows move away from the start, so the last row goes first; shorter ones the other way.
  for (int i = 0; i < rows && new_stride != old_stride; ++i) {
    const int y = new_stride > old_stride ? rows - 1 - i : i;
    uint8_t* to = data_ + y * new_stride;
    std::memmove(to, data_ + y * old_stride, keep);
    if (new_stride > keep) std::memset(to + keep, 0, new_stride - keep);
  }
  if (height > rows) std::memset(data_ + rows * new_stride, 0, (height - rows) * new_stride);
  width_ = width;
  height_ = height;
  return true;
}

bool Surface::SharedFits(int width, int height) const {
  return shm_id_ >= 0 && width > 0 && height > 0 && static_cast<size_t>(width) * height * 4 <= shm_bytes_;
}

void Surface::TouchShared() {
  if (shm_id_ < 0) return;
  const size_t page = static_cast<size_t>(std::max(4096L, sysconf(_SC_PAGESIZE)));
  for (size_t at = 0; at < shm_bytes_; at += page) data_[at] = 0;
}

Surface::Surface(const Surface& other) : width_(other.width_), height_(other.height_) {
  MakeRoom(pixels_, static_cast<size_t>(other.width_) * other.height_ * 4);
  pixels_.assign(other.data_, other.data_ + static_cast<size_t>(other.width_) * other.height_ * 4);
  data_ = pixels_.data();
}

Surface& Surface::operator=(const Surface& other) {
  if (this == &other) return *this;
  ReleaseShared();
  width_ = other.width_;
  height_ = other.height_;
  MakeRoom(pixels_, static_cast<size_t>(other.width_) * other.height_ * 4);
  pixels_.assign(other.data_, other.data_ + static_cast<size_t>(other.width_) * other.height_ * 4);
  data_ = pixels_.data();
  return *this;
}

Surface::Surface(Surface&& other) noexcept
    : width_(other.width_), height_(other.height_), pixels_(std::move(other.pixels_)), data_(other.data_),
      shm_id_(other.shm_id_), shm_bytes_(other.shm_bytes_) {
  if (shm_id_ < 0) data_ = pixels_.data();
  other.width_ = other.height_ = 0;
  other.pixels_.clear();
  other.data_ = other.pixels_.data();
  other.shm_id_ = -1;
  other.shm_bytes_ = 0;
}

Surface& Surface::operator=(Surface&& other) noexcept {
  if (this == &other) return *this;
  ReleaseShared();
  width_ = other.width_;
  height_ = other.height_;
  pixels_ = std::move(other.pixels_);
  shm_id_ = other.shm_id_;
  shm_bytes_ = other.shm_bytes_;
  data_ = shm_id_ < 0 ? pixels_.data() : other.data_;
  other.width_ = other.height_ = 0;
  other.pixels_.clear();
  other.data_ = other.pixels_.data();
  other.shm_id_ = -1;
  other.shm_bytes_ = 0;
  return *this;
}

Surface::~Surface() { ReleaseShared(); }

void Surface::ReleaseShared() {
  if (shm_id_ < 0) return;
  shmdt(data_);
  shm_id_ = -1;
  shm_bytes_ = 0;
  data_ = pixels_.data();
}

bool Surface::Resize(int width, int height) {
  ReleaseShared();
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
    WriteLog(1, "Surface: refused size %dx%d", width, height);
    width_ = height_ = 0;
    pixels_.clear();
    data_ = pixels_.data();
    return false;
  }
  width_ = width;
  height_ = height;
  MakeRoom(pixels_, static_cast<size_t>(width) * height * 4);
  pixels_.assign(static_cast<size_t>(width) * height * 4, 0);
  data_ = pixels_.data();
  return true;
}

uint32_t Surface::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  uint32_t v;
  std::memcpy(&v, Row(y) + x * 4, 4);
  return v;
}

RECT IntersectRects(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.Empty()) return RECT{};
  return r;
}

RECT UnionRects(const RECT& a, const RECT& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

namespace {
int64_t Area(const RECT& r) { return r.Empty() ? 0 : int64_t{r.Width()} * r.Height(); }
}  // namespace

void AddUpdateRect(std::vector<RECT>& rects, const RECT& add) {
  if (add.Empty()) return;
  RECT merged = add;
  // Another rectangle costs one more scaling set-up and one more put of the picture: worth it only
  // when their box would hold at least as much again as both.
  auto worth_merging = [](const RECT& a, const RECT& b) { return Area(UnionRects(a, b)) <= 2 * (Area(a) + Area(b)); };
  for (size_t i = 0; i < rects.size();) {
    if (worth_merging(rects[i], merged)) {
      merged = UnionRects(merged, rects[i]);
      rects.erase(rects.begin() + static_cast<ptrdiff_t>(i));
      i = 0;  // the larger box may now take one passed over
    } else {
      ++i;
    }
  }
  if (rects.size() < kMaxUpdateRects) {
    rects.push_back(merged);
    return;
  }
  size_t best = 0;
  int64_t growth = INT64_MAX;
  for (size_t i = 0; i < rects.size(); ++i) {
    const int64_t g = Area(UnionRects(rects[i], merged)) - Area(rects[i]);
    if (g < growth) growth = g, best = i;
  }
  merged = UnionRects(rects[best], merged);
  rects.erase(rects.begin() + static_cast<ptrdiff_t>(best));
  AddUpdateRect(rects, merged);
}

RECT ClipToSurface(const Surface& s, const RECT& r) { return IntersectRects(r, s.Bounds()); }

void FillSurfaceRect(Surface& s, const RECT& r, COLORREF color) {
  const RECT c = ClipToSurface(s, r);
  if (c.Empty()) return;
  const uint32_t px = 0xFF000000u | (static_cast<uint32_t>(GetRValue(color)) << 16) |
                      (static_cast<uint32_t>(GetGValue(color)) << 8) | GetBValue(color);
  for (int y = c.top; y < c.bottom; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(s.Row(y)) + c.left;
    std::fill(row, row + c.Width(), px);
  }
}

namespace {

// Clips a source/destination pair so both lie inside their surfaces, keeping the mapping between
// them. Works in doubles because the two rectangles may have different scales.
bool ClipPair(const Surface& dst, RECT& d, const Surface& src, RECT& s) {
  if (d.Empty() || s.Empty()) return false;
  const double sx = static_cast<double>(s.Width()) / d.Width();
  const double sy = static_cast<double>(s.Height()) / d.Height();
  RECT dc = ClipToSurface(dst, d);
  if (dc.Empty()) return false;
  // Source rectangle that the clipped destination maps to.
  double sl = s.left + (dc.left - d.left) * sx, st = s.top + (dc.top - d.top) * sy;
  double sr = s.left + (dc.right - d.left) * sx, sb = s.top + (dc.bottom - d.top) * sy;
  // Then clip the source and map back.
  const double cl = std::max(sl, 0.0), ct = std::max(st, 0.0);
  const double cr = std::min(sr, static_cast<double>(src.width())), cb = std::min(sb, static_cast<double>(src.height()));
  if (cr <= cl || cb <= ct) return false;
  d = RECT{dc.left + static_cast<int>((cl - sl) / sx + 0.5), dc.top + static_cast<int>((ct - st) / sy + 0.5),
           dc.right - static_cast<int>((sr - cr) / sx + 0.5), dc.bottom - static_cast<int>((sb - cb) / sy + 0.5)};
  s = RECT{static_cast<int>(cl + 0.5), static_cast<int>(ct + 0.5), static_cast<int>(cr + 0.5), static_cast<int>(cb + 0.5)};
  return !d.Empty() && !s.Empty();
}

// A picture path scales every frame at the same sizes: each thread keeps its scaler and row buffers.
BilinearScaler& Scaler() {
  thread_local BilinearScaler scaler;
  return scaler;
}

}  // namespace

bool StretchCopy(Surface& dst, const RECT& dst_rect, const Surface& src, const RECT& src_rect) {
  RECT d = dst_rect, s = src_rect;
  if (!ClipPair(dst, d, src, s)) return false;
  if (d.Width() == s.Width() && d.Height() == s.Height()) {
    for (int y = 0; y < d.Height(); ++y) {
      std::memmove(dst.Row(d.top + y) + d.left * 4, src.Row(s.top + y) + s.left * 4, static_cast<size_t>(d.Width()) * 4);
    }
    return true;
  }
  return Scaler().Scale(dst, d, d, src, s);
}

bool StretchCopyClipped(Surface& dst, const RECT& dst_rect, const RECT& clip, const Surface& src, const RECT& src_rect) {
  RECT d = dst_rect, s = src_rect;
  if (!ClipPair(dst, d, src, s)) return false;
  const RECT visible = IntersectRects(d, clip);
  if (visible.Empty()) return false;
  if (d.Width() == s.Width() && d.Height() == s.Height()) {
    const int dx = s.left - d.left, dy = s.top - d.top;
    for (int y = visible.top; y < visible.bottom; ++y) {
      std::memmove(dst.Row(y) + visible.left * 4, src.Row(y + dy) + (visible.left + dx) * 4,
                   static_cast<size_t>(visible.Width()) * 4);
    }
    return true;
  }
  return Scaler().Scale(dst, d, visible, src, s);
}

}  // namespace ui
