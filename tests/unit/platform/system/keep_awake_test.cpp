// The keep-awake lock against a stand-in logind on a private bus.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/system/keep_awake.h"
#include "tests/support/logind_stand_in.h"

namespace platform::system {
namespace {

// A lock's descriptor passes through the bus daemon, which lets its own copy go in its own time.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// Held once however often it is asked for, given back on release and with the object.
TEST(LogindKeepAwake, HoldsOneSleepAndIdleBlockUntilReleased) {
  zvtest::LogindStandIn logind;
  if (!logind.ok()) GTEST_SKIP() << "no private bus (dbus-daemon)";
  auto awake = OpenLogindKeepAwake({logind.address()});
  EXPECT_EQ(logind.InhibitCalls(), 0) << "nothing is asked before the first hold";
  ASSERT_TRUE(awake->Hold());
  EXPECT_TRUE(awake->held());
  EXPECT_EQ(logind.LastInhibit(), "sleep:idle block");
  EXPECT_EQ(logind.HeldDelayLocks(), 1);
  EXPECT_TRUE(awake->Hold());
  EXPECT_EQ(logind.InhibitCalls(), 1);
  awake->Release();
  EXPECT_FALSE(awake->held());
  EXPECT_TRUE(WaitUntil([&] { return logind.HeldDelayLocks() == 0; }));
  awake->Release();  // nothing held: nothing to do
  ASSERT_TRUE(awake->Hold());
  EXPECT_EQ(logind.HeldDelayLocks(), 1);
  awake.reset();
  EXPECT_TRUE(WaitUntil([&] { return logind.HeldDelayLocks() == 0; }));
}

TEST(LogindKeepAwake, NoBusIsAFailedHoldNotAHeldOne) {
  auto awake = OpenLogindKeepAwake({"unix:path=/nonexistent/zovizuvo-no-bus"});
  EXPECT_FALSE(awake->Hold());
  EXPECT_FALSE(awake->held());
  awake->Release();
}

}  // namespace
}  // namespace platform::system
