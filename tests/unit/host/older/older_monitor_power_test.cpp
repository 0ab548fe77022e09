// The older release's monitor power: the blank-screen switch through the display system with its wait
// of at most a second on the product's clock, and the AMD desktop switch that never waits.
#include "host/older/older_monitor_power.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/display/fake_display.h"
#include "tests/support/child_process.h"
#include "tests/unit/host/input/log_capture.h"

namespace host::older {
namespace {

constexpr const char* kTimeout = "ZAV : ZAVMulticast : SetBlankMonitor..timeout";

TEST(OlderMonitorPower, BlankAndRestoreSwitchTheDisplayPower) {
  struct Case {
    const char* name;
    bool blank;
    bool supported;
    display::MonitorPower want;
  } cases[] = {
      {"blank turns the monitors off", true, true, display::MonitorPower::kOff},
      {"restore turns them on", false, true, display::MonitorPower::kOn},
      {"a display without power control is left as it is", true, false, display::MonitorPower::kUnknown},
  };
  for (const Case& c : cases) {
    zvtest::LogCapture log;
    display::FakeDisplaySystem fake;
    fake.SetPowerSupported(c.supported);
    if (c.supported) fake.SetMonitorPower(c.blank ? display::MonitorPower::kOn : display::MonitorPower::kOff);
    OlderMonitorPowerDeps deps;
    deps.set_power = [&fake](display::MonitorPower p) { return fake.SetMonitorPower(p); };
    OlderMonitorPower power(std::move(deps));
    power.SetBlankMonitor(c.blank);
    // The switch has ended when the call returns (it was quick).
    EXPECT_EQ(fake.GetMonitorPower(), c.want) << c.name;
    EXPECT_EQ(power.monitor_blank(), c.blank) << c.name;
    EXPECT_FALSE(log.Contains(kTimeout)) << c.name;
  }
}

// A display server that does not answer holds the switch, not the caller: after a second on the
// product's clock the call logs the time-out and returns; the switch ends by itself later.
TEST(OlderMonitorPower, ASwitchThatHangsIsLeftAfterOneSecond) {
  zvtest::LogCapture log;
  base::FakeClock clock(0, false);
  std::mutex mu;
  std::condition_variable cv;
  bool release = false, reached = false;
  OlderMonitorPowerDeps deps;
  deps.clock = &clock;
  deps.set_power = [&](display::MonitorPower) {
    std::unique_lock<std::mutex> lock(mu);
    reached = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    return true;
  };
  {
    OlderMonitorPower power(std::move(deps));
    std::atomic<bool> returned{false};
    std::thread caller([&] {
      power.SetBlankMonitor(true);
      returned = true;
    });
    ASSERT_TRUE(zvtest::WaitUntil([&] { return clock.WaitPolls() > 0; }));
    clock.Advance(OlderMonitorPower::kBlankWaitMs - 1);
    EXPECT_FALSE(returned.load());
    clock.Advance(1);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return returned.load(); }));
    caller.join();
    EXPECT_TRUE(log.Contains(kTimeout));
    {
      std::lock_guard<std::mutex> g(mu);
      EXPECT_TRUE(reached);
      release = true;
    }
    cv.notify_all();
  }  // the destructor waits for the released switch
}

// The older desktop switch turns the monitors off only on a machine whose deciding adapter is an AMD
// Radeon, and never waits for it.
TEST(OlderMonitorPower, DesktopSwitchPowersOffOnlyWithTheAmdMarker) {
  for (int marker : {0, OlderMonitorPower::kAmdMarker}) {
    SCOPED_TRACE(marker);
    std::mutex mu;
    std::vector<display::MonitorPower> calls;
    OlderMonitorPowerDeps deps;
    deps.set_power = [&](display::MonitorPower p) {
      std::lock_guard<std::mutex> g(mu);
      calls.push_back(p);
      return true;
    };
    {
      OlderMonitorPower power(std::move(deps));
      power.SetAmdMarker(marker);
      power.SwitchToInputDesktop();
      power.SwitchToInputDesktop();
      EXPECT_EQ(power.switches_started(), marker ? 2 : 0);
    }  // joined
    const std::vector<display::MonitorPower> want =
        marker ? std::vector<display::MonitorPower>{display::MonitorPower::kOff, display::MonitorPower::kOff}
               : std::vector<display::MonitorPower>{};
    EXPECT_EQ(calls, want);
  }
}

}  // namespace
}  // namespace host::older
