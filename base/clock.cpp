#include "base/clock.h"

#include <thread>

#include "base/lock_watch.h"

namespace base {

int64_t RealClock::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::SleepMs(int64_t ms) {
  NoteSleepMs(ms);
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void RealClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t deadline_ms) {
  if (deadline_ms == INT64_MAX) {
    cv.wait(lock);
    return;
  }
  int64_t left = deadline_ms - NowMs();
  if (left > 0) cv.wait_for(lock, std::chrono::milliseconds(left));
}

void FakeClock::SleepMs(int64_t ms) {
  NoteSleepMs(ms);
  {
    std::lock_guard<std::mutex> g(mu_);
    sleeps_.push_back(ms);
  }
  if (ms <= 0) return;
  if (auto_advance_) {
    Advance(ms);
    return;
  }
  const int64_t deadline = now_.load() + ms;
  std::unique_lock<std::mutex> lock(mu_);
  ++sleepers_;
  cv_.wait(lock, [&] { return now_.load() >= deadline; });
  --sleepers_;
}

void FakeClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t) {
  // The waiter's condition variable is not ours to notify on Advance, so poll in real time; a
  // millisecond is far below any time-out a test drives.
  ++wait_polls_;
  cv.wait_for(lock, std::chrono::milliseconds(1));
}

bool FakeClock::SleepMsUnless(int64_t ms, std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                              const std::function<bool()>& woken) {
  {
    std::lock_guard<std::mutex> g(mu_);
    sleeps_.push_back(ms);
  }
  if (woken()) return true;
  if (auto_advance_) {
    Advance(ms);
    return woken();
  }
  const int64_t deadline = now_.load() + ms;
  ++sleepers_;
  while (!woken() && now_.load() < deadline) {
    ++wait_polls_;
    cv.wait_for(lock, std::chrono::milliseconds(1));
  }
  --sleepers_;
  return woken();
}

void FakeClock::Advance(int64_t ms) {
  {
    std::lock_guard<std::mutex> g(mu_);
    now_ += ms;
  }
  cv_.notify_all();
}

void FakeClock::AdvanceInSteps(int64_t total_ms, int64_t step_ms) {
  for (int64_t done = 0; done < total_ms; done += step_ms) {
    Advance(std::min(step_ms, total_ms - done));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::vector<int64_t> FakeClock::Sleeps() {
  std::lock_guard<std::mutex> g(mu_);
  return sleeps_;
}

namespace {
RealClock g_real_clock;
std::atomic<Clock*> g_clock{&g_real_clock};
}  // namespace

Clock& GetClock() { return *g_clock.load(); }

ScopedClockOverride::ScopedClockOverride(Clock& clock) : previous_(g_clock.exchange(&clock)) {}
ScopedClockOverride::~ScopedClockOverride() { g_clock.store(previous_); }

}  // namespace base
