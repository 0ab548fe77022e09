#include "base/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/held_lock.h"

namespace {

using namespace std::chrono_literals;

// Starts `n` threads that each wait once (without limit) and count their release.
struct Waiters {
  Waiters(base::Event& e, int n) {
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&] {
        ++started;
        if (e.Wait(-1)) ++released;
      });
    while (started < n) std::this_thread::yield();
    std::this_thread::sleep_for(20ms);  // let them reach the wait
  }
  ~Waiters() {
    for (auto& t : threads) t.join();
  }
  std::atomic<int> started{0}, released{0};
  std::vector<std::thread> threads;
};

TEST(Event, ManualResetWakesEveryWaiterAndStaysSet) {
  base::Event e(base::ResetKind::kManual);
  {
    Waiters w(e, 4);
    e.Set();
    for (auto& t : w.threads) t.join();
    w.threads.clear();
    EXPECT_EQ(w.released, 4);
  }
  EXPECT_TRUE(e.IsSet());
  EXPECT_TRUE(e.Wait(0));
}

// Waits (in real time, generously) until `count` reaches `n`.
bool ReachesSoon(const std::atomic<int>& count, int n) {
  for (int i = 0; i < 5000 && count < n; ++i) std::this_thread::sleep_for(1ms);
  return count >= n;
}

TEST(Event, AutoResetWakesExactlyOneWaiterPerSet) {
  base::Event e(base::ResetKind::kAuto);
  Waiters w(e, 3);
  e.Set();
  ASSERT_TRUE(ReachesSoon(w.released, 1));
  std::this_thread::sleep_for(50ms);  // a second release would show by now
  EXPECT_EQ(w.released, 1);
  EXPECT_FALSE(e.IsSet());
  e.Set();
  ASSERT_TRUE(ReachesSoon(w.released, 2));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(w.released, 2);
  e.Set();
  ASSERT_TRUE(ReachesSoon(w.released, 3));
}

TEST(Event, ASetBeforeTheWaitIsSeen) {
  base::Event e(base::ResetKind::kAuto);
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0));  // consumed
}

TEST(Event, TimedWaitEndsOnTimeUnderTheFakeClock) {
  base::FakeClock clock;
  base::Event e(base::ResetKind::kManual, false, &clock);
  std::atomic<int> result{-1};
  std::thread t([&] { result = e.Wait(5000) ? 1 : 0; });
  zvtest::WaitForClockWaiter(clock);
  clock.AdvanceInSteps(4990, 10);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(result, -1) << "woke before its time-out";
  clock.Advance(10);
  t.join();
  EXPECT_EQ(result, 0);
}

TEST(Event, WaitReleasedBySetBeforeTimeout) {
  base::FakeClock clock;
  base::Event e(base::ResetKind::kManual, false, &clock);
  std::atomic<int> result{-1};
  std::thread t([&] { result = e.Wait(5000) ? 1 : 0; });
  clock.Advance(1000);
  e.Set();
  t.join();
  EXPECT_EQ(result, 1);
}

// A waiter that sees the event set may destroy it at once: Set must be done with the event by then.
// (ThreadSanitizer reports the use after free when Set touches the event after letting go of it.)
TEST(Event, AReleasedWaiterMayDestroyTheEvent) {
  for (auto kind : {base::ResetKind::kManual, base::ResetKind::kAuto}) {
    for (int i = 0; i < 50; ++i) {
      auto* e = new base::Event(kind);
      std::atomic<bool> polling{false};
      std::thread waiter([&] {
        polling = true;
        while (!e->Wait(0)) std::this_thread::yield();
        delete e;
      });
      while (!polling) std::this_thread::yield();
      e->Set();
      waiter.join();
    }
  }
}

// The same holds for the recursive mutex: whoever takes it after the owner's unlock may destroy it.
TEST(TimedRecursiveMutex, TheNextOwnerMayDestroyIt) {
  for (int i = 0; i < 50; ++i) {
    auto* m = new base::TimedRecursiveMutex;
    m->lock();
    std::atomic<bool> trying{false};
    std::thread next([&] {
      trying = true;
      while (!m->try_lock()) std::this_thread::yield();
      m->unlock();
      delete m;
    });
    while (!trying) std::this_thread::yield();
    m->unlock();
    next.join();
  }
}

TEST(FakeClock, SleepWaitsForAdvance) {
  base::FakeClock clock;
  std::atomic<bool> done{false};
  std::thread t([&] {
    clock.SleepMs(2000);
    done = true;
  });
  while (clock.SleepersWaiting() == 0) std::this_thread::yield();
  clock.Advance(1999);
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(done);
  clock.Advance(1);
  t.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(clock.Sleeps(), std::vector<int64_t>{2000});
}

TEST(TimedRecursiveMutex, RecursesForTheOwnerAndTimesOutForOthers) {
  base::FakeClock clock;
  base::TimedRecursiveMutex m(&clock);
  m.lock();
  EXPECT_TRUE(m.TryLockFor(0));  // the owner may lock again
  std::atomic<int> got{-1};
  std::thread t([&] { got = m.TryLockFor(3000) ? 1 : 0; });
  zvtest::WaitForClockWaiter(clock);
  clock.AdvanceInSteps(3000, 100);
  t.join();
  EXPECT_EQ(got, 0);
  m.unlock();
  m.unlock();
  std::thread t2([&] {
    got = m.TryLockFor(0) ? 1 : 0;
    if (got) m.unlock();
  });
  t2.join();
  EXPECT_EQ(got, 1);
}

}  // namespace
