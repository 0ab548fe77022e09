#include "host/app/host_displays.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/clock.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/process_exit.h"
#include "host/app/service_socket.h"
#include "platform/display/fake_display.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

using display::FakeDisplaySystem;

class RecordingDisplayEncoder final : public host::IDisplayEncoder {
 public:
  void PauseScreenCapture() override {
    calls.push_back("Pause");
    if (throw_on_pause-- == 1) throw std::runtime_error("pause failed");
  }
  void ResumeScreenCapture() override { calls.push_back("Resume"); }
  void SetSwitchMonitorState(bool s) override { calls.push_back("SwitchState " + std::to_string(s)); }
  bool InitDesktopCapture() override {
    calls.push_back("InitDesktopCapture");
    return true;
  }
  // Logged, not recorded: the order against the switch's own lines is what matters.
  void NotifyMonitorSwitch(int monitor) override { WriteLog(0, "test : notify %d", monitor); }
  bool SwitchCaptureArea(int monitor, const host::MonitorEntry& e) override {
    if (throw_on_area-- == 1) throw std::runtime_error("capture could not be moved");
    calls.push_back("Area " + std::to_string(monitor) + " " + std::to_string(e.left) + "," + std::to_string(e.top) +
                    " " + std::to_string(e.width) + "x" + std::to_string(e.height));
    return true;
  }
  void ClearRelaunchMarker() override { calls.push_back("ClearRelaunchMarker"); }
  void StorePreviousCaptureSize(int w, int h) override {
    calls.push_back("Previous " + std::to_string(w) + "x" + std::to_string(h));
  }
  int GetEncodeType() override { return encode_type; }
  std::vector<std::string> calls;
  int encode_type = 0;
  int throw_on_pause = 0;  // 1: the next pause fails
  int throw_on_area = 0;   // 1: the next move of the capture fails
};

// Two monitors side by side on a scripted display, the monitor handling over them, and the service's
// end of the socket the monitor texts go to.
struct DisplaysRig {
  DisplaysRig() {
    fake.SetMonitors({FakeDisplaySystem::MakeMonitor("\\\\.\\DISPLAY1", "A", 0, 0, 1920, 1080,
                                                     {{1280, 1024}, {1920, 1080}}),
                      FakeDisplaySystem::MakeMonitor("\\\\.\\DISPLAY2", "B", 1920, 0, 1366, 768, {{1366, 768}})});
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    socket = std::make_unique<host::ServiceSocket>(fds[0]);
    peer = fds[1];
    sender = std::make_unique<host::ServiceSender>(socket.get());
    store = std::make_unique<host::AdapterStore>(&fake);
    displays = std::make_unique<host::HostDisplays>(*store, &fake, ini(), sender.get());
    displays->SetEncoder(&encoder);
  }
  ~DisplaysRig() { ::close(peer); }
  std::string ini() const { return dir.File("ZAVSettings.ini"); }
  // The types of the text messages written so far.
  std::vector<int> SentTypes() {
    std::string bytes;
    char b[4096];
    ssize_t n;
    while ((n = ::recv(peer, b, sizeof b, MSG_DONTWAIT)) > 0) bytes.append(b, static_cast<size_t>(n));
    std::vector<int> types;
    for (size_t at = 0; at + 5 <= bytes.size();) {
      types.push_back(static_cast<uint8_t>(bytes[at]));
      at += 5 + base::ReadBE32(reinterpret_cast<const uint8_t*>(bytes.data()) + at + 1);
    }
    return types;
  }
  zvtest::TempDir dir;
  FakeDisplaySystem fake;
  std::unique_ptr<host::ServiceSocket> socket;
  int peer = -1;
  std::unique_ptr<host::ServiceSender> sender;
  std::unique_ptr<host::AdapterStore> store;
  RecordingDisplayEncoder encoder;
  std::unique_ptr<host::HostDisplays> displays;
};

