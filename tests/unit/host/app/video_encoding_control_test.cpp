// The quality request and the codec notice as the host frame passes them to the encoding object.
#include "host/app/video_encoding_control.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>
#include <thread>
#include <mutex>

#include "base/ini.h"
#include "platform/display/fake_display.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

struct ControlRig {
  explicit ControlRig(int viewer_build = 7800) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    socket = std::make_unique<host::ServiceSocket>(fds[0]);
    peer = fds[1];
    sender = std::make_unique<host::ServiceSender>(socket.get());
    fake.SetMonitors({display::FakeDisplaySystem::MakeMonitor("A", "A", 0, 0, 1920, 1080, {{1920, 1080}, {1280, 720}})});
    store = std::make_unique<host::AdapterStore>(&fake);
    displays = std::make_unique<host::HostDisplays>(*store, &fake, dir.File("ZAVSettings.ini"), sender.get());
    host::EncodingDeps deps;
    deps.settings_path = dir.File("ZAVSettings.ini");
    encoding = std::make_unique<host::ZAVVideoEncoding>(std::move(deps), 11, 1);
    control = std::make_unique<host::VideoEncodingControl>(*encoding, *displays, sender.get(), dir.File("ZAVSettings.ini"),
                                                           11, viewer_build);
    control->SetFrameCountListener([this](int udp, int tcp) { told = {udp, tcp}; });
  }
  ~ControlRig() { ::close(peer); }
  std::string Sent() {
    std::string out;
    char b[256];
    ssize_t n;
    while ((n = ::recv(peer, b, sizeof b, MSG_DONTWAIT)) > 0) out.append(b, static_cast<size_t>(n));
    return out;
  }
  zvtest::TempDir dir;
  display::FakeDisplaySystem fake;
  std::unique_ptr<host::ServiceSocket> socket;
  int peer = -1;
  std::unique_ptr<host::ServiceSender> sender;
  std::unique_ptr<host::AdapterStore> store;
  std::unique_ptr<host::HostDisplays> displays;
  std::unique_ptr<host::ZAVVideoEncoding> encoding;
  std::unique_ptr<host::VideoEncodingControl> control;
  std::pair<int, int> told{-1, -1};
};

// Viewer text for the host clipboard (message 6) reaches it with CR LF line ends, and says so.
TEST(VideoEncodingControl, ViewerClipboardTextReachesTheHostClipboardWithCrLf) {
  ControlRig r;
  std::vector<std::string> put;
  bool accept = true;
  r.control->SetClipboardSink([&](const std::string& text) {
    put.push_back(text);
    return accept;
  });
  zvtest::LogCapture log;
  r.control->SetClipboardText("a\nb");
  ASSERT_EQ(put, std::vector<std::string>{"a\r\nb"});
  EXPECT_TRUE(log.Contains("ZAV : EmptyClipboard 4"));
  EXPECT_TRUE(log.Contains("ZAV : Set Clipboard 3"));
  accept = false;  // a clipboard that cannot be set: given up without a word
  r.control->SetClipboardText("c");
  EXPECT_EQ(log.Count("ZAV : Set Clipboard 3"), 1u);
}

