#include "viewer/render/gdi_video_output.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/logger.h"
#include "platform/ui/ui.h"
#include "viewer/render/status_text.h"
#include "viewer/ports/viewer_stage_times.h"

namespace viewer {

namespace {

// Columns are compared in runs of this many bytes (64 pixels) to find the changed span of a row.
constexpr size_t kRunBytes = 256;

// What changed in a picture, as a few boxes of rows added top to bottom: a row far below the last box
// starts one of its own, so that changes far apart (a clock at the top, a caret further down) are
// painted apart rather than with everything between them.
class ChangedBoxes {
 public:
  void AddRow(int y, int x0, int x1) {
    if (boxes_.empty() || (y - boxes_.back().bottom > kApartRows && boxes_.size() < kMaxBoxes)) {
      boxes_.push_back({x0, y, x1, y + 1});
      return;
    }
    ui::RECT& b = boxes_.back();
    b.left = std::min(b.left, x0);
    b.right = std::max(b.right, x1);
    b.bottom = y + 1;
  }
  // True when row `y` would join a box that already spans `width` pixels.
  bool RowJoinsWholeWidth(int y, int width) const {
    if (boxes_.empty()) return false;
    const ui::RECT& b = boxes_.back();
    return b.left == 0 && b.right >= width && (y - b.bottom <= kApartRows || boxes_.size() >= kMaxBoxes);
  }
  const std::vector<ui::RECT>& boxes() const { return boxes_; }