TEST(HostDisplays, SwitchRequestsMoveTheCaptureOnlyToMonitorsOfTheTable) {
  struct Case {
    int viewer_type, first, second;
    int expected_monitor;        // after the request
    std::string expected_area;   // empty: the capture is not moved
  };
  const Case cases[] = {
      {11, 2, 2, 2, "Area 2 1920,0 1366x768"},
      {11, 1, 2, 1, ""},                          // two different values switch nothing
      {11, 5, 5, 1, ""},                          // no monitor 5
      {11, 101, 101, 1, ""},                      // beyond the table
      {11, 0, 0, 0, "Area 0 0,0 3286x1080"},      // all monitors in one picture
      {10, 3, 3, 0, "Area 0 0,0 3286x1080"},      // the older viewers' code for all monitors
      {10, 2, 1, 1, ""},
  };
  for (const Case& c : cases) {
    DisplaysRig r;
    r.displays->SetViewer(c.viewer_type, 7800);
    ASSERT_FALSE(r.displays->SetInitialResolution("1", 0, 1));
    r.encoder.calls.clear();
    r.displays->OnSwitchMonitorRequest(c.first, c.second);
    EXPECT_EQ(r.displays->GetCurrentMonitor(), c.expected_monitor) << c.first << "," << c.second;
    ASSERT_GE(r.encoder.calls.size(), 2u);
    EXPECT_EQ(r.encoder.calls.front(), "Pause");
    EXPECT_EQ(r.encoder.calls.back(), "Resume");
    const bool moved = std::find(r.encoder.calls.begin(), r.encoder.calls.end(), c.expected_area) != r.encoder.calls.end();
    if (c.expected_area.empty()) {
      EXPECT_EQ(r.encoder.calls.size(), 2u) << c.first << "," << c.second;
      EXPECT_TRUE(r.SentTypes().empty());
    } else {
      EXPECT_TRUE(moved) << c.expected_area;
      EXPECT_EQ(r.SentTypes(), std::vector<int>{18});  // the new monitor's text
      EXPECT_EQ(base::ReadIniString(r.ini(), "ReLaunch", "RelaunchHostHW", "", 8), "1");
    }
  }
}

// The active encoder's capture is told of the switch before the captured area moves.
TEST(HostDisplays, TheEncoderHearsOfTheSwitchBeforeTheAreaMoves) {
  zvtest::LogCapture logs;
  DisplaysRig r;
  r.displays->SetViewer(11, 7800);
  ASSERT_FALSE(r.displays->SetInitialResolution("1", 0, 1));
  r.displays->OnSwitchMonitorRequest(2, 2);
  const std::string text = logs.Text();
  size_t at = 0;
  for (const char* line : {"MONITOR : Calling ProcessSwitchMonitor.", "MONITOR : Setting monitor at SwitchMonitor.",
                           "test : notify 2", "SWITCH_MONITOR : Desktop : Switched Desktop to 2(WxH) : 1366x768",
                           "SWITCH_MONITOR : updateParams"}) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
    at = found;
  }
}

// A sign-out relaunch starts on its monitor: the capture moves there, and no encoder is told of a switch.
TEST(HostDisplays, ASignOutRelaunchMovesTheCaptureWithoutASwitchNotice) {
  zvtest::LogCapture logs;
  DisplaysRig r;
  ASSERT_FALSE(r.displays->SetInitialResolution("1", 0, 1));
  r.encoder.calls.clear();
  r.displays->ProcessSwitchMonitorSignOut(2);
  EXPECT_EQ(r.encoder.calls, std::vector<std::string>{"Area 2 1920,0 1366x768"});
  EXPECT_FALSE(logs.Contains("test : notify")) << logs.Text();
}

