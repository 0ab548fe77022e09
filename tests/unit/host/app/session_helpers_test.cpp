// The host's side helpers: desktop appearance decisions on a fake desktop, the idle time-out on a fake
// clock, the helper launches against the stand-ins, and the two path messages on a fake route.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/clock.h"
#include "base/ini.h"
#include "base/paths.h"
#include "host/app/desktop_appearance.h"
#include "host/app/edition_policy.h"
#include "host/app/host_helper_launches.h"
#include "host/app/sender_hang_close.h"
#include "host/app/session_watchers.h"
#include "platform/ipc/fake_ipc.h"
#include "platform/process/process.h"
#include "platform/system/fake_desktop_shell.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"

namespace host {
namespace {

TEST(WallpaperDecision, PolicyThenSettingThenHandshake) {
  struct Case {
    const char *policy, *remove, *hide;
    WallpaperAction want;
  };
  const Case cases[] = {
      {"1", "0", "0", WallpaperAction::kSave},   {"0", "1", "1", WallpaperAction::kNone},
      {"", "1", "0", WallpaperAction::kSave},    {"", "1", "1", WallpaperAction::kRemove},
      {"", "0", "1", WallpaperAction::kNone},    {"7", "1", "2", WallpaperAction::kNone},
      {"1", "0", "1", WallpaperAction::kRemove},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecideWallpaper(c.policy, c.remove, c.hide), c.want) << c.policy << "/" << c.remove << "/" << c.hide;
}

TEST(DesktopAppearanceRuns, FirstRunSavesNextRemovesRestoreBringsItBack) {
  zvtest::TempDir dir;
  const std::string ini = dir.File("ZAVSettings.ini");
  const std::string folder = dir.path() + "/";
  base::WriteIniString(ini, "General Settings", "RemoveWallpaper", "1");
  platform::system::FakeDesktopShell shell;
  shell.SetWallpaper("picture");

  DesktopAppearance first(shell);
  RunDesktopAppearance(first, ini, folder);
  EXPECT_EQ(base::ReadIniString(ini, "General Settings", "HideWallPaper", "", 8), "1");
  EXPECT_EQ(base::ReadIniString(ini, "General Settings", "WallPaperPath", "", 1024), folder + kWallpaperFileName);
  EXPECT_EQ(shell.wallpaper(), "picture");  // the first run leaves it in place
  EXPECT_EQ(zvtest::ReadFileBytes(folder + kWallpaperFileName), "picture");

  DesktopAppearance second(shell);
  RunDesktopAppearance(second, ini, folder);
  EXPECT_EQ(shell.wallpaper(), "");

  RestoreWallpaperFromSettings(shell, ini);
  EXPECT_EQ(shell.wallpaper(), "picture");
  EXPECT_EQ(base::ReadIniString(ini, "General Settings", "HideWallPaper", "", 8), "0");
}

TEST(DesktopAppearanceRuns, EmptyWallpaperWritesNoPath) {
  zvtest::TempDir dir;
  const std::string ini = dir.File("ZAVSettings.ini");
  base::WriteIniString(ini, "General Settings", "RemoveWallpaper", "1");
  platform::system::FakeDesktopShell shell;
  DesktopAppearance appearance(shell);
  RunDesktopAppearance(appearance, ini, dir.path() + "/");
  EXPECT_EQ(base::ReadIniString(ini, "General Settings", "WallPaperPath", "none", 1024), "none");
}

TEST(DesktopAppearanceRuns, FontSmoothingIsSwitchedOffOnlyWhenOn) {
  struct Case {
    bool smoothing, cleartype;
  };
  for (const Case c : {Case{true, true}, Case{false, false}, Case{true, false}}) {
    zvtest::TempDir dir;
    const std::string ini = dir.File("ZAVSettings.ini");
    base::WriteIniString(ini, "General Settings", "FontSmothing", "1");
    platform::system::FakeDesktopShell shell;
    shell.SetFonts(c.smoothing, c.cleartype);
    DesktopAppearance appearance(shell);
    RunDesktopAppearance(appearance, ini, dir.path() + "/");
    EXPECT_EQ(shell.FontSmoothing(), false);
    EXPECT_EQ(shell.ClearType(), false);
  }
}

// The older release's reset at the end of the last connection puts back what the run switched off,
// as it was saved, and only while FontSmothing still asks for it.
TEST(DesktopAppearanceRuns, OlderResetPutsBackWhatTheRunSwitchedOff) {
  struct Case {
    bool smoothing, cleartype;
    const char* setting_at_reset;
    bool smoothing_after, cleartype_after;
    bool reverted;
  };
  const Case cases[] = {
      {true, true, "1", true, true, true},
      {true, false, "1", true, false, true},
      {false, true, "1", false, true, true},
      {false, false, "1", false, false, false},  // nothing was switched off
      {true, true, "0", false, false, false},    // the setting changed during the session
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.smoothing << c.cleartype << " " << c.setting_at_reset);
    zvtest::TempDir dir;
    const std::string ini = dir.File("ZAVSettings.ini");
    base::WriteIniString(ini, "General Settings", "FontSmothing", "1");
    platform::system::FakeDesktopShell shell;
    shell.SetFonts(c.smoothing, c.cleartype);
    DesktopAppearance appearance(shell);
    RunDesktopAppearance(appearance, ini, dir.path() + "/");
    base::WriteIniString(ini, "General Settings", "FontSmothing", c.setting_at_reset);
    zvtest::LogCapture logs;
    ResetDesktopAppearanceOlder(&appearance, ini);
    EXPECT_EQ(shell.FontSmoothing(), c.smoothing_after);
    EXPECT_EQ(shell.ClearType(), c.cleartype_after);
    EXPECT_EQ(logs.Contains("FONT : Smoothing Disabled: So reverting back"), c.reverted);
    EXPECT_EQ(logs.Contains("WALLPAPER : Enabled font smoothing"), std::string(c.setting_at_reset) == "1");
    // Reset once, the flag is clear: a second reset reverts nothing.
    ResetDesktopAppearanceOlder(&appearance, ini);
    EXPECT_LE(logs.Count("FONT : Smoothing Disabled: So reverting back"), 1u);
  }
  zvtest::LogCapture logs;
  ResetDesktopAppearanceOlder(nullptr, "unused.ini");
  EXPECT_TRUE(logs.Contains("WALLPAPER : ZAVVideoEncoding object null moving back."));
}

class IdleTimeoutTest : public ::testing::Test {
 protected:
  IdleTimeoutTest() : ipc_(&clock_), ipc_override_(ipc_) {
    ini_ = dir_.File("ZAVSettings.ini");
    base::WriteIniString(ini_, "RegSettings", "Username", "bob");
    base::WriteIniString(ini_, "bob", "Idle_timeout_status", "1");
  }
  void Send(uint8_t notice) {
    std::lock_guard<std::mutex> g(mu_);
    notices_.push_back({notice, clock_.NowMs() - start_});
  }
  size_t notices() {
    std::lock_guard<std::mutex> g(mu_);
    return notices_.size();
  }
  // Advances a minute at a time, each once the watcher has taken up its wait.
  void AdvanceMinutes(InactivityWatcher& w, int minutes) {
    for (int i = 0; i < minutes; ++i) {
      const int64_t checks = w.checks();
      ASSERT_TRUE(zvtest::WaitUntil([&] { return clock_.WaitPolls() > polls_; }, 10'000));
      clock_.Advance(kIdleCheckMs);
      ASSERT_TRUE(zvtest::WaitUntil([&] { return w.checks() > checks || notices() > 0; }, 10'000));
      polls_ = clock_.WaitPolls();
    }
  }

  // The one notice; a watcher that never sends it is stopped here, or it would hold the test at its end
  // and the failure would go unreported.
  bool WaitNotice(InactivityWatcher& w) {
    const bool noticed = zvtest::WaitUntil([&] { return notices() == 1; }, 10'000);
    if (!noticed) StopWatcher(w);
    return noticed;
  }

  void SetEventWakesOneCheck(const std::string& name) {
    InactivityWatcher w(ini_, [this](uint8_t n) { Send(n); }, &clock_);
    ASSERT_TRUE(w.StartIfEnabled());
    auto event = ipc_.OpenEvent(name);
    ASSERT_TRUE(event);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return clock_.WaitPolls() > 0; }, 10'000));
    event->Set();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return w.checks() == 1; }, 10'000));
    // The watcher is back in a timed wait with the clock standing still: no further checks.
    const int64_t polls = clock_.WaitPolls();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return clock_.WaitPolls() > polls + 50; }, 10'000));
    EXPECT_EQ(w.checks(), 1);
    EXPECT_FALSE(ipc_.EventIsSet(name));
    EXPECT_EQ(notices(), 0u);
    StopWatcher(w);
  }

  // The watcher's waits run on the fake clock: it stops once the clock moves on.
  void StopWatcher(InactivityWatcher& w) {
    std::atomic<bool> done{false};
    std::thread stopper([&] {
      w.Stop();
      done = true;
    });
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] {
          clock_.Advance(kIdleCheckMs);
          return done.load();
        },
        10'000));
    stopper.join();
  }

  zvtest::TempDir dir_;
  std::string ini_;
  base::FakeClock clock_;
  platform::ipc::FakeIpc ipc_;
  platform::ipc::ScopedIpcOverride ipc_override_;
  std::mutex mu_;
  std::vector<std::pair<uint8_t, int64_t>> notices_;
  int64_t start_ = 0;
  int64_t polls_ = 0;
};

TEST_F(IdleTimeoutTest, NoticeComesAtTheFirstCheckAfterTheIdleMinutes) {
  InactivityWatcher w(ini_, [this](uint8_t n) { Send(n); }, &clock_);
  start_ = clock_.NowMs();
  ASSERT_TRUE(w.StartIfEnabled());
  AdvanceMinutes(w, 29);
  EXPECT_EQ(notices(), 0u);
  AdvanceMinutes(w, 1);
  ASSERT_TRUE(WaitNotice(w));
  EXPECT_EQ(notices_[0].first, kIdleNotice);
  EXPECT_GE(notices_[0].second, 30 * 60'000);
  EXPECT_LE(notices_[0].second, 31 * 60'000);
}

// With the debug switch on, every check says so, and every check that does not end the wait names the
// two times; without it neither line is written.
TEST_F(IdleTimeoutTest, DebugLoggingNamesEveryCheck) {
  for (const bool debug : {true, false}) {
    SCOPED_TRACE(debug);
    base::WriteIniString(ini_, "General Settings", "debug_desktop", debug ? "1" : "0");
    zvtest::LogCapture logs;
    {
      std::lock_guard<std::mutex> g(mu_);
      notices_.clear();
    }
    polls_ = clock_.WaitPolls();
    InactivityWatcher w(ini_, [this](uint8_t n) { Send(n); }, &clock_);
    start_ = clock_.NowMs();
    ASSERT_TRUE(w.StartIfEnabled());
    AdvanceMinutes(w, 30);
    ASSERT_TRUE(WaitNotice(w));
    w.Stop();
    const size_t checks = static_cast<size_t>(w.checks());
    ASSERT_GE(checks, 30u);
    EXPECT_EQ(logs.Count("timeout : InactivityTimerThread inside"), debug ? checks : 0u);
    EXPECT_EQ(logs.Count("ZAV new : timeout : m_lastEventSentTime:"), debug ? checks - 1 : 0u);
    EXPECT_EQ(logs.Count("ZAV new : timeout : closing "), 1u);
  }
}

TEST_F(IdleTimeoutTest, InputRestartsTheCount) {
  InactivityWatcher w(ini_, [this](uint8_t n) { Send(n); }, &clock_);
  start_ = clock_.NowMs();
  ASSERT_TRUE(w.StartIfEnabled());
  AdvanceMinutes(w, 29);
  w.OnInput();  // a key at 29 minutes
  AdvanceMinutes(w, 29);
  EXPECT_EQ(notices(), 0u);  // 58 minutes in: 29 after the key
  AdvanceMinutes(w, 1);
  ASSERT_TRUE(WaitNotice(w));
  EXPECT_GE(notices_[0].second, 59 * 60'000);
  EXPECT_LE(notices_[0].second, 60 * 60'000);
}

TEST_F(IdleTimeoutTest, ASetEventWakesOneCheckAndDoesNotSpin) {
  SetEventWakesOneCheck(base::MakeGlobalEventName(ini_, "InactivityTimeoutEvent"));
}

// The older release's event has a fixed name; being manual-reset, it too is reset after each wake.
TEST_F(IdleTimeoutTest, TheOlderReleasesFixedNameEventDoesNotSpin) {
  host::ScopedEdition edition(host::kOlderEdition);
  SetEventWakesOneCheck("Global\\InactivityTimeoutEvent");
}

// The minutes in force are logged; 0 stands for 30.
TEST_F(IdleTimeoutTest, TheMinutesInForceAreLogged) {
  for (const auto& [setting, line] : {std::pair<const char*, const char*>{"12", "ZAV : Settings : Inactivity Timeout : 12"},
                                      {"0", "ZAV : Settings : Inactivity Timeout : 30"}}) {
    base::WriteIniString(ini_, "bob", "idle_timeout_minutes", setting);
    zvtest::LogCapture log;
    InactivityWatcher w(ini_, [this](uint8_t n) { Send(n); }, &clock_);
    ASSERT_TRUE(w.StartIfEnabled());
    EXPECT_TRUE(log.Contains(line)) << setting;
    // The watcher notices the stop at its next timed wake.
    std::atomic<bool> stopped{false};
    std::thread mover([&] {
      while (!stopped.load()) {
        clock_.Advance(kIdleCheckMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    w.Stop();
    stopped = true;
    mover.join();
  }
}

TEST_F(IdleTimeoutTest, NoWatcherWithoutTheUsersSetting) {
  base::WriteIniString(ini_, "bob", "Idle_timeout_status", "0");
  InactivityWatcher w(ini_, [this](uint8_t n) { Send(n); }, &clock_);
  EXPECT_FALSE(w.StartIfEnabled());
}

class FakeRoute final : public IViewerP2PRoute {
 public:
  bool IsMainChannelActive() override { return active; }
  bool WriteMessage(uint8_t type, protocol::ByteView body) override {
    messages.push_back({type, std::string(body.begin(), body.end())});
    return true;
  }
  bool active = true;
  std::vector<std::pair<uint8_t, std::string>> messages;
};

TEST(PathMessages, CopiedPathGoesAsReadToTheViewerKindsThatTakeIt) {
  zvtest::TempDir dir;
  const std::string ini = dir.File("ZAVSettings.ini");
  base::WriteIniString(ini, "General Settings", "H2VCopiedFilePath", "C:\\a%b.txt");
  struct Case {
    int viewer_type;
    bool message;
  };
  for (const Case c : {Case{11, true}, Case{12, true}, Case{16, true}, Case{13, false}, Case{14, false}}) {
    FakeRoute route;
    std::vector<uint8_t> service;
    SendH2VCopiedFilePath(ini, c.viewer_type, route, [&](uint8_t b) { service.push_back(b); });
    EXPECT_EQ(service, std::vector<uint8_t>{kCopiedPathNotice}) << c.viewer_type;
    ASSERT_EQ(route.messages.size(), c.message ? 1u : 0u) << c.viewer_type;
    if (!c.message) continue;
    EXPECT_EQ(route.messages[0].first, kCopiedPathMessage);
    const std::string& body = route.messages[0].second;
    ASSERT_EQ(body.size(), 4u + 10u);
    EXPECT_EQ(base::ReadLE32(body.data()), 10u);
    EXPECT_EQ(body.substr(4), "C:\\a%b.txt");
  }
}

TEST(PathMessages, DragPathIsUtf8AndOnlyOverTheChannel) {
  zvtest::TempDir dir;
  const std::string ini = dir.File("HostDesc.ini");
  // U+1F600 is a surrogate pair in the file and one 4-byte sequence on the wire.
  base::WriteIniStringWide(ini, "DragAndDrop", "DragPath", u"C:\\d\U0001F600.txt");
  struct Case {
    int viewer_type;
    bool active;
    bool message;
  };
  for (const Case c : {Case{11, true, true}, Case{16, true, false}, Case{13, true, false}, Case{11, false, false}}) {
    FakeRoute route;
    route.active = c.active;
    SendDragPathToViewer(ini, c.viewer_type, route);
    ASSERT_EQ(route.messages.size(), c.message ? 1u : 0u) << c.viewer_type << c.active;
    if (!c.message) continue;
    EXPECT_EQ(route.messages[0].first, kDragPathMessage);
    EXPECT_EQ(route.messages[0].second.substr(4), "C:\\d\xF0\x9F\x98\x80.txt");
    EXPECT_EQ(base::ReadLE32(route.messages[0].second.data()), 12u);
  }
}

TEST(HelperLaunchesOfTheHost, SecondBlankScreenLaunchEndsOnlyOurFirst) {
  zvtest::TempDir dir;
  const std::string bin = dir.path() + "/bin";
  for (const char* h : {kBlankScreenHelper, kDnDLauncherProgram})
    ASSERT_FALSE(zvtest::CopyProgram(std::string(HELPERS_DIR) + "/" + h, bin).empty());
  auto& processes = platform::process::GetProcesses();
  auto pids_of = [&](const char* name) {
    std::vector<int> pids;
    for (const auto& p : processes.FindByName(name)) pids.push_back(p.pid);
    return pids;
  };
  auto has = [&](const char* name, int pid) {
    const auto pids = pids_of(name);
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
  };
  auto record_of = [&](int pid) {
    return zvtest::ReadFileBytes(bin + "/" + kBlankScreenHelper + "." + std::to_string(pid) + ".args");
  };
  zvtest::ChildProcess stranger({bin + "/" + kBlankScreenHelper});
  ASSERT_TRUE(stranger.ok());
  ASSERT_TRUE(LaunchBlankHostScreenHelper(bin));
  // Ours is the one whose record names our pid.
  const std::string own = std::to_string(getpid());
  int first = 0;
  ASSERT_TRUE(zvtest::WaitUntil(
      [&] {
        for (int pid : pids_of(kBlankScreenHelper))
          if (pid != stranger.pid() && record_of(pid) == bin + "/" + kBlankScreenHelper + '\0' + own + '\0') first = pid;
        return first != 0;
      },
      20'000));
  ASSERT_TRUE(LaunchBlankHostScreenHelper(bin));
  EXPECT_FALSE(has(kBlankScreenHelper, first));
  EXPECT_TRUE(has(kBlankScreenHelper, stranger.pid()));
  EXPECT_TRUE(stranger.running());
  EXPECT_EQ(processes.EndOwnProgramsNamed(kBlankScreenHelper), 1);

  // The drag-and-drop launcher only from an absolute folder.
  EXPECT_FALSE(LaunchDnDLauncher("relative/"));
  EXPECT_TRUE(LaunchDnDLauncher(bin + "/"));
  EXPECT_EQ(processes.EndOwnProgramsNamed(kDnDLauncherProgram), 1);
}

// The older release ends no running copy first: a second request starts a second one.
TEST(HelperLaunchesOfTheHost, OlderBlankScreenLaunchLeavesTheFirstRunning) {
  host::ScopedEdition edition(host::kOlderEdition);
  zvtest::TempDir dir;
  const std::string bin = dir.path() + "/bin";
  ASSERT_FALSE(zvtest::CopyProgram(std::string(HELPERS_DIR) + "/" + kBlankScreenHelper, bin).empty());
  auto& processes = platform::process::GetProcesses();
  const std::string own = bin + "/" + kBlankScreenHelper + '\0' + std::to_string(getpid()) + '\0';
  auto ours = [&] {
    int n = 0;
    for (const auto& p : processes.FindByName(kBlankScreenHelper))
      if (zvtest::ReadFileBytes(bin + "/" + kBlankScreenHelper + "." + std::to_string(p.pid) + ".args") == own) ++n;
    return n;
  };
  ASSERT_TRUE(LaunchBlankHostScreenHelper(bin));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ours() == 1; }, 20'000));
  ASSERT_TRUE(LaunchBlankHostScreenHelper(bin));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return ours() == 2; }, 20'000));
  EXPECT_EQ(processes.EndOwnProgramsNamed(kBlankScreenHelper), 2);
}

// The standard edition's launcher thread: the drag-and-drop launcher from the program's own folder, then
// the printer server from its subfolder with no argument; the server is reaped when it ends.
TEST(HelperLaunchesOfTheHost, StandardEditionStartsTheLauncherThenThePrinterServer) {
  zvtest::TempDir dir;
  const std::string bin = dir.path() + "/bin";
  const std::string printer = bin + "/Zovizuvo Printer";
  ASSERT_FALSE(zvtest::CopyProgram(std::string(HELPERS_DIR) + "/" + kDnDLauncherProgram, bin).empty());
  auto& processes = platform::process::GetProcesses();
  auto records = [&](const std::string& folder, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& p : processes.FindByName(name)) {
      const std::string r = zvtest::ReadFileBytes(folder + "/" + name + "." + std::to_string(p.pid) + ".args");
      if (!r.empty()) found.push_back(r);
    }
    return found;
  };
  // Without the printer's folder: the launcher starts, the printer server's start fails, nothing throws.
  LaunchDnDConsoleExe(bin, kStandardEdition);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return records(bin, kDnDLauncherProgram).size() == 1; }, 20'000));
  EXPECT_EQ(records(bin, kDnDLauncherProgram)[0], bin + "/" + kDnDLauncherProgram + '\0' + std::to_string(getpid()) + '\0');
  EXPECT_EQ(processes.EndOwnProgramsNamed(kDnDLauncherProgram), 1);

  ASSERT_FALSE(zvtest::CopyProgram(std::string(HELPERS_DIR) + "/ZAVPrintServer.exe", printer).empty());
  ASSERT_TRUE(LaunchRemotePrinterServer(bin, kStandardEdition.print_server));
  // Only servers started from this test's folder count: another test's may be running beside it.
  int pid = 0;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    int found = 0;
    for (const auto& p : processes.FindByName("ZAVPrintServer.exe"))
      if (!zvtest::ReadFileBytes(printer + "/ZAVPrintServer.exe." + std::to_string(p.pid) + ".args").empty()) {
        pid = p.pid;
        ++found;
      }
    return found == 1;
  }, 20'000));
  EXPECT_EQ(records(printer, "ZAVPrintServer.exe")[0], printer + "/ZAVPrintServer.exe" + '\0');
  // It ends on its own (here: ended from outside, as its user would): no zombie is left behind.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }, 20'000))
      << "the ended printer server was not reaped";
  processes.EndOwnProgramsNamed(kDnDLauncherProgram);
}

// The desktop helpers start without holding their caller, which goes on to the receive loop: the
// drag-and-drop launch still begins 100 ms after the appearance change, on the launch's own thread.
TEST(DesktopHelperThreads, TheLaunchFollowsTheAppearanceBy100MsWithoutHoldingTheCaller) {
  base::FakeClock clock;  // stands still until the test moves it
  std::atomic<bool> appearance_ran{false}, launched{false}, returned{false};
  DesktopHelperThreads t;
  std::thread caller([&] {
    t = StartDesktopHelperThreads([&] { appearance_ran = true; }, [&] { launched = true; }, clock);
    returned = true;
  });
  EXPECT_TRUE(zvtest::WaitUntil([&] { return returned.load(); }, 5'000))
      << "the caller waited for the pause between the helpers";
  EXPECT_TRUE(zvtest::WaitUntil([&] { return appearance_ran.load() && clock.SleepersWaiting() == 1; }, 5'000));
  EXPECT_FALSE(launched.load()) << "the launch did not wait for its pause";
  clock.Advance(99);
  EXPECT_FALSE(launched.load());
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    clock.Advance(1);
    return launched.load();
  }, 10'000));
  caller.join();
  t.appearance.join();
  t.dnd_launch.join();
  EXPECT_EQ(clock.Sleeps(), std::vector<int64_t>{100});
}

// The hang close: Session_Monitor only for a single captured monitor, 100 ms, then the shutdown request;
// a repeat call repeats the write and the request.
TEST(SenderHangClose, RecordsTheMonitorThenAsksForTheOrderedShutdown) {
  struct Case {
    int monitor;
    const char* written;
  } cases[] = {{1, "1"}, {2, "2"}, {0, "none"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.monitor);
    zvtest::TempDir dir;
    const std::string ini = dir.File("ZAVSettings.ini");
    base::FakeClock clock(1'000'000, /*auto_advance=*/true);
    int requests = 0;
    SenderHangClose close(ini, [&] { return c.monitor; }, [&] { ++requests; }, &clock);
    EXPECT_FALSE(close.fired());
    close.CloseOnSenderHang();
    EXPECT_EQ(base::ReadIniString(ini, "ReLaunch", "Session_Monitor", "none", 16), c.written);
    EXPECT_EQ(clock.Sleeps(), c.monitor > 0 ? std::vector<int64_t>{100} : std::vector<int64_t>{});
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(close.fired());
    close.CloseOnSenderHang();
    EXPECT_EQ(requests, 2);
  }
}

// The older release reads no per-user policy and takes any RemoveWallpaper but "0" as asked; the
// current host needs "1" and follows a policy that forbids it.
TEST(DesktopAppearanceRuns, OlderReleaseHasNoPolicyAndTakesAnyRemoveButZero) {
  struct Case {
    const EditionPolicy* edition;
    const char* remove;
    bool removed;
  };
  const Case cases[] = {
      {&kOlderEdition, "2", true},   {&kOlderEdition, "1", true},     {&kOlderEdition, "0", false},
      {&kStandardEdition, "2", false}, {&kStandardEdition, "1", false},  // the user's policy says no
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edition->name) + " " + c.remove);
    ScopedEdition edition(*c.edition);
    zvtest::TempDir dir;
    const std::string ini = dir.File("ZAVSettings.ini");
    base::WriteIniString(ini, "General Settings", "RemoveWallpaper", c.remove);
    base::WriteIniString(ini, "RegSettings", "Username", "bob");
    base::WriteIniString(ini, "bob", "remove_wallpaper_on_connect", "0");
    platform::system::FakeDesktopShell shell;
    shell.SetWallpaper("picture");
    DesktopAppearance appearance(shell);
    zvtest::LogCapture logs;
    RunDesktopAppearance(appearance, ini, dir.path() + "/");
    EXPECT_EQ(shell.wallpaper(), c.removed ? "" : "picture");
    EXPECT_EQ(base::ReadIniString(ini, "General Settings", "HideWallPaper", "0", 8), c.removed ? "1" : "0");
    EXPECT_EQ(logs.Contains("PREFERENCE POLICY"), !c.edition->older_release);
  }
}

// The standard edition takes the wallpaper off once it is saved; a removal that fails keeps the path
// for the restore and marks the record.
TEST(DesktopAppearanceRuns, StandardEditionRemovesTheSavedWallpaper) {
  for (bool removal_fails : {false, true}) {
    SCOPED_TRACE(removal_fails ? "removal fails" : "removal works");
    ScopedEdition edition(kStandardEdition);
    zvtest::TempDir dir;
    const std::string ini = dir.File("ZAVSettings.ini");
    const std::string folder = dir.path() + "/";
    base::WriteIniString(ini, "General Settings", "RemoveWallpaper", "1");
    platform::system::FakeDesktopShell shell;
    shell.SetWallpaper("picture");
    shell.SetFailRemove(removal_fails);
    DesktopAppearance appearance(shell);
    RunDesktopAppearance(appearance, ini, folder);
    EXPECT_EQ(base::ReadIniString(ini, "General Settings", "WallPaperPath", "", 1024), folder + kWallpaperFileName);
    EXPECT_EQ(shell.wallpaper(), removal_fails ? "picture" : "");
    EXPECT_EQ(appearance.restore_failed(), removal_fails);
    if (!removal_fails) {
      RestoreWallpaperFromSettings(shell, ini);
      EXPECT_EQ(shell.wallpaper(), "picture");
    }
  }
}

}  // namespace
}  // namespace host
