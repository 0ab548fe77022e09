#include "host/capture/magnifier_capture.h"

#include <cstring>

#include "base/logger.h"

namespace host {

bool MagnifierScalingCallback(const uint8_t* image, const MagImageHeader& header) {
  MagnifierCapture::GetInstance().StoreFrame(image, header);
  return true;
}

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
    if (scratch_.width > 0 && scratch_.height > 0) {
      MagnifierScalingCallback(scratch_.pixels.data(),
                               {static_cast<uint32_t>(scratch_.width), static_cast<uint32_t>(scratch_.height)});
    }
  }
}

void MagnifierCapture::StoreFrame(const uint8_t* image, const MagImageHeader& header) {
  if (!image || header.width == 0 || header.height == 0) return;
  auto frame = std::make_unique<Frame>();
  try {
    frame->pixels.assign(image, image + static_cast<size_t>(header.width) * header.height * 4);
  } catch (const std::bad_alloc&) {
    return;  // the previous frame stays
  }
  frame->width = static_cast<int>(header.width);
  frame->height = static_cast<int>(header.height);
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

std::unique_ptr<MagnifierCapture::Frame> MagnifierCapture::WaitForFrame(base::Clock& clock, int* width, int* height) {
  std::unique_ptr<Frame> frame = TakeFrame(width, height);
  for (int tries = 1; !frame && tries < kFrameTries; ++tries) {
    clock.SleepMs(1);
    frame = TakeFrame(width, height);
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