// A switch that fails runs once more from the pause, with the second run's texts, and capture resumes.
TEST(HostDisplays, AFailedSwitchRunsOnceMoreWithItsOwnTexts) {
  struct Case {
    const char* what;
    int first, second;
    int throw_on_pause, throw_on_area;
    std::vector<std::string> lines;
    const char* absent;
    int monitor;
  };
  const Case cases[] = {
      {"the capture cannot be moved", 2, 2, 0, 1,
       {"SWITCH_MONITOR : Desktop : Switch Montor (Non Driver mode), pause updates",
        "SWITCH_MONITOR : Desktop : Switch Montor (Non Driver mode), pause updates Ex",
        "SWITCH_MONITOR : Desktop : Switched Desktop to 2(WxH) : 1366x768",
        "SWITCH_MONITOR : Desktop : Resumed Updates (Non Driver mode), Switch Monitor"},
       "SWITCH_MONITOR : Desktop : Switch Monitor C", 2},
      {"the pause fails on a pair that names no monitor", 1, 2, 1, 0,
       {"SWITCH_MONITOR : Desktop : Switch Montor (Non Driver mode), pause updates",
        "SWITCH_MONITOR : Desktop : Switch Montor (Non Driver mode), pause updates Ex",
        "SWITCH_MONITOR : Desktop : Switch Monitor C x: 1, y: 2",
        "SWITCH_MONITOR : Desktop : Resumed Updates (Non Driver mode), Switch Monitor"},
       "SWITCH_MONITOR : Desktop : Switch Monitor ND", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::LogCapture logs;
    DisplaysRig r;
    r.displays->SetViewer(11, 7800);
    ASSERT_FALSE(r.displays->SetInitialResolution("1", 0, 1));
    r.encoder.calls.clear();
    r.encoder.throw_on_pause = c.throw_on_pause;
    r.encoder.throw_on_area = c.throw_on_area;
    r.displays->OnSwitchMonitorRequest(c.first, c.second);
    const std::string text = logs.Text();
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = text.find(line, at);
      ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
      at = found + line.size();
    }
    EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
    EXPECT_EQ(logs.Count("SWITCH_MONITOR : Desktop : Resumed Updates (Non Driver mode), Switch Monitor"), 1u);
    EXPECT_EQ(std::count(r.encoder.calls.begin(), r.encoder.calls.end(), "Pause"), 2);
    EXPECT_EQ(r.encoder.calls.back(), "Resume");
    EXPECT_EQ(r.displays->GetCurrentMonitor(), c.monitor);
  }
}

TEST(HostDisplays, SwitchRewritesTheCapturedMonitorInRemoteResolution) {
  DisplaysRig r;
  base::WriteIniString(r.ini(), "General Settings", "RemoteResolution", "1920*1080*60*1;1366*768*2;1;");
  r.displays->SetInitialResolution("1920*1080*60*1;1366*768*2;1;", 1, 1);
  r.displays->SetViewer(11, 7800);
  r.displays->OnSwitchMonitorRequest(2, 2);
  EXPECT_EQ(base::ReadIniString(r.ini(), "General Settings", "RemoteResolution", "", 256),
            "1920*1080*60*1;1366*768*2;2;");
}

TEST(HostDisplays, LeavingAllMonitorsRequestsACaptureReset) {
  DisplaysRig r;
  r.displays->SetInitialResolution("1", 0, 1);
  r.displays->ProcessSwitchMonitor(2);
  EXPECT_FALSE(r.displays->IsCaptureResetRequested());
  r.displays->ProcessSwitchMonitor(0);
  EXPECT_TRUE(r.displays->all_monitors());
  EXPECT_FALSE(r.displays->IsCaptureResetRequested());
  r.displays->ProcessSwitchMonitor(2);
  EXPECT_TRUE(r.displays->IsCaptureResetRequested());
  r.displays->ClearCaptureResetRequest();
  EXPECT_FALSE(r.displays->IsCaptureResetRequested());
}

