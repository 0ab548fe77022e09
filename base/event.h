#pragma once
// In-process events with the semantics of Win32 events: a manual-reset event stays set and releases
// every waiter; an auto-reset event releases exactly one waiter and resets itself.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/clock.h"

namespace base {

enum class ResetKind { kManual, kAuto };

class Event {
 public:
  explicit Event(ResetKind kind = ResetKind::kManual, bool initially_set = false, Clock* clock = nullptr);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // Waits until set or `timeout_ms` passes (negative: no limit). True when the event released us.
  bool Wait(int64_t timeout_ms = -1);

 private:
  Clock& clock() const { return clock_ ? *clock_ : GetClock(); }

  const ResetKind kind_;
  Clock* clock_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool set_;
};

// A recursive mutex with a timed lock on the product's clock.
class TimedRecursiveMutex {
 public:
  explicit TimedRecursiveMutex(Clock* clock = nullptr) : clock_(clock) {}
  TimedRecursiveMutex(const TimedRecursiveMutex&) = delete;
  TimedRecursiveMutex& operator=(const TimedRecursiveMutex&) = delete;

  void lock() { TryLockFor(-1); }
  bool try_lock() { return TryLockFor(0); }
  bool TryLockFor(int64_t timeout_ms);  // negative: no limit
  void unlock();

 private:
  Clock& clock() const { return clock_ ? *clock_ : GetClock(); }

  Clock* clock_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread::id owner_{};
  int depth_ = 0;
};

}  // namespace base