// A blank screen asked for switches the host's monitors off, its end on again, and the session's end
// brings back a monitor it left off.
TEST(VideoEncodingControl, ABlankScreenSwitchesTheMonitorsOffAndOnAgain) {
  zvtest::LogCapture log;
  ControlRig r;
  std::mutex mu;
  // The monitors' switches and the keep-awake's holds in the order they came.
  std::vector<std::string> events;
  r.control->SetMonitorPowerControl([&](display::MonitorPower p) {
    std::lock_guard<std::mutex> g(mu);
    events.push_back(p == display::MonitorPower::kOff ? "off" : p == display::MonitorPower::kOn ? "on" : "other");
    return true;
  });
  // Kept awake while the monitors are off: held before they go off, given back before they come on.
  r.control->SetKeepAwakeControl([&](bool hold) {
    std::lock_guard<std::mutex> g(mu);
    events.push_back(hold ? "hold" : "let go");
    return hold;
  });
  // A round of the thread may switch the monitors off once more while the screen stays blank: each run
  // of those counts once.
  auto seen = [&] {
    std::lock_guard<std::mutex> g(mu);
    std::vector<std::string> out;
    for (const std::string& e : events)
      if (out.empty() || out.back() != e || e != "off") out.push_back(e);
    return out;
  };
  auto offs_and_ons = [&] {
    size_t n = 0;
    for (const std::string& e : seen()) n += e == "off" || e == "on";
    return n;
  };
  auto wait_for = [&](size_t n) {
    for (int i = 0; i < 10000 && offs_and_ons() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return offs_and_ons() >= n;
  };
  r.control->SetBlankScreenRequest(true);
  ASSERT_TRUE(wait_for(1));
  r.control->SetBlankScreenRequest(false);
  ASSERT_TRUE(wait_for(2));
  r.control->SetBlankScreenRequest(true);
  ASSERT_TRUE(wait_for(3));
  r.control->CleanupMonitorThread();
  EXPECT_EQ(seen(), (std::vector<std::string>{"hold", "off", "let go", "on", "hold", "off", "let go", "on"}));
  for (const char* line : {"ZAV : MonitorThread : Cleanup started", "BHS : Before cleanup thread.",
                           "BHS : After cleanup thread.", "ZAV : MonitorThread : Cleanup done"})
    EXPECT_EQ(log.Count(line), 1u) << line;
}

// While the screen stays blank the monitors are switched off again each round, so one woken at the host
// (a local mouse or key) goes dark again.
// Counts the switch-offs a control asks for; the display accepts them or refuses them all.
struct CountedSwitchOffs {
  CountedSwitchOffs(host::VideoEncodingControl& control, bool accepted) {
    control.SetKeepAwakeControl([](bool hold) { return hold; });
    control.SetMonitorPowerControl([this, accepted](display::MonitorPower p) {
      std::lock_guard<std::mutex> g(mu);
      if (p == display::MonitorPower::kOff) ++offs;
      return accepted;
    });
  }
  int count() {
    std::lock_guard<std::mutex> g(mu);
    return offs;
  }
  std::mutex mu;
  int offs = 0;
};

TEST(VideoEncodingControl, ABlankScreenSwitchesTheMonitorsOffAgainEachRound) {
  ControlRig r;
  CountedSwitchOffs switched(*r.control, true);
  auto count = [&] { return switched.count(); };
  r.control->SetBlankScreenRequest(true);
  for (int i = 0; i < 10000 && count() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(count(), 2);
  r.control->CleanupMonitorThread();
}

// A display that cannot switch off is not asked again each round of the same blank screen (a host
// without display power control would log its refusal every second); the next blank screen asks again.
TEST(VideoEncodingControl, ADisplayThatRefusesIsAskedOnceABlankScreen) {
  ControlRig r;
  CountedSwitchOffs switched(*r.control, false);
  auto count = [&] { return switched.count(); };
  auto rounds_after = [&](int n) {
    const int target = r.control->MonitorRounds() + n;
    for (int i = 0; i < 20000 && r.control->MonitorRounds() < target; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return r.control->MonitorRounds() >= target;
  };
  for (const int blank_screens : {1, 2}) {
    SCOPED_TRACE(blank_screens);
    r.control->SetBlankScreenRequest(true);
    // The round that was running may have seen the screen as it was: three more see it blank.
    ASSERT_TRUE(rounds_after(3));
    EXPECT_EQ(count(), blank_screens);
    r.control->SetBlankScreenRequest(false);
    ASSERT_TRUE(rounds_after(2));
  }
  r.control->CleanupMonitorThread();
}

TEST(VideoEncodingControl, LowQualityGivesUpH265AndNarrowsTheWindow) {
  ControlRig r;
  r.encoding->SetCodecType(1);
  r.control->ProcessQualityRequest(2, 0);
  EXPECT_EQ(r.encoding->GetCodecType(), 0);
  EXPECT_EQ(r.Sent(), std::string("\x45\x00", 2));  // the codec notice: H.264
  EXPECT_TRUE(r.encoding->GetSwitchMonitorState());
  EXPECT_EQ(r.encoding->GetUdpFramesInAdvance(), 6);
  EXPECT_EQ(r.encoding->GetTcpFramesInAdvance(), 4);
  EXPECT_EQ(r.told, std::make_pair(6, 4));
  EXPECT_EQ(r.encoding->GetQualityLevel(), 2);
}

TEST(VideoEncodingControl, HighQualityKeepsTheConfiguredWindow) {
  ControlRig r;
  r.control->ProcessQualityRequest(7, 0);
  EXPECT_EQ(r.encoding->GetQualityLevel(), 7);
  EXPECT_EQ(r.told, std::make_pair(r.encoding->ConfiguredUdpFramesInAdvance(),
                                   r.encoding->ConfiguredTcpFramesInAdvance()));
  EXPECT_EQ(r.Sent(), "");  // H.264 already: no notice
}

TEST(VideoEncodingControl, CodecNoticeOnlyForViewersThatTakeIt) {
  for (const auto& [build, expected] : {std::pair{7677, std::string()}, std::pair{7678, std::string("\x45\x00", 2)}}) {
    ControlRig r(build);
    r.control->SendEncoderTypeToViewer();
    EXPECT_EQ(r.Sent(), expected) << build;
  }
}

TEST(VideoEncodingControl, ResolutionRequestsForMonitorsOutsideTheListAreRefused) {
  ControlRig r;
  std::array<uint8_t, 24> body{};
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) body[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 1080);
  put(4, 1920);
  put(12, 7);  // no monitor 7
  EXPECT_FALSE(r.control->ChangeResolution(body));
  put(12, 1);
  put(0, 0);  // a height of 0
  EXPECT_FALSE(r.control->ChangeResolution(body));
  EXPECT_TRUE(r.fake.ModeChangeCalls().empty());
  EXPECT_FALSE(r.encoding->IsViewerResolutionApplied());  // refused: nothing for the grabber to take up
}

// The encoding object is told a resolution change is under way for as long as the mode changes.
TEST(VideoEncodingControl, TheResolutionChangingFlagStandsWhileTheModeChanges) {
  ControlRig r;
  std::vector<bool> during;
  r.fake.SetOnChangeMode([&] { during.push_back(r.encoding->IsResolutionChanging()); });
  std::array<uint8_t, 24> body{};
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) body[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 720);
  put(4, 1280);
  put(12, 1);
  EXPECT_TRUE(r.control->ChangeResolution(body));
  ASSERT_FALSE(during.empty());
  for (bool d : during) EXPECT_TRUE(d);
  EXPECT_FALSE(r.encoding->IsResolutionChanging());
  EXPECT_TRUE(r.encoding->IsViewerResolutionApplied());  // the grabber's next set-up takes it up
}

// With the Intel encoder, a viewer-mode change on a 4K capture (either side) has the grabber set the
// encoder up again; a smaller capture keeps it.
TEST(VideoEncodingControl, ViewerModeOnA4KIntelCaptureRaisesTheSwitchState) {
  struct Case {
    int width, height;
    bool raised;
  };
  for (const Case c : {Case{1920, 1080, false}, Case{3840, 1080, true}, Case{2560, 2160, true},
                       Case{3839, 2159, false}, Case{3840, 2160, true}}) {
    ControlRig r;
    ASSERT_EQ(r.encoding->GetEncodeType(), 1);
    ASSERT_TRUE(r.encoding->SwitchCaptureArea(1, host::MonitorEntry{0, 0, c.width, c.height, "A"}));
    r.encoding->SetSwitchMonitorState(false);
    r.control->SetViewerMode(4);
    EXPECT_EQ(r.encoding->GetSwitchMonitorState(), c.raised) << c.width << "x" << c.height;
  }
}

// Message 173's line names the old-encoder choice and the viewer's own client size, not the capture's.
TEST(VideoEncodingControl, ViewerModeLineNamesTheViewersClientSize) {
  ControlRig r;
  r.control->SetViewerClientSize(1280, 720);
  struct Case {
    int mode;
    const char* line;
  };
  for (const Case c : {Case{5, "ZAV_VIDEO_ENC Reinit  m_switchto_old_intel_enc=1, m_viewer_width = 1280, m_viewer_height = 720"},
                       Case{4, "ZAV_VIDEO_ENC Reinit  m_switchto_old_intel_enc=0, m_viewer_width = 1280, m_viewer_height = 720"}}) {
    zvtest::LogCapture log;
    r.control->SetViewerMode(c.mode);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
  }
}

}  // namespace

