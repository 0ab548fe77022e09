#pragma once
// Screen capture as the host's software path uses it: copy a rectangle of the screen into a BGRA
// frame, learn whether the screen changed since the last look, and read the cursor's image. One
// capture object belongs to one thread (the capture thread); it is not locked.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory/large_pages.h"

namespace platform {

struct CaptureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// 32-bit pixels, byte order B, G, R, A (A undefined), top-down rows of `stride` bytes.
struct BgraFrame {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<uint8_t> pixels;
  // Set: the pixels live in memory someone else keeps (a picture the X server writes into), and
  // `pixels` stays empty.
  uint8_t* external = nullptr;

  uint8_t* data() { return external ? external : pixels.data(); }
  const uint8_t* data() const { return external ? external : pixels.data(); }

  // Sizes the buffer for a w x h picture; keeps the allocation when the size is unchanged.
  void Resize(int w, int h) {
    external = nullptr;
    width = w;
    height = h;
    stride = w * 4;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(h);
    if (pixels.capacity() < bytes) {
      std::vector<uint8_t>().swap(pixels);
      pixels.reserve(bytes);
      platform::memory::AdviseLargePages(pixels.data(), bytes);
    }
    pixels.resize(bytes);
  }
};

// Why a grab failed. The first three are the kinds the product counts towards giving up on capture
// (access lost, out of memory, a stale handle); kOther is transient and not counted.
enum class CaptureResult { kOk, kAccessDenied, kOutOfMemory, kInvalidHandle, kOther };

struct CursorImage {
  int width = 0;
  int height = 0;
  int hot_x = 0;
  int hot_y = 0;
  int x = 0;  // pointer position on the screen
  int y = 0;
  uint32_t serial = 0;          // changes whenever the cursor's shape changes
  std::vector<uint32_t> argb;   // premultiplied ARGB, width x height
};

class IScreenCapture {
 public:
  virtual ~IScreenCapture() = default;
  // Size of the whole screen (the virtual screen that holds every monitor).
  virtual bool GetScreenSize(int& width, int& height) = 0;
  // Copies `rect` into `frame`, resizing it to the rectangle. The rectangle must lie on the screen.
  virtual CaptureResult Grab(const CaptureRect& rect, BgraFrame& frame) = 0;
  // True when the screen changed since the previous call (the first call reports true).
  virtual bool ConsumeChanged() = 0;
  virtual bool GetCursorImage(CursorImage& cursor) = 0;
};

// The X11 backend: XShm grabs of the root window, XDamage for changes, XFixes for the cursor. Opens
// its own connection to `display_name` (empty: $DISPLAY). Null when the display cannot be used.
std::unique_ptr<IScreenCapture> CreateX11ScreenCapture(const std::string& display_name);

}  // namespace platform
