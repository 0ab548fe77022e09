#pragma once
// Time-out tests: a lock held by another thread for as long as the object lives, and the wait until
// the code under test is waiting on the fake clock.
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "base/clock.h"

namespace zvtest {

// Plain promises, not base events: waits on those would poll a fake process clock too.
template <class Lock>
class LockHeldElsewhere {
 public:
  explicit LockHeldElsewhere(Lock& lock) {
    std::promise<void> held;
    holder_ = std::thread([&lock, &held, this] {
      std::lock_guard guard(lock);
      held.set_value();
      release_.get_future().wait();
    });
    held.get_future().wait();
  }
  ~LockHeldElsewhere() {
    release_.set_value();
    holder_.join();
  }
  LockHeldElsewhere(const LockHeldElsewhere&) = delete;
  LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

 private:
  std::promise<void> release_;
  std::thread holder_;
};

// Returns once something polls `clock` in a timed wait.
inline void WaitForClockWaiter(const base::FakeClock& clock) {
  while (clock.WaitPolls() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace zvtest
