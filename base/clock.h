#pragma once
// Every sleep and time-out of the product goes through a Clock, so tests can run multi-second
// protocols in milliseconds. Time is counted in milliseconds on a monotonic scale.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic milliseconds; the origin is arbitrary.
  virtual int64_t NowMs() = 0;
  virtual void SleepMs(int64_t ms) = 0;
  // Waits on `cv` (whose mutex `lock` holds) until notified or until `deadline_ms` on this clock's
  // scale; may return early. Callers loop on their own condition and on NowMs() >= deadline.
  virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t deadline_ms) = 0;

  // Waits until pred() holds or `timeout_ms` passes (negative: no limit). Returns pred()'s last value.
  template <class Pred>
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t timeout_ms, Pred pred) {
    if (timeout_ms < 0) {
      while (!pred()) WaitUntil(cv, lock, INT64_MAX);
      return true;
    }
    const int64_t deadline = NowMs() + timeout_ms;
    while (!pred()) {
      if (NowMs() >= deadline) return false;
      WaitUntil(cv, lock, deadline);
    }
    return true;
  }
  // A sleep of `ms` that ends early once `woken()` holds (checked whenever `cv`, whose mutex `lock`
  // holds, is notified). True when it ended early.
  virtual bool SleepMsUnless(int64_t ms, std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             const std::function<bool()>& woken) {
    WaitFor(cv, lock, ms, woken);
    return woken();
  }
};

class RealClock final : public Clock {
 public:
  int64_t NowMs() override;
  void SleepMs(int64_t ms) override;
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t deadline_ms) override;
};

// Time moves only when a test advances it. With auto-advance on, a sleep moves time forward by itself
// (for code whose sleeps are only a schedule); otherwise a sleeping thread waits for Advance().
class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t start_ms = 1'000'000, bool auto_advance = false)
      : now_(start_ms), auto_advance_(auto_advance) {}
  int64_t NowMs() override { return now_.load(); }
  void SleepMs(int64_t ms) override;
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t deadline_ms) override;
  // Counted among Sleeps(); with auto-advance the whole sleep passes at once unless already woken.
  bool SleepMsUnless(int64_t ms, std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                     const std::function<bool()>& woken) override;

  void Advance(int64_t ms);
  // Advances in steps of `step_ms` with a short real pause between, so threads that wait on the clock
  // get to run at each step.
  void AdvanceInSteps(int64_t total_ms, int64_t step_ms);
  std::vector<int64_t> Sleeps();  // durations of every SleepMs call, in order
  int SleepersWaiting() const { return sleepers_.load(); }
  // How many times a timed wait has polled this clock: a test waits for it to be non-zero to know that
  // a thread has taken its deadline.
  int64_t WaitPolls() const { return wait_polls_.load(); }

 private:
  std::atomic<int64_t> now_;
  bool auto_advance_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int64_t> sleeps_;
  std::atomic<int> sleepers_{0};
  std::atomic<int64_t> wait_polls_{0};
};

// The process-wide clock for code that is not handed one. Real unless a test overrides it.
Clock& GetClock();
class ScopedClockOverride {
 public:
  explicit ScopedClockOverride(Clock& clock);
  ~ScopedClockOverride();
  ScopedClockOverride(const ScopedClockOverride&) = delete;
  ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

 private:
  Clock* previous_;
};

}  // namespace base