TEST(VideoEncodingControl, ControllerInstallationRunsThenTellsTheViewerOnTheServiceRoute) {
  ControlRig r;
  std::atomic<int> installed_type{0};
  r.control->SetVhciInstaller([&](int type) {
    installed_type = type;
    return 4;  // a failed installation is announced all the same
  });
  r.control->StartVHCEInstallThread(2);
  timeval limit{30, 0};
  ASSERT_EQ(::setsockopt(r.peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
  uint8_t b = 0;
  ASSERT_EQ(::recv(r.peer, &b, 1, 0), 1);
  EXPECT_EQ(b, 172);
  EXPECT_EQ(installed_type.load(), 2);
}

namespace {

// The service's session state (logon, logoff, lock, unlock, disconnect, connect) decides whether the
// host is at a locked or logon screen; the service's locked notice (78) does not.
TEST(VideoEncodingControl, SessionStateTellsLockedAndLogonScreen) {
  struct Case {
    host::SessionStateRecord state;
    bool locked_or_logon;
    bool ended;
  };
  const Case cases[] = {
      {{0, 0, 1, 0, 0, 0}, true, true},
      {{1, 0, 0, 0, 0, 0}, true, false},
      {{0, 1, 0, 0, 0, 0}, false, true},
      {{0, 0, 0, 1, 0, 1}, false, false},
  };
  for (const Case& c : cases) {
    ControlRig r;
    r.control->SetSystemLocked(true);
    r.control->SetSessionState(c.state);
    EXPECT_EQ(r.control->IsLockedOrLogonScreen(), c.locked_or_logon);
    EXPECT_EQ(r.control->session_ended(), c.ended);
  }
  ControlRig r;
  r.control->SetLogonScreen(true);
  EXPECT_TRUE(r.control->IsLockedOrLogonScreen());
  r.control->SetSessionState({0, 0, 0, 1, 0, 1});
  EXPECT_FALSE(r.control->IsLockedOrLogonScreen());
}

// The monitor protocols written to the service since `from` in the log, in order.
std::vector<int> SentProtocols(const std::string& log, size_t from) {
  std::vector<int> out;
  const std::string key = "SEND_MESSAGE : Sending protocol : ";
  for (size_t pos = log.find(key, from); pos != std::string::npos; pos = log.find(key, pos + 1))
    out.push_back(std::atoi(log.c_str() + pos + key.size()));
  return out;
}

// After the desktop dimensions, a relaunch repeats the monitor texts once (18, 21 with two monitors,
// 20 for all monitors in one picture); a first start sends only the all-monitors text, which a
// relaunch of type 2 leaves out. The relaunch mark also sets RelaunchHostHW "1".
TEST(VideoEncodingControl, ARelaunchRepeatsTheMonitorTextsAfterTheDesktopDimensions) {
  struct Case {
    bool relaunch;
    int launch_type, monitors, current;
    std::vector<int> after;  // protocols after 76, 92 and 21 of the dimensions
  };
  const Case cases[] = {
      {false, 0, 1, 1, {}},
      {true, 1, 1, 1, {18}},
      {true, 2, 2, 2, {18, 21}},
      {false, 0, 2, 0, {20}},
      {true, 1, 2, 0, {18, 21, 20, 20}},
      {true, 2, 2, 0, {18, 21, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.relaunch << "/" << c.launch_type << "/" << c.current);
    zvtest::LogCapture log;
    ControlRig r;
    std::vector<display::MonitorDesc> monitors{
        display::FakeDisplaySystem::MakeMonitor("A", "A", 0, 0, 1920, 1080, {{1920, 1080}})};
    if (c.monitors == 2)
      monitors.push_back(display::FakeDisplaySystem::MakeMonitor("B", "B", 1920, 0, 1280, 1024, {{1280, 1024}}));
    r.fake.SetMonitors(monitors);
    r.store->ClearAdapterData("monitors of the case");
    r.displays->UpdateAllMonitorsInfo();
    ASSERT_TRUE(r.displays->SetCurrentMonitor(c.current));
    r.control->SetLaunchType(c.launch_type);
    if (c.relaunch) r.control->MarkRelaunch();
    EXPECT_EQ(base::ReadIniString(r.dir.File("ZAVSettings.ini"), "ReLaunch", "RelaunchHostHW", "", 8),
              c.relaunch ? "1" : "");
    r.control->InitDesktopDimensions();
    const size_t from = log.Text().size();
    EXPECT_EQ(SentProtocols(log.Text(), 0), (std::vector<int>{76, 92, 21}));
    r.control->SendRelaunchMonitorTexts();
    EXPECT_EQ(SentProtocols(log.Text(), from), c.after);
    EXPECT_EQ(log.Contains("KVTVIDEOENCODING::INIT Sent all the skipped protocol"), c.relaunch);
    // The mark is taken once.
    const size_t again = log.Text().size();
    r.control->SendRelaunchMonitorTexts();
    const std::vector<int> repeat = SentProtocols(log.Text(), again);
    EXPECT_EQ(std::count(repeat.begin(), repeat.end(), 18), 0);
  }
}

}  // namespace
