#pragma once
// Locks that no thread may hold while it sleeps: another thread that needs one (a reader with data
// waiting, a writer) would wait out the whole sleep. A WatchedMutex counts, per thread, how many such
// locks the thread holds; every sleep and event wait on the product's clock checks that count and
// counts a sleep taken under one, so a test (or a run's log) shows where a lock spans a sleep.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace base {

class WatchedMutex {
 public:
  explicit WatchedMutex(const char* name) : name_(name) {}
  WatchedMutex(const WatchedMutex&) = delete;
  WatchedMutex& operator=(const WatchedMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

 private:
  const char* name_;
  std::mutex mu_;
};

// Called by the clock's sleeps and by timed event waits: counts the sleep when the calling thread
// holds a watched lock, and logs the first such sleep under each name.
void NoteSleepMs(int64_t ms);

// Sleeps taken so far, process-wide, while the sleeping thread held a watched lock.
int64_t SleepsUnderWatchedLock();
// The name of the watched lock the calling thread took last and holds with others, or null.
const char* WatchedLockHeld();

}  // namespace base
