#include "base/event.h"

#include <thread>

#include "base/lock_watch.h"

namespace base {

Event::Event(ResetKind kind, bool initially_set, Clock* clock) : kind_(kind), clock_(clock), set_(initially_set) {}

void Event::Set() {
  // Notified under the lock: a waiter that sees the event set may destroy it as soon as it returns.
  std::lock_guard<std::mutex> g(mu_);
  set_ = true;
  if (kind_ == ResetKind::kManual)
    cv_.notify_all();
  else
    cv_.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(mu_);
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> g(mu_);
  return set_;
}

bool Event::Wait(int64_t timeout_ms) {
  if (timeout_ms != 0 && !IsSet()) NoteSleepMs(timeout_ms);
  std::unique_lock<std::mutex> lock(mu_);
  bool got = clock().WaitFor(cv_, lock, timeout_ms, [&] { return set_; });
  if (got && kind_ == ResetKind::kAuto) set_ = false;
  return got;
}

bool TimedRecursiveMutex::TryLockFor(int64_t timeout_ms) {
  const auto me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mu_);
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return true;
  }
  if (!clock().WaitFor(cv_, lock, timeout_ms, [&] { return depth_ == 0; })) return false;
  owner_ = me;
  depth_ = 1;
  return true;
}

void TimedRecursiveMutex::unlock() {
  // Notified under the lock, as in Event::Set: the next owner may destroy the mutex.
  std::lock_guard<std::mutex> g(mu_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
  if (--depth_ > 0) return;
  owner_ = {};
  cv_.notify_one();
}

}  // namespace base
