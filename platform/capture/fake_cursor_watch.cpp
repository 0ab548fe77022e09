#include "platform/capture/fake_cursor_watch.h"

#include <chrono>

namespace platform {

void FakeCursorWatch::SetShape(CursorPicture shape) {
  std::lock_guard<std::mutex> g(mu_);
  shape_ = std::move(shape);
  shape_.image.serial = ++serial_;
  has_shape_ = true;
  changed_ = true;
  cv_.notify_all();
}

int FakeCursorWatch::shape_reads() const {
  std::lock_guard<std::mutex> g(mu_);
  return reads_;
}

bool FakeCursorWatch::WaitForChange(int timeout_ms, uint32_t& serial) {
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return changed_ || woken_; });
  woken_ = false;
  if (!changed_) return false;
  changed_ = false;
  serial = serial_;
  return true;
}

void FakeCursorWatch::Wake() {
  std::lock_guard<std::mutex> g(mu_);
  woken_ = true;
  cv_.notify_all();
}

bool FakeCursorWatch::GetShape(CursorPicture& shape) {
  std::lock_guard<std::mutex> g(mu_);
  ++reads_;
  if (!has_shape_) return false;
  shape = shape_;
  return true;
}

}  // namespace platform
