// The logind source against a stand-in logind on a private bus.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>
#include <thread>

#include "platform/system/session_end.h"
#include "tests/support/logind_stand_in.h"

namespace platform::system {
namespace {

constexpr char kOwn[] = "c7";

bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

struct Case {
  const char* name;
  std::function<bool(zvtest::LogindStandIn&)> end;
};

TEST(LogindSessionEnd, EachEndOfTheSessionIsHeardOnceWithTheShutdownHeldBackUntilHandled) {
  const Case cases[] = {
      {"shutdown or restart", [](zvtest::LogindStandIn& l) { return l.EmitPrepareForShutdown(true); }},
      {"own session removed", [](zvtest::LogindStandIn& l) { return l.EmitSessionRemoved(kOwn); }},
      {"own session closing",
       [](zvtest::LogindStandIn& l) {
         l.SetSessionState(kOwn, "closing");
         return l.EmitSessionChanged(kOwn);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogindStandIn logind;
    if (!logind.ok()) GTEST_SKIP() << "no private bus (dbus-daemon)";
    std::atomic<int> ends{0}, held_during_end{-1};
    auto source = OpenLogindSessionEnd({logind.address(), kOwn});
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->Start([&] {
      held_during_end.store(logind.HeldDelayLocks());
      ends.fetch_add(1);
    }));
    EXPECT_EQ(logind.InhibitCalls(), 1);
    ASSERT_EQ(logind.HeldDelayLocks(), 1);

    // No end: each of these is followed by a change of the still active session, whose State read
    // shows that the source has handled what came before it.
    ASSERT_TRUE(logind.EmitPrepareForShutdown(false));
    ASSERT_TRUE(logind.EmitSessionRemoved("c8"));
    ASSERT_TRUE(logind.EmitSessionChanged("c8"));
    ASSERT_TRUE(logind.EmitSessionChanged(kOwn));
    ASSERT_TRUE(WaitUntil([&] { return logind.StateReads() == 1; }));
    EXPECT_EQ(ends.load(), 0);

    ASSERT_TRUE(c.end(logind));
    ASSERT_TRUE(WaitUntil([&] { return ends.load() == 1; }));
    EXPECT_EQ(held_during_end.load(), 1) << "the shutdown is held back while the end is handled";
    EXPECT_TRUE(WaitUntil([&] { return logind.HeldDelayLocks() == 0; })) << "and let go once handled";

    // A second end is not handled again.
    const int reads = logind.StateReads();
    ASSERT_TRUE(logind.EmitPrepareForShutdown(true));
    ASSERT_TRUE(logind.EmitSessionChanged(kOwn));
    ASSERT_TRUE(WaitUntil([&] { return logind.StateReads() == reads + 1; }));
    source->Stop();
    EXPECT_EQ(ends.load(), 1);
  }
}

TEST(LogindSessionEnd, TheOwnSessionsLockAndUnlockAreHeardInOrder) {
  zvtest::LogindStandIn logind;
  if (!logind.ok()) GTEST_SKIP() << "no private bus (dbus-daemon)";
  std::mutex mu;
  std::vector<bool> locks;
  auto source = OpenLogindSessionEnd({logind.address(), kOwn});
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->Start([] {}, [&](bool locked) {
    std::lock_guard lock(mu);
    locks.push_back(locked);
  }));
  ASSERT_TRUE(logind.EmitSessionLock("c8", true));  // another session's
  ASSERT_TRUE(logind.EmitSessionLock(kOwn, true));
  ASSERT_TRUE(logind.EmitSessionLock(kOwn, false));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return locks.size() >= 2;
  }));
  source->Stop();
  EXPECT_EQ(locks, (std::vector<bool>{true, false}));
}

TEST(LogindSessionEnd, NoBusNoSource) {
  EXPECT_EQ(OpenLogindSessionEnd({"unix:path=/nonexistent/zv-no-bus", kOwn}), nullptr);
}

}  // namespace
}  // namespace platform::system
