#pragma once
// Scripted cursor shapes: SetShape changes the shape (a new serial) and wakes the waiter.
#include <condition_variable>
#include <mutex>

#include "platform/capture/cursor_watch.h"

namespace platform {

class FakeCursorWatch final : public ICursorWatch {
 public:
  // Gives the shape a new serial and announces the change.
  void SetShape(CursorPicture shape);
  int shape_reads() const;
  // The next `count` reads fail, as a read of a display that does not answer does.
  void FailReads(int count);

  bool WaitForChange(int timeout_ms, uint32_t& serial) override;
  void Wake() override;
  bool GetShape(CursorPicture& shape) override;
  int SystemCursorSize() override { return system_cursor_size_; }
  void SetSystemCursorSize(int size) { system_cursor_size_ = size; }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  CursorPicture shape_;
  bool has_shape_ = false, changed_ = false, woken_ = false;
  uint32_t serial_ = 0;
  int reads_ = 0;
  int failing_reads_ = 0;
  int system_cursor_size_ = 32;
};

}  // namespace platform
