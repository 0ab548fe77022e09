#include "viewer/render/gdi_video_output.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/logger.h"
#include "platform/ui/ui.h"
#include "viewer/render/status_text.h"
#include "viewer/session/viewer_stage_times.h"

namespace viewer {

GdiVideoOutput::GdiVideoOutput(base::Clock* clock) : bitmap_lock_(clock) {}

GdiVideoOutput::~GdiVideoOutput() {
  if (memory_dc_) ui::DeleteDC(memory_dc_);
  if (shown_dc_) ui::DeleteDC(shown_dc_);
}

ui::Surface& GdiVideoOutput::ShownLocked() {
  if (dib_fresh_) {
    std::swap(*dib_, *shown_);
    dib_fresh_ = false;
  }
  return *shown_;
}

bool GdiVideoOutput::CreateDIBForVideo(int width, int height) {
  base::WriteLog(1, "STRETCHBLT : Created CreateDIBForVideo  width=%d    height=%d.", width, height);
  if (!bitmap_lock_.TryLockFor(kBitmapLockTimeoutMs)) {
    base::WriteLog(1, "STRETCHBLT : Video bitmap lock not acquired in %lld ms, bitmap not rebuilt.",
                   static_cast<long long>(kBitmapLockTimeoutMs));
    return false;
  }
  std::lock_guard lock(bitmap_lock_, std::adopt_lock);
  if (memory_dc_) ui::DeleteDC(memory_dc_);
  if (shown_dc_) ui::DeleteDC(shown_dc_);
  memory_dc_ = shown_dc_ = nullptr;
  dib_.reset();
  shown_.reset();
  dib_fresh_ = false;
  auto surface = std::make_shared<ui::Surface>();
  if (!surface->Resize(width, height)) {
    base::WriteLog(1, "STRETCHBLT : Created DIBSection Failed.");
    return false;
  }
  base::WriteLog(1, "STRETCHBLT : Created DIBSection Successfull.");
  std::fill(surface->bits(), surface->bits() + static_cast<size_t>(surface->stride()) * height, uint8_t{0});
  for (int y = 0; y < height; ++y) {
    uint8_t* row = surface->Row(y);
    for (int x = 0; x < width; ++x) row[x * 4 + 3] = 0xFF;  // opaque black
  }
  shown_ = std::make_shared<ui::Surface>(*surface);
  memory_dc_ = ui::CreateSurfaceDC(surface);
  shown_dc_ = ui::CreateSurfaceDC(shown_);
  base::WriteLog(1, memory_dc_ ? "STRETCHBLT : Created CompatibleDC Successfull."
                               : "STRETCHBLT : Created CompatibleDC Failed.");
  dib_ = std::move(surface);
  return memory_dc_ != nullptr && shown_dc_ != nullptr;
}

void GdiVideoOutput::UpdateVideoBitmap(const uint8_t* bgra, size_t bytes, int pitch, bool redraw, ui::HWND display,
                                       int row_bytes) {
  if (!bitmap_lock_.TryLockFor(kBitmapLockTimeoutMs)) {
    // The lock was not had: nothing may touch the pixels.
    base::WriteLog(1, "STRETCHBLT : Video bitmap lock not acquired in %lld ms, frame skipped.",
                   static_cast<long long>(kBitmapLockTimeoutMs));
    return;
  }
  {
    std::lock_guard lock(bitmap_lock_, std::adopt_lock);
    if (dib_ && bgra) {
      const size_t capacity = static_cast<size_t>(dib_->stride()) * dib_->height();
      // A padded source pitch is copied row by row: one block copy would shear the picture.
      if (row_bytes <= 0 && pitch > 0 && pitch != dib_->stride()) row_bytes = std::min(pitch, dib_->stride());
      const bool by_rows = row_bytes > 0 && pitch > 0;
      const size_t copy = by_rows ? std::min<size_t>(row_bytes, dib_->stride()) : 0;
      const size_t rows = by_rows ? std::min<size_t>(bytes / pitch, dib_->height()) : 0;
      const bool whole = by_rows ? copy == static_cast<size_t>(dib_->stride()) && rows == static_cast<size_t>(dib_->height())
                                 : bytes >= capacity;
      // After a paint took the last picture the bitmap holds an older one; a frame that covers only
      // part of it goes over the last picture.
      if (!whole && !dib_fresh_) *dib_ = *shown_;
      if (by_rows) {
        for (size_t y = 0; y < rows; ++y) std::memcpy(dib_->Row(static_cast<int>(y)), bgra + y * pitch, copy);
      } else {
        std::memcpy(dib_->bits(), bgra, std::min(bytes, capacity));
      }
      dib_fresh_ = true;
    }
  }
  if (redraw && display) ui::InvalidateRect(display, nullptr, false);
}

void GdiVideoOutput::DrawFrame(ui::HDC dc, const ui::RECT& client, const ViewFlags& view, int scroll_x,
                               int scroll_y, const PaintStatus& status) {
  constexpr ui::COLORREF kStatusBand = 0xFFFFF5;
  // While the renderer is re-created the bitmap stands in for it, unless the banner covers the view.
  const bool stand_in = status.reconnecting && !status.banner;
  if (!stand_in && !status.connected) {
    ui::FillRect(dc, ui::RECT{0, 0, 1024, 100}, kStatusBand);
    DrawCenteredMessage(dc, status.status);
    ui::FillRect(dc, ui::RECT{0, 468, status.frame_width, 568}, kStatusBand);
    return;
  }
  if (!bitmap_lock_.TryLockFor(kBitmapLockTimeoutMs)) {
    base::WriteLog(1, "STRETCHBLT : Video bitmap lock not acquired in %lld ms, paint skipped.",
                   static_cast<long long>(kBitmapLockTimeoutMs));
    return;
  }
  std::unique_lock lock(bitmap_lock_, std::adopt_lock);
  if (!dib_ || !shown_dc_) return;
  ShownLocked();
  // Only the display window's thread paints, and only a paint swaps: the picture stays put without
  // the lock. A bitmap rebuilt meanwhile leaves these two alive (or the stretch fails on the old DC).
  const std::shared_ptr<const ui::Surface> shown = shown_;
  const ui::HDC shown_dc = shown_dc_;
  lock.unlock();
  if (stand_in) {
    // By the scale pair, 1:1 for original size.
    const int n = view.original_size ? 1 : view.scale_numerator, d = view.original_size ? 1 : view.scale_denominator;
    const SourceRect s = PaintSource(client, scroll_x, scroll_y, n, d, false, video_width_);
    ui::StretchBlt(dc, client.left, client.top, client.right - client.left, client.bottom - client.top, shown_dc,
                   s.x, s.y, s.width, s.height);
    return;
  }
  ViewerStageTimes* const stage_times = ViewerStageTimes::Active();
  const int64_t paint_start_us = stage_times ? ViewerStageTimes::NowUs() : 0;
  if (view.original_size) {
    const SourceRect s = PaintSource(client, scroll_x, scroll_y, 1, 1, true, video_width_);
    ui::StretchBlt(dc, client.left, client.top, client.right - client.left, client.bottom - client.top, shown_dc,
                   s.x, s.y, s.width, s.height);
  } else {
    ui::StretchBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, shown_dc, 0, 0, shown->width(),
                   shown->height());
  }
  if (stage_times) {
    const int64_t end_us = ViewerStageTimes::NowUs();
    stage_times->OnPainted(end_us - paint_start_us, end_us);
  }
}

void GdiVideoOutput::OnMonitorChanged(int width, int height) {
  base::WriteLog(1, "STRETCHBLT : Previous resolution : Width : %d and Height : %d New resolution : Width : %d and Height : %d",
                 video_width_, video_height_, width, height);
  video_width_ = width;
  video_height_ = height;
  framebuffer_width_ = static_cast<uint16_t>(FramebufferWidth(width));
  framebuffer_height_ = static_cast<uint16_t>(height);
  CreateDIBForVideo(width, height);
  base::WriteLog(1, "STRETCHBLT : Initalized, ScreenWidth : %d, ScreenHeight : %d, RemoteWidth : %d, RemoteHeight : %d",
                 video_width_, video_height_, width, height);
}

std::shared_ptr<ui::Surface> GdiVideoOutput::Snapshot() {
  std::lock_guard lock(bitmap_lock_);
  if (!dib_) return nullptr;
  return std::make_shared<ui::Surface>(dib_fresh_ ? *dib_ : *shown_);
}

}  // namespace viewer
