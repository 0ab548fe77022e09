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

void FakeCursorWatch::FailReads(int count) {
  std::lock_guard<std::mutex> g(mu_);
  failing_reads_ = count;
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
  if (failing_reads_ > 0) {
    --failing_reads_;
    return false;
  }
  if (!has_shape_) return false;
  shape = shape_;
  return true;
}

}  // namespace platform
