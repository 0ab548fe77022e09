#include "base/lock_watch.h"

#include <set>
#include <string>

#include "base/logger.h"

namespace base {

namespace {
thread_local int t_held = 0;
thread_local const char* t_last = nullptr;  // the watched lock the thread took last
std::atomic<int64_t> g_sleeps_under_lock{0};
}  // namespace

void WatchedMutex::lock() {
  mu_.lock();
  ++t_held;
  t_last = name_;
}

bool WatchedMutex::try_lock() {
  if (!mu_.try_lock()) return false;
  ++t_held;
  t_last = name_;
  return true;
}

void WatchedMutex::unlock() {
  if (--t_held == 0) t_last = nullptr;
  mu_.unlock();
}

void NoteSleepMs(int64_t ms) {
  if (t_held == 0 || ms == 0) return;
  const char* held = t_last;
  g_sleeps_under_lock.fetch_add(1);
  static std::mutex mu;
  static std::set<std::string> logged;
  {
    std::lock_guard<std::mutex> g(mu);
    if (!logged.insert(held).second) return;
  }
  WriteLog(1, "LOCKS : a wait of %lld ms under the lock %s", static_cast<long long>(ms), held);
}

int64_t SleepsUnderWatchedLock() { return g_sleeps_under_lock.load(); }

const char* WatchedLockHeld() { return t_held > 0 ? t_last : nullptr; }

}  // namespace base
