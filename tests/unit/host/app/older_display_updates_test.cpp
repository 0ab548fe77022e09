#include "host/app/older_display_updates.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/ini.h"
#include "platform/display/fake_display.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

TEST(OlderSwitchMarker, ReplacesThePreviousMarkerAndKeepsTheModes) {
  struct Case {
    std::string stored;
    int monitor;
    std::string expected;
  } cases[] = {
      {"", 2, "2;"},
      {"3*1;", 2, "3*1;2;"},
      {"3*1;1;", 2, "3*1;2;"},
      {"2;", 0, "0;"},
      // A marker that lost its ";" is dropped, an entry that lost it completed.
      {"3*1;2*2;2", 1, "3*1;2*2;1;"},
      {"3*1;2*2", 1, "3*1;2*2;1;"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::WithSwitchMarker(c.stored, c.monitor), c.expected) << c.stored;
}

struct Rig {
  // `second_listed` false: monitor 2 has no mode list of its own, so its list cannot be read.
  explicit Rig(int viewer_type = 11, bool second_listed = true)
      : clock(1'000'000, /*auto_advance=*/true), inventory(&system, dir.File("ZAVSettings.ini")) {
    auto first = display::FakeDisplaySystem::MakeMonitor("HDMI-1", "A", 0, 0, 1366, 768, {{1366, 768}, {1024, 768}});
    first.primary = true;
    auto second = display::FakeDisplaySystem::MakeMonitor("DP-1", "B", 1366, 0, 1280, 1024, {{1280, 1024}});
    if (!second_listed) second = display::FakeDisplaySystem::MakeMonitor("DP-1", "B", 1366, 0, 1280, 1024, {});
    system.SetMonitors({first, second});
    inventory.UpdateAllMonitorsInfo();
    host::OlderDisplayUpdatesDeps d;
    d.monitors = &inventory;
    d.settings_path = dir.File("ZAVSettings.ini");
    d.viewer_type = viewer_type;
    d.write = [this](const std::vector<uint8_t>& m) {
      std::lock_guard<std::mutex> g(mu);
      written.emplace_back(m.begin(), m.end());
      steps.push_back("write " + std::to_string(m.empty() ? 0 : m[0]) + Held());
    };
    d.reinitialise = [this] { Step("reinitialise"); };
    d.pause_capture = [this] { Step("pause"); };
    d.resume_capture = [this] { Step("resume"); };
    d.current_monitor = [this] { return current.load(); };
    d.set_current_monitor = [this](int m) { current = m; };
    d.capture_size = [](int& w, int& h) { w = 1366, h = 768; };
    d.clock = &clock;
    d.set_relaunch_mark = [this] { ++relaunch_marks; };
    d.encode_type = [] { return 1; };
    d.lock_capture = [this] { return std::unique_lock<std::mutex>(capture_mu); };
    updates = std::make_unique<host::OlderDisplayUpdates>(std::move(d));
  }
  void Step(const std::string& step) {
    const std::string held = Held();
    std::lock_guard<std::mutex> g(mu);
    steps.push_back(step + held);
  }
  // With `probe` on: " held" when a grabber on another thread could not take the capture mutex now.
  std::string Held() {
    if (!probe.load()) return "";
    bool free = false;
    std::thread grabber([&] {
      free = capture_mu.try_lock();
      if (free) capture_mu.unlock();
    });
    grabber.join();
    return free ? " free" : " held";
  }
  std::vector<std::string> Steps() {
    std::lock_guard<std::mutex> g(mu);
    return steps;
  }
  std::vector<std::string> Written() {
    std::lock_guard<std::mutex> g(mu);
    return written;
  }
  zvtest::TempDir dir;
  base::FakeClock clock;
  display::FakeDisplaySystem system;
  host::OlderMonitorInventory inventory;
  std::atomic<int> current{1};
  std::atomic<int> relaunch_marks{0};
  std::atomic<bool> probe{false};
  std::mutex capture_mu;
  std::mutex mu;
  std::vector<std::string> written;
  std::vector<std::string> steps;
  std::unique_ptr<host::OlderDisplayUpdates> updates;
};

std::string Message18(const std::string& text, char type = 18) {
  std::string out(1, type);
  out += static_cast<char>(text.size() >> 24);
  out += static_cast<char>(text.size() >> 16);
  out += static_cast<char>(text.size() >> 8);
  out += static_cast<char>(text.size());
  return out + text;
}

TEST(OlderDisplayUpdates, SwitchWritesTheMarkerAndMessage18Or17) {
  Rig r;
  base::WriteIniString(r.dir.File("ZAVSettings.ini"), "General Settings", "RemoteResolution", "0*1;1;");
  r.updates->ProcessSwitchMonitor(2);
  EXPECT_EQ(r.current.load(), 2);
  EXPECT_EQ(base::ReadIniString(r.dir.File("ZAVSettings.ini"), "General Settings", "RemoteResolution", "", 256),
            "0*1;2;");
  EXPECT_EQ(r.Written(), std::vector<std::string>{Message18("2||2||1280*1024||1280*1024*0*2||")});
  // A monitor the table does not have is refused: nothing selected, written or sent.
  r.updates->ProcessSwitchMonitor(65535);
  EXPECT_EQ(r.current.load(), 2);
  EXPECT_EQ(r.Written().size(), 1u);

  Rig older_viewer(10);
  older_viewer.updates->ProcessSwitchMonitor(1);
  EXPECT_EQ(older_viewer.Written(),
            std::vector<std::string>{std::string("\x11\x00\x00\x05\x56\x00\x00\x03\x00\x00\x00\x00\x0a", 13)});
}

// Start-up after a sign-out: which monitor's lists go out in 18, and when 20 follows.
TEST(OlderDisplayUpdates, SignOutStartUpSendsTheSelectedOrFirstMonitorAndTwentyForMonitorZero) {
  const std::string first = Message18("2||1||1366*768||1366*768*0*1,1024*768*1*1||");
  const std::string second = Message18("2||2||1280*1024||1280*1024*0*2||");
  const std::string all = Message18("2||0||2646*1024||1366*768*0*1,1024*768*1*1||1280*1024*0*2||");
  const std::string all_second_failing = Message18("2||0||2646*1024||1366*768*0*1,1024*768*1*1||NA||");
  const std::string info = Message18("0*0*1366*768||1366*0*1280*1024||A||B||", 20);
  struct Case {
    bool relaunch_state;
    int launch_type, selected;
    bool second_listed;
    std::vector<std::string> sent;
    int current_after;
  };
  const Case cases[] = {
      {false, 0, 1, true, {}, 1},
      {false, 1, 2, true, {}, 2},
      {false, 2, 2, true, {first}, 1},
      {true, 1, 2, true, {second}, 2},
      {true, 2, 2, true, {first}, 1},
      {false, 0, 0, true, {info}, 0},
      {false, 2, 0, true, {first}, 1},  // launch type 2: no monitor information
      {true, 1, 0, true, {all, info}, 0},
      {true, 1, 0, false, {all_second_failing, info}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "state " << c.relaunch_state << " type " << c.launch_type << " monitor "
                                      << c.selected << (c.second_listed ? "" : " no list"));
    Rig r(11, c.second_listed);
    r.current = c.selected;
    host::OlderSignOutStartUp(*r.updates, c.relaunch_state, c.launch_type, c.selected);
    EXPECT_EQ(r.Written(), c.sent);
    EXPECT_EQ(r.current.load(), c.current_after);
    // Unlike the viewer's switch, the sign-out step leaves no marker behind.
    EXPECT_EQ(base::ReadIniString(r.dir.File("ZAVSettings.ini"), "General Settings", "RemoteResolution", "", 256), "");
  }
  Rig r;
  r.updates->ProcessSwitchMonitorSignOut(3);
  EXPECT_TRUE(r.Written().empty());
  EXPECT_EQ(r.current.load(), 1);
}

// Each list the switch, the sign-out and the display change send is logged in that caller's words, a
// list from memory as such; the switch and the display change set the relaunch mark.
TEST(OlderDisplayUpdates, ListsAreLoggedInTheirCallersWords) {
  const std::string first = "1366*768*0*1,1024*768*1*1";
  zvtest::LogCapture logs;
  Rig r(11, /*second_listed=*/false);
  r.updates->ProcessSwitchMonitor(0);
  EXPECT_TRUE(logs.Contains("SWITCH_MONITOR : monitor Saved in ini for further reference(ProcessSwitchMonitor): 0;:1"));
  EXPECT_TRUE(logs.Contains("SWITCH_MONITOR : Monitor no 1 Resolutions " + first));
  EXPECT_TRUE(logs.Contains("SWITCH_MONITOR : Getting supported resolution for monitor 2 failed"));
  EXPECT_EQ(r.relaunch_marks.load(), 1);
  r.updates->ProcessSwitchMonitor(0);
  EXPECT_TRUE(logs.Contains("SWITCH_MONITOR : remember:Monitor no 1 Resolutions " + first));
  r.updates->ProcessSwitchMonitorSignOut(0);
  EXPECT_TRUE(logs.Contains("Memory: Monitor no 1 Resolutions " + first));
  EXPECT_EQ(logs.Count("Getting supported resolution for monitor 2 failed"), 3u);

  Rig fresh(11, false);
  fresh.current = 0;
  // The three lines so far, then the sign-out's and the display change's from the device.
  EXPECT_EQ(logs.Count("Monitor no 1 Resolutions " + first), 3u);
  fresh.updates->ProcessSwitchMonitorSignOut(0);
  EXPECT_EQ(logs.Count("Monitor no 1 Resolutions " + first), 4u);
  EXPECT_EQ(logs.Count("Memory: Monitor no 1"), 1u);
  fresh.updates->ZAVDisplayChangeUpdation();
  EXPECT_EQ(logs.Count("Monitor no 1 Resolutions " + first), 5u);
  EXPECT_TRUE(logs.Contains("ZAV : Desktop : Sent Changed Resolution to Viewer 1366*768"));
  EXPECT_EQ(fresh.relaunch_marks.load(), 1);
}

// A display change holds screen updates paused until the viewer has the new sizes; a switch leaves
// the pause to its wrapper, and the sign-out start-up runs before capture does.
TEST(OlderDisplayUpdates, ScreenUpdatesStayPausedUntilTheViewerIsTold) {
  Rig r;
  r.updates->OnDisplayChange();
  EXPECT_EQ(r.Steps(), (std::vector<std::string>{"pause", "reinitialise", "write 18", "resume"}));
  Rig s;
  s.updates->ProcessSwitchMonitor(2);
  EXPECT_EQ(s.Steps(), (std::vector<std::string>{"reinitialise", "write 18"}));
  Rig t;
  t.updates->ProcessSwitchMonitorSignOut(1);
  EXPECT_EQ(t.Steps(), (std::vector<std::string>{"reinitialise", "write 18"}));
}

// The grabber cannot take a picture anywhere in a display-change update, nor while a switch rebuilds
// the capture; the messages of a switch go out after it may grab again.
TEST(OlderDisplayUpdates, TheCaptureMutexIsHeldAcrossTheWholeUpdate) {
  Rig r;
  r.probe = true;
  r.updates->OnDisplayChange();
  EXPECT_EQ(r.Steps(), (std::vector<std::string>{"pause held", "reinitialise held", "write 18 held", "resume held"}));
  Rig s;
  s.probe = true;
  s.updates->ProcessSwitchMonitor(2);
  EXPECT_EQ(s.Steps(), (std::vector<std::string>{"reinitialise held", "write 18 free"}));
}

TEST(OlderDisplayUpdates, ChangeWhileBlankedIsHandledOnce2000MsLater) {
  Rig r;
  r.updates->SetBlankHostScreen(true);
  r.updates->OnDisplayChange();
  EXPECT_EQ(r.updates->updates(), 0);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return r.clock.WaitPolls() > 0; }, 10'000));
  r.clock.Advance(1999);
  EXPECT_EQ(r.updates->pending_deferrals(), 1);
  EXPECT_EQ(r.updates->updates(), 0);
  r.clock.Advance(1);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return r.updates->pending_deferrals() == 0; }, 10'000));
  EXPECT_EQ(r.updates->updates(), 1);
  // The display-change text records the mode each monitor now has.
  EXPECT_EQ(r.Written(), std::vector<std::string>{Message18("2||1||1366*768*10||1366*768*0*1,1024*768*1*1||")});
  EXPECT_EQ(base::ReadIniString(r.dir.File("ZAVSettings.ini"), "General Settings", "RemoteResolution", "", 256),
            "0*1;");
}

TEST(OlderDisplayUpdates, TwoChangesWithin2000MsWhileBlankedGiveOneUpdate) {
  Rig r;
  r.updates->SetBlankHostScreen(true);
  r.updates->OnDisplayChange();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return r.clock.WaitPolls() > 0; }, 10'000));
  r.clock.Advance(500);
  r.updates->OnDisplayChange();  // handled at once; the deferred one finds nothing left to do
  EXPECT_EQ(r.updates->updates(), 1);
  r.clock.Advance(1500);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return r.updates->pending_deferrals() == 0; }, 10'000));
  EXPECT_EQ(r.updates->updates(), 1);
  EXPECT_EQ(r.Written().size(), 1u);
}

TEST(OlderDisplayUpdates, StopEndsAWaitingDeferral) {
  Rig r;
  r.updates->SetBlankHostScreen(true);
  r.updates->OnDisplayChange();
  r.updates->Stop();
  EXPECT_EQ(r.updates->pending_deferrals(), 0);
  EXPECT_EQ(r.updates->updates(), 0);
}

}  // namespace