TEST(HostDisplays, InitialResolutionChangesOnlyListedMonitorsAndFallsBackOnBadText) {
  struct Case {
    std::string text;
    int default_monitor;
    int expected_monitor;
    size_t expected_mode_changes;
  };
  const Case cases[] = {
      {"2", 1, 2, 0},                          // the monitor alone: nothing changes
      {"1280*1024*60*1;2", 1, 2, 1},           // monitor 1 to a listed mode, capture monitor 2
      {"1280*1024*60*7;1", 1, 1, 0},           // no monitor 7
      {"1280*1024;2", 1, 1, 0},                // two fields: the whole text is refused
      {"1280*1024*60*1*9;2", 2, 2, 0},         // five fields likewise
      {"9", 1, 1, 0},                          // beyond the table: the primary monitor
  };
  for (const Case& c : cases) {
    DisplaysRig r;
    EXPECT_FALSE(r.displays->SetInitialResolution(c.text, 0, c.default_monitor)) << c.text;
    EXPECT_EQ(r.displays->GetCurrentMonitor(), c.expected_monitor) << c.text;
    size_t changes = 0;
    for (const auto& call : r.fake.ModeChangeCalls()) changes += call.test_only ? 0 : 1;
    EXPECT_EQ(changes, c.expected_mode_changes) << c.text;
  }
}

TEST(HostDisplays, TheRemovedMonitorStartsPaused) {
  DisplaysRig r;
  base::WriteIniString(r.ini(), "General Settings", "LMADetachedMonitorNo", "2");
  EXPECT_TRUE(r.displays->SetInitialResolution("2", 0, 1));
  EXPECT_EQ(r.displays->GetCurrentMonitor(), 1);
}

TEST(HostDisplays, EncodeSizeFollowsTheTable) {
  struct Case {
    int cw, ch, vw, vh;
    bool fits;
    int encode_type, viewer_build;
    bool sets_size;
  };
  const Case cases[] = {
      {2560, 1440, 1920, 1080, true, 0, 7800, false},
      {2560, 1440, 0, 0, true, 0, 7800, false},
      {5120, 2880, 0, 0, false, 1, 7800, false},
      {3840, 2160, 0, 0, true, 1, 7696, true},   // Intel, 4K: the size is set without message 18
      {3840, 2160, 0, 0, true, 1, 7695, false},
      {0, 0, 0, 0, true, 0, 7800, false},              // sizes of 0 divide nothing
  };
  for (const Case& c : cases) {
    DisplaysRig r;
    r.displays->SetInitialResolution("1", 0, 1);
    r.displays->SetDimensionsSent(true);
    r.encoder.encode_type = c.encode_type;
    r.displays->SetViewer(11, c.viewer_build);
    EXPECT_EQ(r.displays->updateParams(c.cw, c.ch, c.vw, c.vh), c.fits) << c.cw << "x" << c.ch;
    EXPECT_EQ(r.store->EncoderSize().first, c.sets_size ? 3840 : 0) << c.cw << "x" << c.ch;
    EXPECT_TRUE(r.SentTypes().empty());
  }
}

TEST(HostDisplays, NewEncodeSizeIsToldOnceDimensionsWereSent) {
  DisplaysRig r;
  r.displays->SetInitialResolution("1", 0, 1);
  EXPECT_FALSE(r.displays->SetEncWidthAndHeight(1920, 1080, false));  // nothing sent to the viewer yet
  r.displays->SetDimensionsSent(true);
  EXPECT_TRUE(r.displays->SetEncWidthAndHeight(1280, 1024, false));
  EXPECT_FALSE(r.displays->SetEncWidthAndHeight(1280, 1024, false));  // not new
  EXPECT_EQ(r.SentTypes(), std::vector<int>{18});
}

TEST(HostDisplays, DisplayChangeRebuildsTheTableAndTellsTheViewer) {
  DisplaysRig r;
  r.displays->SetInitialResolution("1", 0, 1);
  r.displays->SetDimensionsSent(true);
  r.encoder.calls.clear();
  r.fake.Plug(FakeDisplaySystem::MakeMonitor("\\\\.\\DISPLAY3", "C", 3286, 0, 1024, 768, {{1024, 768}}));
  r.displays->OnDisplayChange();
  EXPECT_EQ(r.displays->GetAttachedMonitorCount(), 3);
  EXPECT_EQ(base::ReadIniString(r.ini(), "ReLaunch", "RelaunchHostHW", "", 8), "1");
  EXPECT_NE(std::find(r.encoder.calls.begin(), r.encoder.calls.end(), "ClearRelaunchMarker"), r.encoder.calls.end());
  EXPECT_EQ(r.SentTypes(), std::vector<int>{21});  // the names, as more than one monitor is there
  host::MonitorEntry third;
  EXPECT_TRUE(r.displays->GetMonitor(3, third));
  EXPECT_EQ(third.width, 1024);
  // After shutdown began only the all-monitors text would follow; with monitor 1 captured, nothing.
  r.displays->SetClosing();
  r.displays->OnDisplayChange();
  EXPECT_TRUE(r.SentTypes().empty());
}

