#include "host/capture/magnifier_capture.h"

#include <cstring>

#include "base/logger.h"

namespace host {

MagnifierCapture& MagnifierCapture::GetInstance() {
  static MagnifierCapture instance;
  return instance;
}

void MagnifierCapture::SetBackendFactory(std::function<std::unique_ptr<platform::IExclusionCapture>()> open) {
  std::lock_guard<std::mutex> g(mu_);
  open_ = std::move(open);
}

bool MagnifierCapture::Initialize() {
  std::lock_guard<std::mutex> g(mu_);
  backend_ = open_ ? open_() : nullptr;
  if (!backend_) return false;
  platform::CaptureRect screen;
  if (!backend_->GetVirtualScreen(screen) || screen.width <= 0 || screen.height <= 0) {
    backend_.reset();
    return false;
  }
  virtual_width_ = screen.width;
  virtual_height_ = screen.height;
  initialised_ = true;
  return true;
}

void MagnifierCapture::Capture() {
  std::lock_guard<std::mutex> g(mu_);
  if (!backend_) return;
  int excluded = 0;
  if (backend_->Capture(kBlankWindowClass, scratch_, &excluded)) {
    StoreFrame(scratch_.pixels.data(), scratch_.width, scratch_.height);
  }
}

void MagnifierCapture::StoreFrame(const uint8_t* image, int width, int height) {
  if (!image || width <= 0 || height <= 0) return;
  auto frame = std::make_unique<Frame>();
  try {
    frame->pixels.assign(image, image + static_cast<size_t>(width) * height * 4);
  } catch (const std::bad_alloc&) {
    return;  // the previous frame stays
  }
  frame->width = width;
  frame->height = height;
  delete frame_.exchange(frame.release());
}

std::unique_ptr<MagnifierCapture::Frame> MagnifierCapture::TakeFrame(int* width, int* height) {
  *width = 0;
  *height = 0;
  std::unique_ptr<Frame> frame(frame_.exchange(nullptr));
  if (frame) {
    *width = frame->width;
    *height = frame->height;
  }
  return frame;
}

void MagnifierCapture::Uninitialize() {
  std::lock_guard<std::mutex> g(mu_);
  backend_.reset();
  initialised_ = false;
  delete frame_.exchange(nullptr);
}

}  // namespace host
