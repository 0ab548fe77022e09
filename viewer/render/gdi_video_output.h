#pragma once
// The GDI road to the screen: decoded BGRA frames are copied into the video bitmap (a DIB section
// selected into a memory DC) and the display window's paint stretches it into the window by the view
// flags. The bitmap's pixels are touched only under the video-bitmap lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/event.h"
#include "platform/ui/gdi.h"
#include "viewer/render/bgra_row_source.h"
#include "viewer/render/view_scale.h"

namespace viewer {

// What the paint shows besides the picture.
struct PaintStatus {
  bool reconnecting = false;  // the hardware renderer is being re-created: the bitmap stands in, scaled
  bool banner = false;        // the consent banner covers the view
  bool connected = true;      // false: the status message instead of video
  std::string_view status;
  int frame_width = 0;        // of the last frame sizing, for the lower status band
  bool detailed_log = false;  // the session's debug logging: a line per paint of the video
};

// The part of a client area, over which the whole picture (width x height) is stretched, that
// `changed` pixels of the picture reach; empty for no change.
ui::RECT StretchedChangeArea(const ui::RECT& changed, int width, int height, int client_width, int client_height);

class GdiVideoOutput {
 public:
  static constexpr int64_t kBitmapLockTimeoutMs = 10000;

  explicit GdiVideoOutput(base::Clock* clock = nullptr);
  ~GdiVideoOutput();
  GdiVideoOutput(const GdiVideoOutput&) = delete;
  GdiVideoOutput& operator=(const GdiVideoOutput&) = delete;

  // (Re)creates the bitmap at the video size, filled black; false when the size is refused.
  bool CreateDIBForVideo(int width, int height);
  // Copies `bytes` (at most the bitmap's size) of packed BGRA rows, or with `row_bytes` > 0, one row
  // of that many bytes per bitmap row from rows `pitch` apart. Then invalidates `display` when
  // `redraw`. A lock that cannot be had in time drops the frame with a log line.
  void UpdateVideoBitmap(const uint8_t* bgra, size_t bytes, int pitch, bool redraw, ui::HWND display,
                         int row_bytes = 0);
  // The same for a picture given band by band: its rows go into the bitmap as they come, at most
  // the bitmap's width and height of them. A first band that cannot be had leaves the bitmap as it was.
  void UpdateVideoBitmap(BgraRowSource& source, bool redraw, ui::HWND display);
  // The paint of the display window: the bitmap into `client` by `view` (for fit the whole bitmap
  // onto the whole client area, 1:1 when the client is the picture and its margin rows; 1:1 from the
  // scroll position for original size). What the picture leaves of the client is painted black.
  // True when the picture was drawn (not the status text, the stand-in or nothing).
  bool DrawFrame(ui::HDC dc, const ui::RECT& client, const ViewFlags& view, int scroll_x, int scroll_y,
                 const PaintStatus& status = {});

  // The connection went: the bitmap and its drawing context are freed; the next connection's size
  // makes them again.
  void ReleaseDrawingSurface();
  // New remote size: the bitmap is rebuilt and the framebuffer size follows.
  void OnMonitorChanged(int width, int height);

  int video_width() const { return video_width_; }
  int video_height() const { return video_height_; }
  int framebuffer_width() const { return framebuffer_width_; }
  int framebuffer_height() const { return framebuffer_height_; }
  // A copy of the bitmap's pixels, taken under the lock (tests, screenshots).
  std::shared_ptr<ui::Surface> Snapshot();
  base::TimedRecursiveMutex& bitmap_lock() { return bitmap_lock_; }

 private:
  // One picture only: the paint stretches it under the lock, and only the part of the window the
  // paint was asked for, so the next frame's copy waits at most for that part.
  base::TimedRecursiveMutex bitmap_lock_;
  std::shared_ptr<ui::Surface> dib_;
  ui::HDC memory_dc_ = nullptr;
  // The last paint stretched the whole picture over this client area (best fit); under the bitmap
  // lock. A new picture then repaints only the part of the window its changes reach.
  bool stretched_whole_ = false;
  ui::RECT stretched_client_{};
  ui::RECT stretched_destination_{};  // the part of it the picture covers
  // The band source's picture_id() of the picture the bitmap holds whole, as it was given; 0 when the
  // bitmap holds anything else. Under the bitmap lock.
  uint64_t held_picture_ = 0;
  // Written by the thread that reads the host's monitor change, read by the window's thread.
  std::atomic<int> video_width_{0}, video_height_{0};
  std::atomic<int> framebuffer_width_{0}, framebuffer_height_{0};
};

}  // namespace viewer