// The older release: a switch request and a display change go to its own updates, not to the current
// host's messages and marker rule; with the hooks cleared the current steps run again.
TEST(HostDisplays, OlderHooksTakeSwitchesAndDisplayChangesUntilCleared) {
  DisplaysRig r;
  r.displays->SetViewer(11, 7695);
  ASSERT_FALSE(r.displays->SetInitialResolution("1", 0, 1));
  base::WriteIniString(r.ini(), "General Settings", "RemoteResolution", "1920*1080*1;1;");
  std::vector<int> switches;
  int changes = 0;
  r.displays->SetOlderHooks({[&](int monitor) {
                               switches.push_back(monitor);
                               r.displays->MoveCaptureTo(monitor);
                             },
                             [&] { ++changes; }});
  r.encoder.calls.clear();
  r.displays->OnSwitchMonitorRequest(2, 2);
  EXPECT_EQ(switches, std::vector<int>{2});
  EXPECT_EQ(r.displays->GetCurrentMonitor(), 2);
  EXPECT_NE(std::find(r.encoder.calls.begin(), r.encoder.calls.end(), "Area 2 1920,0 1366x768"), r.encoder.calls.end());
  EXPECT_TRUE(r.SentTypes().empty());
  EXPECT_EQ(base::ReadIniString(r.ini(), "General Settings", "RemoteResolution", "", 256), "1920*1080*1;1;");
  // A request that names no monitor does not reach the hook; a number past the table is refused.
  r.displays->OnSwitchMonitorRequest(1, 2);
  EXPECT_EQ(switches.size(), 1u);
  EXPECT_FALSE(r.displays->MoveCaptureTo(65535));
  EXPECT_EQ(r.displays->GetCurrentMonitor(), 2);

  r.fake.Plug(FakeDisplaySystem::MakeMonitor("\\\\.\\DISPLAY3", "C", 3286, 0, 1024, 768, {{1024, 768}}));
  r.displays->SetDimensionsSent(true);
  r.displays->OnDisplayChange();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(r.displays->GetAttachedMonitorCount(), 3);
  EXPECT_TRUE(r.SentTypes().empty());

  r.displays->SetOlderHooks({});
  r.displays->OnSwitchMonitorRequest(1, 1);
  EXPECT_EQ(switches.size(), 1u);
  EXPECT_EQ(r.SentTypes(), std::vector<int>{18});
}

TEST(HostDisplays, CapturedMonitorUnpluggedPausesAndItsReturnResumes) {
  DisplaysRig r;
  r.displays->SetViewer(11, 7800);
  r.displays->SetInitialResolution("2", 0, 1);
  r.encoder.calls.clear();
  const auto second = r.fake.Monitors()[1];
  ASSERT_TRUE(r.fake.Unplug("\\\\.\\DISPLAY2"));
  r.displays->OnDisplayChange();
  EXPECT_EQ(r.encoder.calls.back(), "Pause");
  EXPECT_EQ(base::ReadIniString(r.ini(), "General Settings", "LMADetachedMonitor", "", 100), "\\\\.\\DISPLAY2");
  r.encoder.calls.clear();
  r.fake.Plug(second);
  r.displays->OnDisplayChange();
  EXPECT_NE(std::find(r.encoder.calls.begin(), r.encoder.calls.end(), "Resume"), r.encoder.calls.end());
  EXPECT_NE(std::find(r.encoder.calls.begin(), r.encoder.calls.end(), "Area 2 1920,0 1366x768"), r.encoder.calls.end());
  EXPECT_EQ(base::ReadIniString(r.ini(), "General Settings", "LMADetachedMonitor", "", 100), "");
}

