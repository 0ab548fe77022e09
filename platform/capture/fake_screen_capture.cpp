#include "platform/capture/fake_screen_capture.h"

#include <algorithm>
#include <cstring>

namespace platform {

FakeScreenCapture::FakeScreenCapture(int width, int height) : width_(width), height_(height) {
  last_ = SolidFrame(width, height, 0, 0, 0);
}

BgraFrame FakeScreenCapture::SolidFrame(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
  BgraFrame f;
  f.Resize(width, height);
  for (size_t i = 0; i + 3 < f.pixels.size(); i += 4) {
    f.pixels[i] = b;
    f.pixels[i + 1] = g;
    f.pixels[i + 2] = r;
    f.pixels[i + 3] = 255;
  }
  return f;
}

void FakeScreenCapture::PushFrame(BgraFrame frame) {
  std::lock_guard<std::mutex> g(mu_);
  script_.push_back({CaptureResult::kOk, std::move(frame)});
}

void FakeScreenCapture::PushFailure(CaptureResult result) {
  std::lock_guard<std::mutex> g(mu_);
  script_.push_back({result, {}});
}

void FakeScreenCapture::SetCursor(CursorImage cursor) {
  std::lock_guard<std::mutex> g(mu_);
  cursor_ = std::move(cursor);
  has_cursor_ = true;
}

void FakeScreenCapture::SetChanged(bool changed) {
  std::lock_guard<std::mutex> g(mu_);
  changed_ = changed;
}

int FakeScreenCapture::grabs() const {
  std::lock_guard<std::mutex> g(mu_);
  return grabs_;
}

CaptureRect FakeScreenCapture::last_rect() const {
  std::lock_guard<std::mutex> g(mu_);
  return last_rect_;
}

bool FakeScreenCapture::GetScreenSize(int& width, int& height) {
  std::lock_guard<std::mutex> g(mu_);
  width = width_;
  height = height_;
  return true;
}

CaptureResult FakeScreenCapture::Grab(const CaptureRect& rect, BgraFrame& frame) {
  std::lock_guard<std::mutex> g(mu_);
  ++grabs_;
  last_rect_ = rect;
  if (!script_.empty()) {
    Step step = std::move(script_.front());
    script_.pop_front();
    if (step.result != CaptureResult::kOk) return step.result;
    last_ = std::move(step.frame);
  }
  // The rectangle is cut out of the scripted picture, as a grab of part of the screen would be.
  frame.Resize(rect.width, rect.height);
  for (int y = 0; y < rect.height; ++y) {
    int sy = std::min(rect.y + y, last_.height - 1);
    int sx = std::min(rect.x, last_.width - 1);
    int w = std::min(rect.width, last_.width - sx);
    std::memcpy(frame.pixels.data() + static_cast<size_t>(frame.stride) * y,
                last_.pixels.data() + static_cast<size_t>(last_.stride) * sy + static_cast<size_t>(sx) * 4,
                static_cast<size_t>(w) * 4);
  }
  return CaptureResult::kOk;
}

bool FakeScreenCapture::ConsumeChanged() {
  std::lock_guard<std::mutex> g(mu_);
  bool c = changed_;
  changed_ = false;
  return c;
}

bool FakeScreenCapture::GetCursorImage(CursorImage& cursor) {
  std::lock_guard<std::mutex> g(mu_);
  if (!has_cursor_) return false;
  cursor = cursor_;
  return true;
}

}  // namespace platform