 private:
  static constexpr int kApartRows = 32;
  static constexpr size_t kMaxBoxes = 8;
  std::vector<ui::RECT> boxes_;
};

// Writes `src` over the bitmap's `row` and widens the changed boxes by the span where they differed.
// The span is searched from both ends inwards, and not at all once the box spans the whole row: on a
// picture that changes everywhere most rows cost one short comparison. A row that did not change is
// not written again.
void CopyRowNoting(uint8_t* row, const uint8_t* src, size_t bytes, int y, ChangedBoxes& box) {
  if (row == src || std::memcmp(row, src, bytes) == 0) return;
  const int whole = static_cast<int>((bytes + 3) / 4);
  if (box.RowJoinsWholeWidth(y, whole)) {
    box.AddRow(y, 0, whole);
  } else {
    size_t first = 0;
    while (first < bytes && std::memcmp(row + first, src + first, std::min(kRunBytes, bytes - first)) == 0)
      first += kRunBytes;
    // The runs keep their places from the row's start, as a scan from the left would cut them.
    size_t last = (bytes + kRunBytes - 1) / kRunBytes * kRunBytes;
    while (last > first + kRunBytes) {
      const size_t at = last - kRunBytes;
      if (std::memcmp(row + at, src + at, std::min(kRunBytes, bytes - at)) != 0) break;
      last = at;
    }
    last = std::min(last, bytes);
    box.AddRow(y, static_cast<int>(first / 4), static_cast<int>((last + 3) / 4));
  }
  std::memcpy(row, src, bytes);
}

// The whole window, or with `partial` only `areas` of it: a picture the same as the last needs no paint.
void InvalidateAfterFrame(ui::HWND display, bool partial, const std::vector<ui::RECT>& areas) {
  if (!partial) {
    ui::InvalidateRect(display, nullptr, false);
    return;
  }
  for (const ui::RECT& area : areas)
    if (area.right > area.left && area.bottom > area.top) ui::InvalidateRect(display, &area, false);
}

// The window areas a paint must cover for the picture's changed boxes.
std::vector<ui::RECT> StretchedChangeAreas(const ChangedBoxes& changed, int width, int height, const ui::RECT& client) {
  std::vector<ui::RECT> areas;
  for (const ui::RECT& box : changed.boxes())
    areas.push_back(StretchedChangeArea(box, width, height, client.right - client.left, client.bottom - client.top));
  return areas;
}

}  // namespace

ui::RECT StretchedChangeArea(const ui::RECT& changed, int width, int height, int client_width, int client_height) {
  if (changed.Empty() || width <= 0 || height <= 0) return {};
  const int64_t cw = client_width, ch = client_height, w = width, h = height;
  // A bilinear output pixel reads the two source pixels around it: one source pixel more on each
  // side, and one output pixel more for the rounding.
  return {static_cast<int>(std::max<int64_t>(0, (changed.left - 1) * cw / w - 1)),
          static_cast<int>(std::max<int64_t>(0, (changed.top - 1) * ch / h - 1)),
          static_cast<int>(std::min<int64_t>(cw, ((changed.right + 1) * cw + w - 1) / w + 1)),
          static_cast<int>(std::min<int64_t>(ch, ((changed.bottom + 1) * ch + h - 1) / h + 1))};
}

GdiVideoOutput::GdiVideoOutput(base::Clock* clock) : bitmap_lock_(clock) {}

GdiVideoOutput::~GdiVideoOutput() {
  if (memory_dc_) ui::DeleteDC(memory_dc_);
}

bool GdiVideoOutput::CreateDIBForVideo(int width, int height) {
  base::WriteLog(1, "STRETCHBLT : Created CreateDIBForVideo  width=%d    height=%d.", width, height);
  if (!bitmap_lock_.TryLockFor(kBitmapLockTimeoutMs)) {
    base::WriteLog(1, "STRETCHBLT : Video bitmap lock not acquired in %lld ms, bitmap not rebuilt.",
                   static_cast<long long>(kBitmapLockTimeoutMs));
    return false;
  }
  std::lock_guard lock(bitmap_lock_, std::adopt_lock);
  held_picture_ = 0;
  if (memory_dc_) ui::DeleteDC(memory_dc_);
  memory_dc_ = nullptr;
  // The size is announced again at the start of every session: the same size keeps the pixels and
  // only blackens them. No new 8 MB (and its page faults) on the way to the first picture.
  std::shared_ptr<ui::Surface> surface;
  if (dib_ && dib_.use_count() == 1 && dib_->width() == width && dib_->height() == height) {
    surface = std::move(dib_);
  } else {
    // The old picture goes before the new one is made: never two at once.
    dib_.reset();
    surface = std::make_shared<ui::Surface>();
    if (!surface->Resize(width, height)) {
      base::WriteLog(1, "STRETCHBLT : Created DIBSection Failed.");
      return false;
    }
  }
  base::WriteLog(1, "STRETCHBLT : Created DIBSection Successfull.");
  constexpr uint32_t kOpaqueBlack = 0xFF000000u;  // B, G, R 0 and alpha 255 as a little-endian word
  if (height > 0) {
    uint8_t* first = surface->Row(0);
    for (int x = 0; x < width; ++x) std::memcpy(first + x * 4, &kOpaqueBlack, 4);
    for (int y = 1; y < height; ++y) std::memcpy(surface->Row(y), first, static_cast<size_t>(surface->stride()));
  }
  memory_dc_ = ui::CreateSurfaceDC(surface);
  base::WriteLog(1, memory_dc_ ? "STRETCHBLT : Created CompatibleDC Successfull."
                               : "STRETCHBLT : Created CompatibleDC Failed.");
  dib_ = std::move(surface);
  return memory_dc_ != nullptr;
}

void GdiVideoOutput::UpdateVideoBitmap(const uint8_t* bgra, size_t bytes, int pitch, bool redraw, ui::HWND display,
                                       int row_bytes) {
  if (!bitmap_lock_.TryLockFor(kBitmapLockTimeoutMs)) {
    // The lock was not had: nothing may touch the pixels.
    base::WriteLog(1, "STRETCHBLT : Video bitmap lock not acquired in %lld ms, frame skipped.",
                   static_cast<long long>(kBitmapLockTimeoutMs));
    return;
  }
  ChangedBoxes changed;
  bool partial = false;
  std::vector<ui::RECT> areas;
  {
    std::lock_guard lock(bitmap_lock_, std::adopt_lock);
    held_picture_ = 0;
    if (dib_ && bgra) {
      const size_t capacity = static_cast<size_t>(dib_->stride()) * dib_->height();
      // A padded source pitch is copied row by row: one block copy would shear the picture.
      if (row_bytes <= 0 && pitch > 0 && pitch != dib_->stride()) row_bytes = std::min(pitch, dib_->stride());
      const bool by_rows = row_bytes > 0 && pitch > 0;
      const size_t copy = by_rows ? std::min<size_t>(row_bytes, dib_->stride()) : 0;
      const size_t rows = by_rows ? std::min<size_t>(bytes / pitch, dib_->height()) : 0;
      const bool whole = by_rows ? copy == static_cast<size_t>(dib_->stride()) && rows == static_cast<size_t>(dib_->height())
                                 : bytes >= capacity;
      // Each row is compared with the last picture where it lies, then written over it.
      const bool compare = whole && redraw && display && stretched_whole_;
      if (compare) {
        // A block of the bitmap's own layout is read as rows of its stride.
        const size_t src_pitch = by_rows ? static_cast<size_t>(pitch) : static_cast<size_t>(dib_->stride());
        const size_t row_copy = by_rows ? copy : static_cast<size_t>(dib_->stride());
        for (int y = 0; y < dib_->height(); ++y)
          CopyRowNoting(dib_->Row(y), bgra + static_cast<size_t>(y) * src_pitch, row_copy, y, changed);
      } else if (by_rows) {
        for (size_t y = 0; y < rows; ++y) std::memcpy(dib_->Row(static_cast<int>(y)), bgra + y * pitch, copy);
      } else {
        std::memcpy(dib_->bits(), bgra, std::min(bytes, capacity));
      }
      if (compare) {
        ui::RECT client{};
        if (ui::GetClientRect(display, &client) && client == stretched_client_ && dib_->width() > 0 && dib_->height() > 0) {
          partial = true;
          areas = StretchedChangeAreas(changed, dib_->width(), dib_->height(), stretched_destination_);
        }
      }
    }
  }
  if (!redraw || !display) return;
  InvalidateAfterFrame(display, partial, areas);
}

void GdiVideoOutput::UpdateVideoBitmap(BgraRowSource& source, bool redraw, ui::HWND display) {
  if (!bitmap_lock_.TryLockFor(kBitmapLockTimeoutMs)) {
    base::WriteLog(1, "STRETCHBLT : Video bitmap lock not acquired in %lld ms, frame skipped.",
                   static_cast<long long>(kBitmapLockTimeoutMs));
    return;
  }
  ChangedBoxes changed;
  bool wrote = false, partial = false;
  std::vector<ui::RECT> areas;
  {
    std::lock_guard lock(bitmap_lock_, std::adopt_lock);
    // Bands the source knows to be as in the picture the bitmap holds are neither converted nor copied.
    const uint64_t held = held_picture_;
    held_picture_ = 0;
    const int band = std::max(1, source.band_rows());
    if (dib_ && !dib_->empty() && source.width() > 0 && source.height() > 0) {
      const size_t copy = std::min<size_t>(static_cast<size_t>(source.width()) * 4, dib_->stride());
      const int rows = std::min(source.height(), dib_->height());
      const bool whole = copy == static_cast<size_t>(dib_->stride()) && rows == dib_->height();
      auto same = [&](int top, int n) { return whole && held != 0 && source.RowsSameAs(held, top, n); };
      int pitch = 0;
      const int first_rows = std::min(band, rows);
      const bool first_same = same(0, first_rows);
      const uint8_t* first_band = first_same ? nullptr : source.Rows(0, first_rows, &pitch);
      if (first_same || first_band) {
        bool compare = whole && redraw && display && stretched_whole_;
        bool complete = true;
        const int whole_px = static_cast<int>(copy / 4);
        // Bands the source does not call the same have then surely changed.
        const bool told_apart = whole && held != 0 && source.ComparesWith(held);
        for (int top = 0; top < rows; top += band) {
          const int n = std::min(band, rows - top);
          if (top == 0 ? first_same : same(top, n)) continue;
          // A changed band that would only widen a box of whole rows (a picture changing everywhere)
          // needs no comparison of its own: the source writes it straight into the bitmap, and no band
          // is copied. The box then takes the band's rows below its last change too.
          if (top > 0 && whole && (!compare || (told_apart && changed.RowJoinsWholeWidth(top, whole_px))) &&
              source.RowsInto(top, n, dib_->Row(top), dib_->stride())) {
            if (compare)
              for (int r = 0; r < n; ++r) changed.AddRow(top + r, 0, whole_px);
            continue;
          }
          const uint8_t* p = top == 0 ? first_band : source.Rows(top, n, &pitch);
          if (!p) {
            // The rows below keep the last picture; the whole window is repainted.
            compare = false;
            complete = false;
            break;
          }
          for (int r = 0; r < n; ++r) {
            const int y = top + r;
            const uint8_t* src = p + static_cast<size_t>(r) * static_cast<size_t>(pitch);
            if (compare) CopyRowNoting(dib_->Row(y), src, copy, y, changed);
            else std::memcpy(dib_->Row(y), src, copy);
          }
        }
        if (complete && whole) held_picture_ = source.picture_id();
        if (compare) {
          ui::RECT client{};
          if (ui::GetClientRect(display, &client) && client == stretched_client_) {
            partial = true;
            areas = StretchedChangeAreas(changed, dib_->width(), dib_->height(), stretched_destination_);
          }
        }
        wrote = true;
      }
    }
  }
  if (!wrote || !redraw || !display) return;
  InvalidateAfterFrame(display, partial, areas);
}

bool GdiVideoOutput::DrawFrame(ui::HDC dc, const ui::RECT& client, const ViewFlags& view, int scroll_x,
                               int scroll_y, const PaintStatus& status) {
  constexpr ui::COLORREF kStatusBand = 0xFFFFF5;
  // While the renderer is re-created the bitmap stands in for it, unless the banner covers the view.
  const bool stand_in = status.reconnecting && !status.banner;
  if (!stand_in && !status.connected) {
    ui::FillRect(dc, ui::RECT{0, 0, 1024, 100}, kStatusBand);
    DrawCenteredMessage(dc, status.status);
    ui::FillRect(dc, ui::RECT{0, 468, status.frame_width, 568}, kStatusBand);
    return false;
  }
  if (!bitmap_lock_.TryLockFor(kBitmapLockTimeoutMs)) {
    base::WriteLog(1, "STRETCHBLT : Video bitmap lock not acquired in %lld ms, paint skipped.",
                   static_cast<long long>(kBitmapLockTimeoutMs));
    return false;
  }
  // Held for the stretch: `dc` is clipped to the paint's rectangle, and only that part is scaled,
  // so a frame that changed a small area keeps the next frame's copy waiting only as long.
  std::lock_guard lock(bitmap_lock_, std::adopt_lock);
  stretched_whole_ = false;
  if (!dib_ || !memory_dc_) return false;
  const ui::RECT fit = FitDestination(client, dib_->width(), dib_->height());
  if (!stand_in && !view.original_size) {
    stretched_whole_ = true;
    stretched_client_ = client;
    stretched_destination_ = fit;
  }
  if (stand_in) {
    // By the scale pair, 1:1 for original size.
    const int n = view.original_size ? 1 : view.scale_numerator, d = view.original_size ? 1 : view.scale_denominator;
    const SourceRect s = PaintSource(client, scroll_x, scroll_y, n, d, false);
    ui::StretchBlt(dc, client.left, client.top, client.right - client.left, client.bottom - client.top, memory_dc_,
                   s.x, s.y, s.width, s.height);
    return false;
  }
  ViewerStageTimes* const stage_times = ViewerStageTimes::Active();
  const int64_t paint_start_us = stage_times ? ViewerStageTimes::NowUs() : 0;
  // Host pixels go to the window unscaled wherever the window has room for them; the rest is margin.
  ui::RECT picture = fit;
  if (view.original_size) {
    const OriginalCopy c = OriginalSizeCopy(client, scroll_x, scroll_y, dib_->width(), dib_->height());
    picture = c.destination;
    if (picture.right > picture.left)
      ui::BitBlt(dc, picture.left, picture.top, picture.right - picture.left, picture.bottom - picture.top, memory_dc_,
                 c.source_x, c.source_y);
    if (status.detailed_log) base::WriteLog(1, "STRETCHBLT : DrawFrame - OriginalViwe.");
  } else if (fit == client) {
    ui::StretchBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, memory_dc_, 0, 0, dib_->width(),
                   dib_->height());
  } else {
    ui::BitBlt(dc, fit.left, fit.top, fit.right - fit.left, fit.bottom - fit.top, memory_dc_, 0, 0);
  }
  if (!view.original_size && status.detailed_log) base::WriteLog(1, "STRETCHBLT : DrawFrame - BestFit.");
  if (picture != client) {
    constexpr ui::COLORREF kMargin = 0x000000;
    if (picture.right > picture.left && picture.bottom > picture.top) {
      ui::FillRect(dc, ui::RECT{picture.right, client.top, client.right, client.bottom}, kMargin);
      ui::FillRect(dc, ui::RECT{client.left, picture.bottom, picture.right, client.bottom}, kMargin);
    } else {
      ui::FillRect(dc, client, kMargin);
    }
  }
  if (stage_times) {
    const int64_t end_us = ViewerStageTimes::NowUs();
    stage_times->OnPainted(end_us - paint_start_us, end_us);
  }
  return true;
}

void GdiVideoOutput::OnMonitorChanged(int width, int height) {
  video_width_ = width;
  video_height_ = height;
  framebuffer_width_ = static_cast<uint16_t>(FramebufferWidth(width));
  framebuffer_height_ = static_cast<uint16_t>(height);
  CreateDIBForVideo(width, height);
  base::WriteLog(1, "STRETCHBLT : Initalized, ScreenWidth : %d, ScreenHeight : %d, RemoteWidth : %d, RemoteHeight : %d",
                 video_width_.load(), video_height_.load(), width, height);
}

void GdiVideoOutput::ReleaseDrawingSurface() {
  std::lock_guard lock(bitmap_lock_);
  held_picture_ = 0;
  stretched_whole_ = false;
  if (memory_dc_) ui::DeleteDC(memory_dc_);
  memory_dc_ = nullptr;
  dib_.reset();
}

std::shared_ptr<ui::Surface> GdiVideoOutput::Snapshot() {
  std::lock_guard lock(bitmap_lock_);
  if (!dib_) return nullptr;
  return std::make_shared<ui::Surface>(*dib_);
}

}  // namespace viewer