TEST(HostDisplays, CapturedMonitorGoneWithAnotherEndsTheHost) {
  DisplaysRig r;
  r.fake.Plug(FakeDisplaySystem::MakeMonitor("\\\\.\\DISPLAY3", "C", 3286, 0, 1024, 768, {{1024, 768}}));
  r.store->ClearAdapterData("third monitor");
  r.displays->SetInitialResolution("2", 0, 1);
  ASSERT_TRUE(r.fake.Unplug("\\\\.\\DISPLAY2"));
  ASSERT_TRUE(r.fake.Unplug("\\\\.\\DISPLAY3"));
  base::ScopedTestExit exit;
  EXPECT_THROW(r.displays->OnDisplayChange(), base::ExitRequested);
  EXPECT_EQ(exit.code(), 0);  // the service starts a new host for the monitors left
}

TEST(HostDisplays, OnlyIdentifiedMonitorsArePhysical) {
  DisplaysRig r;
  auto with_id = [](std::string id) {
    auto m = FakeDisplaySystem::MakeMonitor("\\\\.\\DISPLAY1", "A", 0, 0, 1920, 1080, {{1920, 1080}});
    m.identifier = std::move(id);
    return m;
  };
  r.fake.SetMonitors({with_id("MONITOR\\Default_Monitor")});
  EXPECT_FALSE(r.displays->IsPhysicalMonitorAttached());
  r.fake.SetMonitors({with_id("MONITOR\\Default_Monitor"), with_id("MONITOR\\DEL40F7")});
  EXPECT_TRUE(r.displays->IsPhysicalMonitorAttached());
  r.fake.SetMonitors({with_id("MONITOR\\AB")});  // too short to name a real monitor
  EXPECT_FALSE(r.displays->IsPhysicalMonitorAttached());
}

TEST(HostDisplays, PrimaryDisplayDeviceIsTheOneMarkedPrimary) {
  DisplaysRig r;
  EXPECT_EQ(r.displays->FindPrimaryDisplayDevice(), "");
  auto monitors = r.fake.Monitors();
  monitors[1].primary = true;
  r.fake.SetMonitors(monitors);
  EXPECT_EQ(r.displays->FindPrimaryDisplayDevice(), "\\\\.\\DISPLAY2");
  r.fake.SetReachable(false);
  EXPECT_EQ(r.displays->FindPrimaryDisplayDevice(), "");
}

}  // namespace

