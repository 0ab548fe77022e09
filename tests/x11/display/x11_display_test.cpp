// The RandR backend against a private Xvfb whose monitors and modes are set up with xrandr, and checked
// back with xrandr.
#include "platform/display/x11_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <regex>

#include "common/monitors/adapter_store.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"

namespace {

// xrandr against the test's server.
zvtest::CommandResult Xrandr(const zvtest::XvfbServer& server, std::vector<std::string> args) {
  args.insert(args.begin(), {"xrandr", "-display", server.display()});
  return zvtest::RunCommand(args);
}

class X11Display : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
    // Xvfb offers only its own size; give its output a few more modes, one below the product's minimum.
    const std::vector<std::vector<std::string>> modes = {
        {"1280x1024", "109.00", "1280", "1368", "1496", "1712", "1024", "1027", "1034", "1063", "-hsync", "+vsync"},
        {"1024x768", "63.50", "1024", "1072", "1176", "1328", "768", "771", "775", "798", "-hsync", "+vsync"},
        {"640x480", "23.75", "640", "664", "720", "800", "480", "483", "487", "500", "-hsync", "+vsync"}};
    for (const auto& m : modes) {
      std::vector<std::string> args = {"--newmode"};
      args.insert(args.end(), m.begin(), m.end());
      ASSERT_EQ(Xrandr(server_, args).exit_code, 0);
      ASSERT_EQ(Xrandr(server_, {"--addmode", "screen", m[0]}).exit_code, 0);
    }
    // MONA is the output's monitor; MONB an area of the screen without an output of its own.
    ASSERT_EQ(Xrandr(server_, {"--setmonitor", "MONA", "2560/677x1600/423+0+0", "screen"}).exit_code, 0);
    ASSERT_EQ(Xrandr(server_, {"--setmonitor", "MONB", "1280/300x576/200+1280+0", "none"}).exit_code, 0);
    system_ = display::X11DisplaySystem::Open(server_.display());
    ASSERT_NE(system_, nullptr);
  }

  // The current mode line of `xrandr --query`, e.g. "1024x768".
  std::string CurrentModeByXrandr() {
    const auto q = Xrandr(server_, {"--query"});
    std::smatch m;
    std::regex current(R"(\n\s+(\d+x\d+)\s+[\d.]+\*)");
    return std::regex_search(q.out, m, current) ? m[1].str() : "";
  }

  zvtest::XvfbServer server_{2560, 1600};
  std::unique_ptr<display::X11DisplaySystem> system_;
};

TEST_F(X11Display, ListsMonitorsSetByXrandrWithTheirModes) {
  display::DisplayTopology t;
  ASSERT_TRUE(system_->GetTopology(t));
  EXPECT_TRUE(t.adapters.empty());  // Xvfb drives no graphics hardware
  ASSERT_EQ(t.monitors.size(), 2u);
  EXPECT_EQ(t.monitors[0].device_name, "MONA");
  EXPECT_EQ(t.monitors[0].rect, (display::MonitorRect{0, 0, 2560, 1600}));
  EXPECT_EQ(t.monitors[0].identifier, "MONITOR\\Default_Monitor");
  EXPECT_EQ(t.monitors[0].depth, 32u);
  EXPECT_EQ(t.monitors[1].device_name, "MONB");
  EXPECT_EQ(t.monitors[1].rect, (display::MonitorRect{1280, 0, 1280, 576}));
  EXPECT_TRUE(t.monitors[1].modes.empty());
  EXPECT_EQ(t.virtual_screen, (display::MonitorRect{0, 0, 2560, 1600}));

  host::AdapterStore store(system_.get());
  EXPECT_TRUE(store.IsHeadlessMachine());
  const auto records = store.GetMonitorRecords();
  ASSERT_EQ(records.size(), 2u);
  const std::vector<host::DisplayMode> expected = {{0, 2560, 1600}, {1, 1280, 1024}, {2, 1024, 768}};
  EXPECT_EQ(records[0].modes, expected);  // 640x480 is never offered
  EXPECT_STREQ(records[0].friendly_name, "Monitor");
  EXPECT_TRUE(records[1].modes.empty());
}

TEST_F(X11Display, ListedModeChangeShowsInXrandrAndUnlistedIsRefused) {
  host::AdapterStore store(system_.get());
  ASSERT_EQ(CurrentModeByXrandr(), "2560x1600");

  EXPECT_FALSE(store.SetScreenResolution({720, 1280, 0, 1}));  // not offered
  EXPECT_FALSE(store.SetScreenResolution({480, 640, 0, 1}));   // offered by X, below the minimum
  EXPECT_FALSE(store.SetScreenResolution({768, 1024, 0, 2}));  // MONB has no modes
  EXPECT_EQ(CurrentModeByXrandr(), "2560x1600");
  EXPECT_EQ(system_->ChangeMode("MONA", {1280, 720, 0}, false), display::kDispChangeBadMode);

  EXPECT_TRUE(store.SetScreenResolution({768, 1024, 0, 1}));
  EXPECT_EQ(CurrentModeByXrandr(), "1024x768");
  uint16_t w = 0, h = 0;
  ASSERT_TRUE(store.GetMonitorCurrentMode(1, w, h));
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);

  // Back to the larger size: the screen grows again.
  EXPECT_TRUE(store.SetScreenResolution({1600, 2560, 0, 1}));
  EXPECT_EQ(CurrentModeByXrandr(), "2560x1600");
}

TEST_F(X11Display, ChangeWatchReportsAModeChange) {
  std::mutex mu;
  std::condition_variable cv;
  int changes = 0;
  auto watch = system_->WatchChanges([&] {
    std::lock_guard<std::mutex> lock(mu);
    ++changes;
    cv.notify_all();
  });
  ASSERT_NE(watch, nullptr);
  ASSERT_EQ(system_->ChangeMode("MONA", {1280, 1024, 0}, false), display::kDispChangeSuccessful);
  std::unique_lock<std::mutex> lock(mu);
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return changes > 0; }));
}

TEST_F(X11Display, MonitorPowerIsRefusedWithoutDpms) {
  // Xvfb has no DPMS extension: the request is refused, not pretended.
  EXPECT_FALSE(system_->SetMonitorPower(display::MonitorPower::kOff));
  EXPECT_EQ(system_->GetMonitorPower(), display::MonitorPower::kUnknown);
}

TEST(X11DisplayOpen, UnreachableDisplayGivesNull) {
  EXPECT_EQ(display::X11DisplaySystem::Open(":65000"), nullptr);
}

}  // namespace