namespace {

// The standard edition's rig: its monitor rules, with time that passes only for the rules' sleeps.
struct StandardRig : DisplaysRig {
  StandardRig() {
    displays->SetStandardMonitorRules(true);
    displays->SetClock(&clock);
  }
  base::FakeClock clock{1'000'000, /*auto_advance=*/true};
};

TEST(HostDisplaysStandard, DisplayChangesReinitialiseCaptureAndFollowTheMonitorCount) {
  const auto third = FakeDisplaySystem::MakeMonitor("\\\\.\\DISPLAY3", "C", 3286, 0, 1024, 768, {{1024, 768}});
  struct Case {
    const char* what;
    int captured;
    std::function<void(FakeDisplaySystem&)> change;
    std::vector<int> sent;
    const char* area;  // the re-initialised capture
  };
  const std::vector<Case> cases = {
      // Two to one: 201, so 19 before 18; monitor 2 is gone and capture falls back to monitor 1.
      {"unplug the captured second", 2, [](FakeDisplaySystem& f) { f.Unplug("\\\\.\\DISPLAY2"); }, {19, 18},
       "Area 1 0,0 1920x1080"},
      // Two to three: 200, then the names (more than one monitor).
      {"plug a third", 1, [&](FakeDisplaySystem& f) { f.Plug(third); }, {19, 18, 21}, "Area 1 0,0 1920x1080"},
      // A mode change: the type stays, no 19.
      {"mode change", 1, [](FakeDisplaySystem& f) { f.ChangeMode("\\\\.\\DISPLAY1", {1280, 1024, 0}, false); },
       {18, 21}, "Area 1 0,0 1280x1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandardRig r;
    EXPECT_FALSE(r.displays->SetInitialResolution(std::to_string(c.captured), 0, 1));
    r.displays->SetDimensionsSent(true);
    r.encoder.calls.clear();
    c.change(r.fake);
    r.displays->OnDisplayChange();
    EXPECT_EQ(r.SentTypes(), c.sent);
    // Paused around the re-initialisation and resumed on the way out.
    ASSERT_GE(r.encoder.calls.size(), 3u);
    EXPECT_EQ(r.encoder.calls.back(), "Resume");
    EXPECT_NE(std::find(r.encoder.calls.begin(), r.encoder.calls.end(), "Pause"), r.encoder.calls.end());
    const auto area = std::find(r.encoder.calls.begin(), r.encoder.calls.end(), c.area);
    ASSERT_NE(area, r.encoder.calls.end());
    // The full-screen capture is made ready again just before the encoder is rebuilt at the new area.
    ASSERT_NE(area, r.encoder.calls.begin());
    EXPECT_EQ(*(area - 1), "InitDesktopCapture");
    // The new size is recorded as the previous capture size before the re-initialisation.
    const std::string area_text = c.area;
    const auto previous = std::find(r.encoder.calls.begin(), r.encoder.calls.end(),
                                    "Previous " + area_text.substr(area_text.rfind(' ') + 1));
    ASSERT_NE(previous, r.encoder.calls.end());
    EXPECT_LT(previous, area - 1);
    EXPECT_EQ(r.clock.Sleeps().front(), 200);
    // No LMA... keys in either direction.
    EXPECT_EQ(base::ReadIniString(r.ini(), "General Settings", "LMARemovedMonitor", "none", 100), "none");
    EXPECT_EQ(base::ReadIniString(r.ini(), "General Settings", "LMADetachedMonitor", "none", 100), "none");
  }
}

TEST(HostDisplaysStandard, OneMonitorToTwoSendsNo19) {
  StandardRig r;
  ASSERT_TRUE(r.fake.Unplug("\\\\.\\DISPLAY2"));
  r.displays->SetInitialResolution("1", 0, 1);
  r.displays->SetDimensionsSent(true);
  r.fake.Plug(FakeDisplaySystem::MakeMonitor("\\\\.\\DISPLAY2", "B", 1920, 0, 1366, 768, {{1366, 768}}));
  r.displays->OnDisplayChange();
  EXPECT_EQ(r.SentTypes(), (std::vector<int>{18, 21}));
}

TEST(HostDisplaysStandard, AChangeBeforeTheFirstProtocolReinitialisesAndSendsNothing) {
  StandardRig r;
  r.displays->SetInitialResolution("1", 0, 1);
  r.encoder.calls.clear();
  r.fake.ChangeMode("\\\\.\\DISPLAY1", {1280, 1024, 0}, false);
  r.displays->OnDisplayChange();
  EXPECT_TRUE(r.SentTypes().empty());
  EXPECT_TRUE(r.displays->skipped_protocol());
  EXPECT_NE(std::find(r.encoder.calls.begin(), r.encoder.calls.end(), "Area 1 0,0 1280x1024"), r.encoder.calls.end());
  EXPECT_EQ(r.encoder.calls.back(), "Resume");
}

TEST(HostDisplaysStandard, InitialMonitorFallsBackToOneAndNeverStartsPaused) {
  struct Case {
    std::string text;
    int monitor;
  } cases[] = {{"2", 2}, {"1280*1024*60*1;x", 1}, {"9", 1}, {"", 1}};
  for (const Case& c : cases) {
    StandardRig r;
    base::WriteIniString(r.ini(), "General Settings", "LMADetachedMonitorNo", "2");  // not the standard's key
    EXPECT_FALSE(r.displays->SetInitialResolution(c.text, 0, 2)) << c.text;
    EXPECT_EQ(r.displays->GetCurrentMonitor(), c.monitor) << c.text;
  }
}

}  // namespace
