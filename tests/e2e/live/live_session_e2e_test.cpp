// Whole sessions on one machine: a viewer started by the launcher stand-in reaches the host through the
// session-service stand-in, shows the host's screen in its display window, sends clicks and keys that
// land on the host's display, ends the host when it closes, and handles the loss of the host.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "viewer/connection/speed_test.h"

namespace zvtest {
namespace {

using Clock = std::chrono::steady_clock;

// How long the picture may take before the test gives up. How long it does take is a figure for the
// benchmark and the demo's report (recorded here as a property), not a pass mark: on a loaded machine
// it varies with the load.
constexpr int kPictureLimitMs = 60'000;
constexpr char kFirstFrameLine[] = "FIRSTFRAME : Received first Frame on viewer";
// The reconnection countdown's button, "End Session (N)".
constexpr char kEndSessionButton[] = "End Session \\([0-9]+\\)";

bool HaveTools() {
  for (const char* tool : {"Xvfb", "xwd", "xwininfo", "xdotool", "ffmpeg", "ffprobe"})
    if (!HaveProgram(tool)) return false;
  return true;
}

// A live session with the viewer's display of the given size, started up to the viewer's first frame.
class LiveSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "Xvfb, xwd, xwininfo, xdotool or ffmpeg is missing";
    // The LAN ports are fixed: a namespace of our own keeps other runs and demos off them.
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
  }
  void Start(int viewer_width, int viewer_height) {
    session_ = host_program_.empty() ? std::make_unique<LiveSession>(viewer_width, viewer_height)
                                     : std::make_unique<LiveSession>(viewer_width, viewer_height, host_program_);
    ASSERT_TRUE(session_->displays_ok());
    if (through_relay_) {
      ASSERT_TRUE(session_->StartRelay());
      session_->SetLanFirst(lan_first_);
    }
    session_->SetViewerEnvironment(viewer_env_);
    if (older_host_) {
      session_->UseOlderService();
      // Below every build at which the viewer expects what only the current host speaks.
      session_->SetLaunchedHostVersion("7.6.9.5");
    }
    for (const auto& [section, key, value] : viewer_settings_)
      ASSERT_TRUE(session_->SetViewerSetting(section, key, value));
    if (before_service_) {
      ASSERT_NO_FATAL_FAILURE(before_service_());
    }
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
    started_ = Clock::now();
    ASSERT_TRUE(session_->StartViewer());
  }
  void WaitForFirstFrame() {
    ASSERT_TRUE(WaitUntil([&] { return Viewer().find(kFirstFrameLine) != std::string::npos; },
                          30'000))
        << session_->LogsForFailure();
  }
  std::string Viewer() { return session_->ViewerLog(); }

  std::unique_ptr<LiveSession> session_;
  Clock::time_point started_;
  bool through_relay_ = false;
  bool lan_first_ = false;
  std::string host_program_;  // empty: the Rodiru edition's
  bool older_host_ = false;   // host_program_ is the older release's
  LiveSession::Environment viewer_env_;
  std::vector<std::tuple<std::string, std::string, std::string>> viewer_settings_;  // section, key, value
  std::function<void()> before_service_;  // the host's display set up before the host starts
};

struct ViewerScreen {
  int width, height;
  bool gl_on_software = false;  // the GL renderer on Mesa's software rasteriser, not the GDI road
};
std::string Name(const ViewerScreen& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height) + (s.gl_on_software ? "_gl" : "");
}
void PrintTo(const ViewerScreen& s, std::ostream* os) { *os << Name(s); }

class LivePicture : public LiveSessionTest, public ::testing::WithParamInterface<ViewerScreen> {};

// Best fit both ways: a viewer screen larger than the host's, and one that makes the picture shrink.
TEST_P(LivePicture, ViewerWindowShowsTheHostScreen) {
  if (GetParam().gl_on_software) viewer_env_ = {{"ZV_GL_ON_SOFTWARE", "1"}};
  ASSERT_NO_FATAL_FAILURE(Start(GetParam().width, GetParam().height));
  std::optional<WindowGeometry> window;
  Clock::time_point shown_at = Clock::now() + std::chrono::hours(1);
  const double psnr = session_->WaitForHostPicture(kPictureLimitMs, &window, &shown_at);
  const long shown_after = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(shown_at - started_).count());
  RecordProperty("psnr_db", std::to_string(psnr));
  RecordProperty("first_picture_ms", std::to_string(shown_after));
  ASSERT_TRUE(window.has_value()) << "no display window" << session_->LogsForFailure();
  EXPECT_GE(psnr, LiveSession::kSamePictureDb) << "display window " << window->width << "x" << window->height << session_->LogsForFailure();
  // The window fits the viewer's screen; the whole host picture is stretched over it.
  EXPECT_LE(window->x + window->width, GetParam().width);
  EXPECT_LE(window->y + window->height, GetParam().height);
  // Which road drew: the GL device names itself in the log; on a software rasteriser the GDI road
  // draws unless the GL renderer is asked for (by this case, or for the whole run through the
  // environment the viewers inherit).
  const char* asked = std::getenv("ZV_GL_ON_SOFTWARE");
  const bool gl_asked = GetParam().gl_on_software || (asked && std::string_view(asked) == "1");
  // The GL device is set up on the decoding thread beside the first pictures, which the GDI road can
  // draw before it: its line is waited for.
  if (gl_asked)
    EXPECT_TRUE(WaitUntil([&] { return Viewer().find("DIRECTX11 : Device : ") != std::string::npos; }, 20'000))
        << session_->LogsForFailure();
  else
    EXPECT_EQ(Viewer().find("DIRECTX11 : Device : "), std::string::npos) << session_->LogsForFailure();
}

INSTANTIATE_TEST_SUITE_P(BestFit, LivePicture,
                         ::testing::Values(ViewerScreen{1600, 900}, ViewerScreen{1024, 640},
                                           ViewerScreen{1600, 900, true}),
                         [](const auto& info) { return Name(info.param); });

// The GPU detection is told of an Intel adapter (a folder laid out as /sys/class/drm): the viewer tries
// the system's Media SDK, which refuses on this machine, says why, and the GL renderer draws what
// FFmpeg decodes.
// The viewer types the service kept back from an older host, but for the proxy-ping result (158): the
// viewer sends that one, by its own version rule, to every Windows host of build 7678 on once its
// start-up timer has run, and the older loop does not know it, so on a slow run it is always there.
std::vector<std::string> KeptBackFromTheOlderHost(const std::string& service_log) {
  std::vector<std::string> kept;
  std::istringstream lines(service_log);
  for (std::string line; std::getline(lines, line);)
    if (line.find("is unknown to the older host") != std::string::npos &&
        line.find("viewer message 158 ") == std::string::npos)
      kept.push_back(line);
  return kept;
}

// A Linux host without a monitor says so in place of its display: the viewer tells the launcher (3006)
// and closes without a session. The viewer reaches a Linux host through the relay only.
TEST_F(LiveSessionTest, AMonitorlessLinuxHostIsToldToTheLauncherAndTheViewerCloses) {
  through_relay_ = true;
  before_service_ = [this] { session_->AnnounceMonitorlessLinuxHost(); };
  ASSERT_NO_FATAL_FAILURE(Start(1024, 640));
  const std::string launcher_log = session_->viewer_data() + "/ZAVLauncherStandIn.txt";
  ASSERT_TRUE(WaitForFileText(launcher_log, "LAUNCHER : viewer ended", 120'000))
      << ReadFileBytes(launcher_log) << session_->LogsForFailure();
  const std::string log = Viewer();
  EXPECT_NE(log.find("ReadHostScreenDimensionWebSocket: Received string resolution is |||||||||| i.e monitor less!"),
            std::string::npos)
      << session_->LogsForFailure();
  EXPECT_NE(ReadFileBytes(launcher_log).find("LAUNCHER : status 3006|"), std::string::npos) << ReadFileBytes(launcher_log);
  EXPECT_NE(session_->ServiceLog().find("SERVICE : the host has no monitor: the viewer is told so"), std::string::npos);
  EXPECT_EQ(session_->HostLog(), "");
}

TEST_F(LiveSessionTest, AnIntelAdapterWithoutIntelMediaDecodesOnFfmpeg) {
  zvtest::TempDir drm;
  std::filesystem::create_directories(drm.File("card0/device"));
  drm.Write("card0/device/vendor", "0x8086\n");
  drm.Write("card0/device/boot_vga", "1\n");
  viewer_settings_ = {{"Test", "DrmRoot", drm.path()}};
  viewer_env_ = {{"ZV_GL_ON_SOFTWARE", "1"}};
  ASSERT_NO_FATAL_FAILURE(Start(1600, 900));
  std::optional<WindowGeometry> window;
  const double psnr = session_->WaitForHostPicture(kPictureLimitMs, &window);
  ASSERT_TRUE(window.has_value()) << "no display window" << session_->LogsForFailure();
  EXPECT_GE(psnr, LiveSession::kSamePictureDb) << session_->LogsForFailure();
  const std::string log = Viewer();
  // The session was tried, and its refusal names the Media SDK's status.
  EXPECT_NE(log.find("INTEL : Init - 1 failed : Error : sts = "), std::string::npos) << session_->LogsForFailure();
  EXPECT_NE(log.find(" inteldecoder "), std::string::npos) << session_->LogsForFailure();  // the status's text
  EXPECT_NE(log.find("INTEL : Failed to CreateIntelVideoSessio going to recreate DirectX objects."), std::string::npos);
  EXPECT_NE(log.find("DECODE : Update decode type : INTEL, State : 0"), std::string::npos);
  EXPECT_EQ(log.find("INTEL : Start initializing Intel decoder."), std::string::npos);
  // Without a media session the Intel path has no adapter, so the device is refused and GDI draws.
  EXPECT_NE(log.find("DXGI : Exception : INTEL: D3D11CreateDeviceAndSwapChain failed. Error : 0x80070057"),
            std::string::npos) << session_->LogsForFailure();
  EXPECT_NE(log.find("DXGI : Failed to CreateD3DDeviceAndSwapChain : Step 1."), std::string::npos);
  EXPECT_EQ(log.find("DIRECTX11 : Device : "), std::string::npos) << session_->LogsForFailure();
}

// The same Intel adapter with a Media SDK that opens a hardware session (the scripted one, [Test]
// IntelMedia, whose decoder is FFmpeg's): the viewer binds the Intel decoder, every picture decodes
// on it and reaches the GL renderer through the CPU copy, and the window shows the host's screen.
TEST_F(LiveSessionTest, AnIntelAdapterWithIntelMediaDecodesOnIntelAndTheGlRendererDraws) {
  zvtest::TempDir drm;
  std::filesystem::create_directories(drm.File("card0/device"));
  drm.Write("card0/device/vendor", "0x8086\n");
  drm.Write("card0/device/boot_vga", "1\n");
  viewer_settings_ = {{"Test", "DrmRoot", drm.path()}, {"Test", "IntelMedia", "scripted"}};
  viewer_env_ = {{"ZV_GL_ON_SOFTWARE", "1"}};
  ASSERT_NO_FATAL_FAILURE(Start(1600, 900));
  std::optional<WindowGeometry> window;
  const double psnr = session_->WaitForHostPicture(kPictureLimitMs, &window);
  ASSERT_TRUE(window.has_value()) << "no display window" << session_->LogsForFailure();
  EXPECT_GE(psnr, LiveSession::kSamePictureDb) << session_->LogsForFailure();
  const std::string log = Viewer();
  EXPECT_NE(log.find("INTEL : Test : the scripted Media SDK decodes."), std::string::npos) << session_->LogsForFailure();
  EXPECT_NE(log.find("INTEL : CreateIntelVideoSession Successful."), std::string::npos) << session_->LogsForFailure();
  EXPECT_NE(log.find("INTEL : Decoded pictures reach the GL renderer through a CPU copy."), std::string::npos);
  EXPECT_NE(log.find("INTEL : AssignD3DHardwareToIntel Successful."), std::string::npos) << session_->LogsForFailure();
  EXPECT_NE(log.find("INTEL : Decoder initialized successfully. Mode: Hardware, Codec: "), std::string::npos)
      << session_->LogsForFailure();
  // Intel was never given up for FFmpeg, so every picture shown was the Intel decoder's.
  EXPECT_EQ(log.find("DECODE : Update decode type : INTEL, State : 0"), std::string::npos) << session_->LogsForFailure();
  EXPECT_EQ(log.find("moving to FFMPEG"), std::string::npos) << session_->LogsForFailure();
  // The GL renderer drew them.
  EXPECT_NE(log.find("DIRECTX11 : Device : "), std::string::npos) << session_->LogsForFailure();
  EXPECT_EQ(log.find("DIRECTX : Render Type is : STRETCHBLT"), std::string::npos) << session_->LogsForFailure();
}

struct Button {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
};

// The host's display runs the demo desktop's static scene, whose events file tells what reached it.
class LiveInput : public LiveSessionTest {
 protected:
  void SetUp() override {
    LiveSessionTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(Start(1024, 640));
    events_ = session_->host_folder() + "/events.txt";
    desktop_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        ZV_DEMO_DESKTOP, "--display", session_->host_x().display(), "--scene", "static", "--events", events_});
    ASSERT_TRUE(WaitForFileText(events_, "ready ", 10'000));
    for (const auto& line : EventLines()) {
      Button b;
      char name[64];
      if (std::sscanf(line.c_str(), "button %63s %d %d %d %d", name, &b.x, &b.y, &b.width, &b.height) == 5) {
        b.name = name;
        buttons_.push_back(b);
      }
    }
    ASSERT_FALSE(buttons_.empty());
    ASSERT_NO_FATAL_FAILURE(WaitForFirstFrame());
    // The first picture can come before the window's placement ends; clicks aim at the final window.
    window_ = session_->WaitForPlacedDisplayWindow(30'000);
    ASSERT_TRUE(window_.has_value()) << session_->LogsForFailure();
  }
  std::vector<std::string> EventLines() {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(events_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Lines written after the first `seen`, once one starts with `prefix` or `ms` pass.
  std::vector<std::string> NewEventsUntil(size_t seen, const std::string& prefix, int ms) {
    std::vector<std::string> fresh;
    WaitUntil([&] {
      const auto all = EventLines();
      fresh.assign(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
      for (const auto& l : fresh)
        if (l.rfind(prefix, 0) == 0) return true;
      return false;
    }, ms);
    return fresh;
  }
  bool ClickInWindow(int x, int y, int button) {
    return Xdotool(session_->viewer_x().display(), {"mousemove", "--sync", std::to_string(window_->x + x),
                                                    std::to_string(window_->y + y), "click", std::to_string(button)});
  }

  void ClickLandsOnTheHostAtTheMappedPoint() {
    const Button& target = buttons_[buttons_.size() / 2];
    struct Case {
      int host_x, host_y;  // where on the host's screen the click is aimed
      int button;
      std::string name;    // what the demo desktop finds there
    };
    const Case cases[] = {{target.x + target.width / 2, target.y + target.height / 2, 1, target.name},
                          {LiveSession::kHostWidth * 7 / 8, LiveSession::kHostHeight * 7 / 8, 3, "none"}};
    for (const Case& c : cases) {
      // Best fit stretches the whole host screen over the display window.
      const int x = c.host_x * window_->width / LiveSession::kHostWidth;
      const int y = c.host_y * window_->height / LiveSession::kHostHeight;
      const int want_x = x * LiveSession::kHostWidth / window_->width;
      const int want_y = y * LiveSession::kHostHeight / window_->height;
      SCOPED_TRACE("window point " + std::to_string(x) + "," + std::to_string(y));
      const size_t seen = EventLines().size();
      ASSERT_TRUE(ClickInWindow(x, y, c.button));
      const auto lines = NewEventsUntil(seen, "click ", 5'000);
      int cx = -1, cy = -1, button = 0;
      char name[64] = {};
      bool found = false;
      for (const auto& line : lines)
        if (std::sscanf(line.c_str(), "click %d %d %63s %d", &cx, &cy, name, &button) == 4) {
          found = true;
          break;
        }
      ASSERT_TRUE(found) << ::testing::PrintToString(lines) << session_->LogsForFailure();
      EXPECT_EQ(button, c.button);
      EXPECT_EQ(std::string(name), c.name);
      // A viewer pixel covers up to host/window host pixels.
      const int tolerance = 2 + LiveSession::kHostWidth / window_->width;
      EXPECT_NEAR(cx, want_x, tolerance);
      EXPECT_NEAR(cy, want_y, tolerance);
    }
  }
  void TypedTextArrives() {
    // The pointer over the display window: keys go where it points on a server without a window manager.
    ASSERT_TRUE(ClickInWindow(window_->width / 2, window_->height / 2, 1));
    NewEventsUntil(0, "click ", 3'000);
    const size_t seen = EventLines().size();
    const std::string text = "live 42";
    ASSERT_TRUE(Xdotool(session_->viewer_x().display(), {"type", "--delay", "60", text}));
    std::vector<std::string> want;
    for (char ch : text) want.push_back(std::string("key ") + ch);
    std::vector<std::string> keys;
    WaitUntil([&] {
      keys.clear();
      for (const auto& line : NewEventsUntil(seen, "key", 0))
        if (line.rfind("key ", 0) == 0) keys.push_back(line);
      return keys.size() >= want.size();
    }, 8'000);
    EXPECT_EQ(keys, want) << session_->LogsForFailure();
  }

  std::string events_;
  std::unique_ptr<ChildProcess> desktop_;
  std::vector<Button> buttons_;
  std::optional<WindowGeometry> window_;
};

TEST_F(LiveInput, ClickLandsOnTheHostAtTheMappedPoint) { ClickLandsOnTheHostAtTheMappedPoint(); }

TEST_F(LiveInput, TypedTextArrives) { TypedTextArrives(); }

// The same session with the LAN route off: viewer, relay stand-in and the service's side of the channel.
class LiveInputThroughRelay : public LiveInput {
 protected:
  void SetUp() override {
    through_relay_ = true;
    LiveInput::SetUp();
  }
};

TEST_F(LiveInputThroughRelay, ClickLandsOnTheHostAtTheMappedPoint) { ClickLandsOnTheHostAtTheMappedPoint(); }

TEST_F(LiveInputThroughRelay, TypedTextArrives) { TypedTextArrives(); }

// The standard edition's host behind the same session service: picture, click, typing, clean close.
class LiveInputStandardHost : public LiveInput {
 protected:
  void SetUp() override {
    host_program_ = LiveSession::StandardHostProgram();
    LiveInput::SetUp();
  }
};

TEST_F(LiveInputStandardHost, PictureClickTypingAndCleanClose) {
  Clock::time_point shown_at = Clock::now() + std::chrono::hours(1);
  const double psnr = session_->WaitForHostPicture(kPictureLimitMs, nullptr, &shown_at);
  RecordProperty("psnr_db", std::to_string(psnr));
  RecordProperty("first_picture_ms",
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(shown_at - started_).count()));
  EXPECT_GE(psnr, LiveSession::kSamePictureDb) << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ClickLandsOnTheHostAtTheMappedPoint());
  ASSERT_NO_FATAL_FAILURE(TypedTextArrives());
  ASSERT_TRUE(session_->launcher()->Signal(SIGTERM));
  EXPECT_EQ(session_->launcher()->Wait(20'000), 0) << session_->LogsForFailure();
  EXPECT_TRUE(WaitUntil([&] { return session_->HostPids().empty(); }, 40'000)) << session_->LogsForFailure();
  const std::string log = session_->HostLog();
  EXPECT_NE(log.find("CloseActions : ZOVIZUVO : no of connections :"), std::string::npos) << session_->LogsForFailure();
  EXPECT_NE(log.find("ZAV : Desktop:: Exiting"), std::string::npos) << session_->LogsForFailure();
}

// The older release behind the service in its older mode, the viewer told of host version 7.6.9.5.
class LiveInputOlderHost : public LiveInput {
 protected:
  void SetUp() override {
    host_program_ = LiveSession::OlderHostProgram();
    older_host_ = true;
    LiveInput::SetUp();
  }
};

TEST_F(LiveInputOlderHost, PictureClickTypingAndCleanCloseInTheOlderForms) {
  Clock::time_point shown_at = Clock::now() + std::chrono::hours(1);
  const double psnr = session_->WaitForHostPicture(kPictureLimitMs, nullptr, &shown_at);
  RecordProperty("psnr_db", std::to_string(psnr));
  RecordProperty("first_picture_ms",
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(shown_at - started_).count()));
  EXPECT_GE(psnr, LiveSession::kSamePictureDb) << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ClickLandsOnTheHostAtTheMappedPoint());
  ASSERT_NO_FATAL_FAILURE(TypedTextArrives());
  ASSERT_TRUE(session_->launcher()->Signal(SIGTERM));
  EXPECT_EQ(session_->launcher()->Wait(20'000), 0) << session_->LogsForFailure();
  EXPECT_TRUE(WaitUntil([&] { return session_->HostPids().empty(); }, 40'000)) << session_->LogsForFailure();
  const std::string log = session_->HostLog();
  // Started from the 22-field line with one port; the older shutdown order ran to its end.
  EXPECT_NE(log.find("CMD : CUrrent viewer VIEWER_VERSION : "), std::string::npos) << session_->LogsForFailure();
  EXPECT_NE(log.find("Sound socket connected.. "), std::string::npos) << session_->LogsForFailure();
  EXPECT_NE(log.find("WALLPAPER : ZOVIZUVO : no of connections :"), std::string::npos) << session_->LogsForFailure();
  EXPECT_NE(log.find("ZAV : Desktop:: Exiting"), std::string::npos) << session_->LogsForFailure();
  // Nothing the viewer sent was a type the older loop cannot read.
  EXPECT_EQ(log.find("Unknown message type from viewer"), std::string::npos) << session_->LogsForFailure();
  EXPECT_EQ(KeptBackFromTheOlderHost(session_->ServiceLog()), std::vector<std::string>{}) << session_->LogsForFailure();
}

// The viewer's Blank Host Screen (its deployment, applied as the session starts) reaches the older host
// as message 9, which switches the host's monitors off through its display system; at the end of the
// session they are switched on again. Xvfb has no DPMS, so each switch shows as the display system's
// refusal in the host's log.
class LiveOlderHostBlankScreen : public LiveSessionTest {
 protected:
  void SetUp() override {
    LiveSessionTest::SetUp();
    if (IsSkipped()) return;
    host_program_ = LiveSession::OlderHostProgram();
    older_host_ = true;
    // The deployment, whichever way the viewer was launched: the host's section (attended) or the
    // host description's (instant).
    viewer_settings_ = {{"00-00-00-00-00-00", "bhs_deployment", "1"}, {LiveSession::kHostDesc, "BlankHostScreen", "1"}};
  }
};

TEST_F(LiveOlderHostBlankScreen, BlankHostScreenPowersTheOlderHostsMonitorsOffAndOnAtTheEnd) {
  ASSERT_NO_FATAL_FAILURE(Start(1024, 640));
  ASSERT_NO_FATAL_FAILURE(WaitForFirstFrame());
  ASSERT_TRUE(WaitUntil([&] { return session_->HostLog().find("ZAV : Desktop : Blank Screen : Set old") != std::string::npos; },
                        30'000))
      << session_->LogsForFailure();
  EXPECT_NE(Viewer().find("SendHostBlankScreen::SendHostBlankScreen changed : 1"), std::string::npos)
      << session_->LogsForFailure();
  ASSERT_TRUE(session_->launcher()->Signal(SIGTERM));
  EXPECT_EQ(session_->launcher()->Wait(20'000), 0) << session_->LogsForFailure();
  EXPECT_TRUE(WaitUntil([&] { return session_->HostPids().empty(); }, 40'000)) << session_->LogsForFailure();
  const std::string log = session_->HostLog();
  const std::string refused = "MONITOR : Display power control (DPMS) is not available";
  const size_t blank = log.find("ZAV : Desktop : Blank Screen : Set old");
  ASSERT_NE(blank, std::string::npos);
  const size_t off = log.find(refused, blank);
  EXPECT_NE(off, std::string::npos) << session_->LogsForFailure();
  // Powered on again after the loop, before the host exits.
  const size_t on = off == std::string::npos ? off : log.find(refused, off + refused.size());
  EXPECT_NE(on, std::string::npos) << session_->LogsForFailure();
  EXPECT_LT(on, log.find("ZAV : Desktop:: Exiting")) << session_->LogsForFailure();
  EXPECT_EQ(log.find("ZAV : ZAVMulticast : SetBlankMonitor..timeout"), std::string::npos) << session_->LogsForFailure();
  EXPECT_EQ(log.find("Unknown message type from viewer"), std::string::npos) << session_->LogsForFailure();
}

// The older release on a host of two XRandR monitors side by side, monitor 1 on the output and monitor 2
// beside it. The older host tells the viewer its monitor count only in a display change's or a switch's
// message 18 (the current host's message 19 does not exist there), so the viewer marks the host
// multi-monitor once the host's display changes; then Ctrl+Alt+Right shows monitor 2.
class LiveOlderHostMonitors : public LiveSessionTest {
 protected:
  static constexpr int kH = LiveSession::kHostHeight;
  const WindowGeometry monitor1_{"", 0, 0, 688, kH}, monitor2_{"", 688, 0, 672, kH};

  void SetUp() override {
    LiveSessionTest::SetUp();
    if (IsSkipped()) return;
    if (!HaveProgram("xrandr")) GTEST_SKIP() << "xrandr is missing";
    host_program_ = LiveSession::OlderHostProgram();
    older_host_ = true;
    before_service_ = [this] {
      // Monitor 1 takes the output, so the output's own whole-screen monitor is not a third one.
      ASSERT_EQ(Xrandr({"--setmonitor", "LEFT", "688/180x768/200+0+0", "screen"}), 0);
      ASSERT_EQ(Xrandr({"--setmonitor", "RIGHT", "672/180x768/200+688+0", "none"}), 0);
    };
    ASSERT_NO_FATAL_FAILURE(Start(1600, 900));
  }
  int Xrandr(std::vector<std::string> args) {
    args.insert(args.begin(), {"xrandr", "-display", session_->host_x().display()});
    return RunCommand(args).exit_code;
  }
};

TEST_F(LiveOlderHostMonitors, ADisplayChangeMakesTheHostMultiMonitorAndASwitchShowsMonitorTwo) {
  const std::string viewer = session_->viewer_x().display();
  // The check tells the two areas apart: one against the other stays far under the bar.
  const std::string host_xwd = session_->host_folder() + "/monitors.xwd";
  ASSERT_GT(GrabWindow(session_->host_x().display(), "root", host_xwd).width, 0);
  const double apart =
      Psnr(ScaledLikeTheViewer(host_xwd, monitor1_, 512, 578), ScaledLikeTheViewer(host_xwd, monitor2_, 512, 578));
  RecordProperty("psnr_monitor1_against_monitor2", std::to_string(apart));
  ASSERT_GT(apart, 0);
  ASSERT_LT(apart, LiveSession::kSamePictureDb - 8);

  // Started on monitor 1.
  session_->SetHostArea(monitor1_);
  const double first = session_->WaitForHostPicture(kPictureLimitMs);
  RecordProperty("psnr_monitor1_db", std::to_string(first));
  ASSERT_GE(first, LiveSession::kSamePictureDb) << session_->LogsForFailure();
  EXPECT_NE(session_->HostLog().find("MONITOR : Total no of Monitors : 2"), std::string::npos) << session_->LogsForFailure();

  // A mode added to the output is a RandR change, as a monitor plugged in is: the host's display-change
  // update sends message 18 with both monitors.
  const size_t before = Viewer().size();
  ASSERT_EQ(Xrandr({"--newmode", "zv-added", "60", "1024", "1048", "1184", "1344", "768", "771", "777", "806"}), 0);
  ASSERT_EQ(Xrandr({"--addmode", "screen", "zv-added"}), 0);
  ASSERT_TRUE(WaitUntil([&] {
    const std::string log = Viewer();
    const size_t count = log.find("MONITOR : RESOLUTION : Moniotr count : 2", before);
    return count != std::string::npos &&
           log.find("ZAV : HandleDisplayChangeMsg : After OnMonitorChanged", count) != std::string::npos;
  }, 60'000)) << session_->LogsForFailure();
  EXPECT_NE(session_->HostLog().find("Sending string(ZAVDisplayChangeUpdation) 2||1||688*768*"), std::string::npos)
      << session_->LogsForFailure();

  // Keys go to the window under the pointer on a server without a window manager.
  const auto window = FindWindowByName(viewer, LiveSession::kDisplayWindow);
  ASSERT_TRUE(window.has_value()) << session_->LogsForFailure();
  ASSERT_TRUE(Xdotool(viewer, {"mousemove", "--sync", std::to_string(window->x + window->width / 2),
                               std::to_string(window->y + window->height / 2)}));
  const size_t switched_at = Viewer().size();
  ASSERT_TRUE(Xdotool(viewer, {"key", "--clearmodifiers", "ctrl+alt+Right"}));
  // The shortcut runs the frame's own switch, which says the monitor it sends.
  ASSERT_TRUE(WaitUntil([&] { return Viewer().find("MonitorNo Sent 2", switched_at) != std::string::npos; }, 30'000))
      << session_->LogsForFailure();

  session_->SetHostArea(monitor2_);
  const double second = session_->WaitForHostPicture(kPictureLimitMs);
  RecordProperty("psnr_monitor2_db", std::to_string(second));
  EXPECT_GE(second, LiveSession::kSamePictureDb) << session_->LogsForFailure();
  const std::string log = session_->HostLog();
  EXPECT_NE(log.find("SWITCH_MONITOR : Desktop : Switched Desktop to 2(WxH) : 672x768"), std::string::npos)
      << session_->LogsForFailure();
  EXPECT_EQ(log.find("Unknown message type from viewer"), std::string::npos) << session_->LogsForFailure();
  EXPECT_EQ(KeptBackFromTheOlderHost(session_->ServiceLog()), std::vector<std::string>{}) << session_->LogsForFailure();
}

TEST_F(LiveSessionTest, WithTheLanRouteOffTheSessionGoesThroughTheRelay) {
  through_relay_ = true;
  Start(1600, 900);
  EXPECT_GE(session_->WaitForHostPicture(kPictureLimitMs), LiveSession::kSamePictureDb) << session_->LogsForFailure();
  const std::string log = Viewer();
  EXPECT_NE(log.find("LAN_ENHANCEMENT : Under Network Settings EnableLan = 0 so going by TCP."), std::string::npos);
  // The route logs its success after the side channels are up, which can come after the first picture.
  EXPECT_TRUE(WaitUntil([&] { return Viewer().find("ZAV : WEBSOCK : Success1") != std::string::npos; }, 60'000))
      << session_->LogsForFailure();
  // No peer-to-peer library beside either program: both say so, and the session stays on the relay.
  constexpr char kNoLibrary[] = "LoadLibrary p2p-win32.dll==========================failed";
  EXPECT_NE(log.find(kNoLibrary), std::string::npos) << session_->LogsForFailure();
  EXPECT_NE(session_->HostLog().find(kNoLibrary), std::string::npos) << session_->LogsForFailure();
  EXPECT_EQ(log.find("P2PConnected UDP connected"), std::string::npos);
  // The announced host takes unicode mode 2: the viewer names it at the relay by this connection's
  // viewer id and the host machine id, and the relay paired that with the host waiting under its
  // description.
  const std::string said = "RANDOM_VIEWER_ID: ";
  const size_t id_at = log.find(said);
  ASSERT_NE(id_at, std::string::npos) << session_->LogsForFailure();
  const std::string viewer_id = log.substr(id_at + said.size(), log.find_first_of("\r\n", id_at) - id_at - said.size());
  const std::string channel = viewer_id + "_00-00-00-00-00-00";
  EXPECT_NE(log.find("Machine_id_viewer=" + channel), std::string::npos) << session_->LogsForFailure();
  EXPECT_NE(session_->RelayRecord().find("CONNECT machine_id=" + channel + " side=viewer"), std::string::npos)
      << session_->RelayRecord();
  // The speed test measured the relay's download and asked the host for the level that speed gives
  // (the speed is this machine's and its load's: any of the levels, so long as the two agree).
  const std::string sent = "WEBSOCKET : PINGPONG :Sending QUALITY_MSG after first frame received:";
  const std::string measured = "DOWNLOAD SPEED is===";
  ASSERT_TRUE(WaitUntil([&] { return Viewer().find(sent) != std::string::npos; }, 60'000)) << session_->LogsForFailure();
  const std::string after = Viewer();
  const size_t speed_at = after.find(measured), level_at = after.find(sent);
  ASSERT_NE(speed_at, std::string::npos) << after;
  ASSERT_LT(speed_at, level_at) << after;
  const double mbps = std::strtod(after.c_str() + speed_at + measured.size(), nullptr);
  const char level = static_cast<char>(std::atoi(after.c_str() + level_at + sent.size()));
  EXPECT_EQ(level, viewer::QualityLevelForSpeed(mbps)) << mbps << " Mbps";
  EXPECT_TRUE(WaitUntil([&] {
    return session_->HostLog().find(std::string("QUALITY_REQUEST : Quality : ") + level + " ") != std::string::npos;
  }, 30'000)) << "level " << level << "\n" << session_->LogsForFailure();
}

// Hosts that take unicode input in the earlier forms, as the launcher announces them: mode "1" (a
// build below 7663) names the host at the relay by its machine id alone, mode "0" (Windows before 7)
// by the name it waits under. Either way the relay pairs the viewer with the host and the picture
// comes through it.
struct EarlierUnicodeHost {
  const char* version;
  const char* os_detail;
  const char* mode;
  const char* viewer_side;  // the machine id of the viewer's main channel at the relay
  bool older_host;          // the older release's host program behind the older service
};
class LiveEarlierUnicodeHost : public LiveSessionTest, public ::testing::WithParamInterface<EarlierUnicodeHost> {};

TEST_P(LiveEarlierUnicodeHost, TheSessionComesUpThroughTheRelay) {
  const EarlierUnicodeHost& c = GetParam();
  through_relay_ = true;
  if (c.older_host) {
    host_program_ = LiveSession::OlderHostProgram();
    older_host_ = true;
  }
  before_service_ = [this, &c] {
    session_->SetLaunchedHostVersion(c.version);
    session_->SetLaunchedHostOsDetail(c.os_detail);
  };
  ASSERT_NO_FATAL_FAILURE(Start(1024, 640));
  // The older host's picture is checked by its own tests; here its frames coming through the relay do.
  if (c.older_host)
    ASSERT_NO_FATAL_FAILURE(WaitForFirstFrame());
  else
    EXPECT_GE(session_->WaitForHostPicture(kPictureLimitMs), LiveSession::kSamePictureDb) << session_->LogsForFailure();
  const std::string log = Viewer();
  const std::string build = std::string(c.version).substr(0, 1) + std::string(c.version).substr(2, 1) +
                            std::string(c.version).substr(4, 1) + std::string(c.version).substr(6, 1);
  EXPECT_NE(log.find("ATTENDED FLOW init:0:1:" + build + ":" + c.mode), std::string::npos) << session_->LogsForFailure();
  EXPECT_EQ(log.find("Machine_id_viewer="), std::string::npos) << session_->LogsForFailure();
  EXPECT_NE(session_->RelayRecord().find(std::string("CONNECT machine_id=") + c.viewer_side + " side=viewer"),
            std::string::npos)
      << session_->RelayRecord();
}

INSTANTIATE_TEST_SUITE_P(Modes, LiveEarlierUnicodeHost,
                         ::testing::Values(EarlierUnicodeHost{"7.6.5.0", "10.0", "1", "00-00-00-00-00-00", false},
                                           EarlierUnicodeHost{"7.6.4.0", "10.0", "0", "Live%20host", true}),
                         [](const ::testing::TestParamInfo<EarlierUnicodeHost>& i) {
                           return std::string("Mode") + i.param.mode;
                         });

TEST_F(LiveSessionTest, AfterLosingTheHostOnTheLanTheSameViewerComesBackThroughTheRelayThenThroughTheBroker) {
  through_relay_ = true;
  lan_first_ = true;
  ASSERT_NO_FATAL_FAILURE(Start(1024, 640));
  ASSERT_NO_FATAL_FAILURE(WaitForFirstFrame());
  // The connection's reader runs before the route logs its success: the first frame can come first.
  ASSERT_TRUE(WaitUntil([&] { return Viewer().find("ZAV : LAN : Success") != std::string::npos; }, 30'000))
      << session_->LogsForFailure();
  const auto hosts = session_->HostPids();
  ASSERT_EQ(hosts.size(), 1u);
  const std::string display = session_->viewer_x().display();
  ASSERT_TRUE(WaitUntil([&] { return SessionToolBar(display).has_value(); }, 30'000)) << session_->LogsForFailure();
  const size_t lost_at = Viewer().size();
  ASSERT_EQ(::kill(hosts[0], SIGKILL), 0);
  // Without a connection the toolbar's commands have nothing to act on: it goes with the loss.
  EXPECT_TRUE(WaitUntil([&] { return !SessionToolBar(display).has_value(); }, 30'000)) << session_->LogsForFailure();
  // The LAN route is used up: the viewer reconnects through the relay and shows the screen again. A new
  // first frame came over the relay, so the picture checked next is not the one the LAN left. The
  // relay's reader starts before the route logs its success, so the two lines come in either order.
  const std::string relay_up = "ZAV : WEBSOCK : Success1", first_frame = "FIRSTFRAME : Received first Frame on viewer";
  ASSERT_TRUE(WaitUntil([&] {
    const std::string log = Viewer();
    return log.find(relay_up, lost_at) != std::string::npos && log.find(first_frame, lost_at) != std::string::npos;
  }, 60'000)) << session_->LogsForFailure();
  EXPECT_TRUE(session_->launcher()->running());
  EXPECT_GE(session_->WaitForHostPicture(30'000), LiveSession::kSamePictureDb) << session_->LogsForFailure();
  // The picture is back, the reconnection's countdown is gone with the loss and the toolbar is back.
  EXPECT_TRUE(WaitUntil([&] { return !FindWindowByName(display, kEndSessionButton); }, 30'000));
  EXPECT_TRUE(WaitUntil([&] { return SessionToolBar(display).has_value(); }, 30'000)) << session_->LogsForFailure();
  // Each connection made the chat anew for its own handler and host: once on the LAN, again on the relay.
  {
    const std::string log = Viewer();
    const size_t lan_chat = log.find("CHAT : chat dialog made for host build ");
    EXPECT_LT(lan_chat, lost_at) << "the LAN connection made its chat";
    EXPECT_NE(log.find("CHAT : chat dialog made for host build ", log.find(relay_up, lost_at)), std::string::npos)
        << "the relay reconnection made its chat anew";
  }

  // The relay the viewer was told to use is gone: the direct step fails, and the next attempt asks the
  // broker (form B, naming the relay host tried), whose answer leads back to the relay.
  ASSERT_TRUE(session_->SetViewerSetting("General Settings", "proxyurl", "localhost:1"));
  const size_t second_at = Viewer().size();
  ASSERT_TRUE(WaitUntil([&] { return session_->HostPids().size() == 1; }, 30'000));
  ASSERT_EQ(::kill(session_->HostPids()[0], SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] {
    const std::string log = Viewer();
    const size_t broker = log.find("BROKER : MESSAGE_TO Sending to Broker", second_at);
    return broker != std::string::npos && log.find(relay_up, broker) != std::string::npos &&
           log.find(first_frame, broker) != std::string::npos;
  }, 90'000)) << session_->LogsForFailure();
  EXPECT_NE(session_->RelayRecord().find("BROKER MESSAGE_TO to_machine_id="), std::string::npos);
  EXPECT_NE(session_->RelayRecord().find(" form=B"), std::string::npos) << session_->RelayRecord();
  EXPECT_NE(Viewer().find("BROKER : Event set", second_at), std::string::npos);
  EXPECT_GE(session_->WaitForHostPicture(30'000), LiveSession::kSamePictureDb) << session_->LogsForFailure();
}

// What goes away under a LAN session: the host killed, the host stopped (it comes on again later), or
// the session service killed and started again.
enum class LanLoss { kHostKilled, kHostStopped, kServiceKilled };
std::string Name(LanLoss loss) {
  switch (loss) {
    case LanLoss::kHostKilled: return "HostKilled";
    case LanLoss::kHostStopped: return "HostStopped";
    case LanLoss::kServiceKilled: return "ServiceKilled";
  }
  return "";
}
void PrintTo(LanLoss loss, std::ostream* os) { *os << Name(loss); }

class LiveLanLoss : public LiveSessionTest, public ::testing::WithParamInterface<LanLoss> {};

// The LAN route is tried once per process; with the relay at hand the lost session comes back through
// it, and pictures of the host's screen reach the same viewer again well before its attempts run out.
TEST_P(LiveLanLoss, TheSessionComesBackOnceTheHostIsThere) {
  through_relay_ = true;
  lan_first_ = true;
  ASSERT_NO_FATAL_FAILURE(Start(1024, 640));
  ASSERT_NO_FATAL_FAILURE(WaitForFirstFrame());
  ASSERT_TRUE(WaitUntil([&] { return Viewer().find("ZAV : LAN : Success") != std::string::npos; }, 30'000))
      << session_->LogsForFailure();
  const auto hosts = session_->HostPids();
  ASSERT_EQ(hosts.size(), 1u);
  const size_t lost_at = Viewer().size();
  const auto lost = Clock::now();
  switch (GetParam()) {
    case LanLoss::kHostKilled:
      ASSERT_EQ(::kill(hosts[0], SIGKILL), 0);
      break;
    case LanLoss::kHostStopped:
      ASSERT_EQ(::kill(hosts[0], SIGSTOP), 0);
      // Stopped until the viewer has seen the loss; then it runs again.
      ASSERT_TRUE(WaitUntil([&] {
        return Viewer().find("RECONNECTION: Viewer Reconnection Started...", lost_at) != std::string::npos;
      }, 90'000)) << session_->LogsForFailure();
      ASSERT_EQ(::kill(hosts[0], SIGCONT), 0);
      break;
    case LanLoss::kServiceKilled:
      ASSERT_TRUE(session_->service()->Signal(SIGKILL));
      ASSERT_NE(session_->service()->Wait(30'000), -1);
      // The host loses its service with it; the next service starts a host of its own.
      ASSERT_TRUE(WaitUntil([&] { return ::kill(hosts[0], 0) != 0; }, 60'000)) << "the old host still runs";
      ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
      break;
  }
  ASSERT_TRUE(WaitUntil([&] { return Viewer().find(kFirstFrameLine, lost_at) != std::string::npos; }, 90'000))
      << session_->LogsForFailure();
  EXPECT_TRUE(session_->launcher()->running()) << session_->LogsForFailure();
  EXPECT_GE(session_->WaitForHostPicture(30'000), LiveSession::kSamePictureDb) << session_->LogsForFailure();
  RecordProperty("back_after_ms",
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lost).count()));
  EXPECT_NE(Viewer().find("ZAV : WEBSOCK : Success1", lost_at), std::string::npos) << "not back through the relay";
}

INSTANTIATE_TEST_SUITE_P(Losses, LiveLanLoss,
                         ::testing::Values(LanLoss::kHostKilled, LanLoss::kHostStopped, LanLoss::kServiceKilled),
                         [](const ::testing::TestParamInfo<LanLoss>& i) { return Name(i.param); });

TEST_F(LiveSessionTest, ClosingTheViewerEndsTheHostAndTheServiceTakesTheNextSession) {
  ASSERT_NO_FATAL_FAILURE(Start(1024, 640));
  ASSERT_NO_FATAL_FAILURE(WaitForFirstFrame());
  ASSERT_EQ(session_->HostPids().size(), 1u);
  // The launcher passes SIGTERM on as the viewer's close request.
  ASSERT_TRUE(session_->launcher()->Signal(SIGTERM));
  EXPECT_EQ(session_->launcher()->Wait(20'000), 0) << session_->LogsForFailure();
  EXPECT_TRUE(WaitUntil([&] { return session_->HostPids().empty(); }, 40'000))
      << "the host still runs" << session_->LogsForFailure();
  EXPECT_NE(session_->HostLog().find("ZAV : Desktop:: Exiting"), std::string::npos) << session_->LogsForFailure();
  ASSERT_TRUE(session_->service()->running());

  // The stand-in serves the next viewer, which writes the same log: its first frame is the second one.
  started_ = Clock::now();
  ASSERT_TRUE(session_->StartViewer());
  auto first_frames = [&] {
    const std::string log = Viewer();
    int n = 0;
    for (size_t at = log.find(kFirstFrameLine); at != std::string::npos; at = log.find(kFirstFrameLine, at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return first_frames() >= 2; }, 30'000)) << session_->LogsForFailure();
  EXPECT_GE(session_->WaitForHostPicture(kPictureLimitMs), LiveSession::kSamePictureDb) << session_->LogsForFailure();
}

TEST_F(LiveSessionTest, LosingTheHostStartsReconnectionWithoutASecondLanTry) {
  ASSERT_NO_FATAL_FAILURE(Start(1024, 640));
  ASSERT_NO_FATAL_FAILURE(WaitForFirstFrame());
  const auto hosts = session_->HostPids();
  ASSERT_EQ(hosts.size(), 1u);
  ASSERT_EQ(::kill(hosts[0], SIGKILL), 0);

  // The viewer sees the loss and reconnects; the direct LAN route is tried once per process, so its
  // attempts go to the relay route, which has no relay to reach here.
  const std::vector<std::string> steps = {
      "RECONNECTION: Viewer Reconnection Started...",
      "LAN_ENHANCEMENT : Connection is going through LAN CONNECTION , Try LAN Only Once 0.",
      "Connection failed, trying again..1."};
  size_t at = 0;
  for (const auto& step : steps) {
    ASSERT_TRUE(WaitUntil([&] { return Viewer().find(step, at) != std::string::npos; }, 30'000))
        << "missing or out of order: " << step << session_->LogsForFailure();
    at = Viewer().find(step, at) + step.size();
  }
  EXPECT_TRUE(session_->launcher()->running()) << "the viewer gave up at once";

  // The user sees the reconnection: a popup counting down what is left of 200 seconds, whose button
  // ends the session.
  const std::string viewer_display = session_->viewer_x().display();
  std::optional<WindowGeometry> end_session;
  ASSERT_TRUE(WaitUntil([&] { return (end_session = FindWindowByName(viewer_display, kEndSessionButton)).has_value(); },
                        30'000))
      << "no reconnection countdown" << session_->LogsForFailure();
  const std::string label = WindowName(viewer_display, end_session->id);
  const int left = std::atoi(label.substr(label.find('(') + 1).c_str());
  EXPECT_GT(left, 150) << label;
  EXPECT_LE(left, 200) << label;
  ASSERT_TRUE(Xdotool(viewer_display, {"mousemove", "--sync", std::to_string(end_session->x + end_session->width / 2),
                                       std::to_string(end_session->y + end_session->height / 2)}));
  ASSERT_TRUE(Xdotool(viewer_display, {"click", "1"}));
  EXPECT_EQ(session_->launcher()->Wait(30'000), 0) << session_->LogsForFailure();
  EXPECT_NE(Viewer().find("OnDisconnectViewer called", at), std::string::npos) << session_->LogsForFailure();

  // The service is ready again: a fresh viewer process, with its own LAN try, shows the screen.
  ASSERT_TRUE(session_->StartViewer());
  EXPECT_GE(session_->WaitForHostPicture(kPictureLimitMs), LiveSession::kSamePictureDb) << session_->LogsForFailure();
  EXPECT_EQ(session_->HostPids().size(), 1u);
}

// In a namespace with only loopback, a session on the relay route to a host on another network (as
// that route's host is) keeps its one connection: the relay on this machine is reached over loopback,
// which the network watcher counts. Pictures keep coming for well past its old reconnection cycle.
TEST_F(LiveSessionTest, OnLoopbackAloneTheRelayRouteStaysUpWithoutReconnecting) {
  const auto links = RunCommand({"ip", "-o", "link", "show"});
  if (links.exit_code != 0 || links.out.find("lo:") == std::string::npos ||
      std::count(links.out.begin(), links.out.end(), '\n') != 1)
    GTEST_SKIP() << "not in a namespace with only loopback:\n" << links.out;
  through_relay_ = true;
  before_service_ = [&] { session_->SetLaunchedHostIp("192.0.2.10"); };
  ASSERT_NO_FATAL_FAILURE(Start(1024, 640));
  ASSERT_GE(session_->WaitForHostPicture(kPictureLimitMs), LiveSession::kSamePictureDb) << session_->LogsForFailure();
  const auto first = Clock::now();
  // Logged once the side channels are up, which can come after the first picture.
  ASSERT_TRUE(WaitUntil([&] { return Viewer().find("ZAV : WEBSOCK : Success1") != std::string::npos; }, 60'000))
      << session_->LogsForFailure();

  // The host's screen changes again and again; each change is waited for on the viewer, for at least
  // ten seconds of session.
  const std::string host = session_->host_x().display();
  int pictures = 0;
  for (int i = 0; Clock::now() - first < std::chrono::seconds(10) || pictures < 3; ++i) {
    // Bounded by time, not by a count: a quick machine shows forty pictures well inside the ten seconds.
    ASSERT_LT(Clock::now() - first, std::chrono::seconds(120)) << "picture " << i;
    ChildOptions o;
    o.env = {{"DISPLAY", host}};
    ChildProcess note({"/usr/bin/xmessage", "-geometry", "+" + std::to_string(60 + 90 * (i % 10)) + "+" +
                                                             std::to_string(60 + 50 * (i % 8)),
                       "picture " + std::to_string(i)},
                      o);
    ASSERT_TRUE(WaitUntil([&] { return FindWindowByName(host, "xmessage").has_value(); }, 10'000));
    session_->ForgetHostPicture();
    ASSERT_GE(session_->WaitForHostPicture(kPictureLimitMs), LiveSession::kSamePictureDb)
        << "picture " << i << session_->LogsForFailure();
    ++pictures;
    note.Stop(2'000);
  }
  const std::string log = Viewer();
  EXPECT_EQ(log.find("NetworkIssueWatchThread : no network, reconnecting"), std::string::npos)
      << session_->LogsForFailure();
  EXPECT_EQ(log.find("RECONNECTION: Viewer Reconnection Started..."), std::string::npos);
  EXPECT_EQ(log.find(kFirstFrameLine), log.rfind(kFirstFrameLine)) << "the session was opened again";
  RecordProperty("pictures", std::to_string(pictures));
}

// Lines of the viewer's stage times for frames read but never decoded: small ones are the host's
// repeats of a still picture.
int FramesReadNotDecoded(const std::string& stage_times) {
  std::istringstream lines(ReadFileBytes(stage_times));
  int n = 0;
  for (std::string line; std::getline(lines, line);) {
    long long start, receive, bytes, decode;
    if (line.empty() || line[0] == '#') continue;
    if (std::sscanf(line.c_str(), "%lld %lld %lld %lld", &start, &receive, &bytes, &decode) == 4 && bytes > 0 &&
        bytes < 128 && decode < 0)
      ++n;
  }
  return n;
}

// On a LAN session a still screen goes on being sent; once the host's encoder has settled it, it goes
// as repeats of the last picture, which the viewer acknowledges but neither decodes nor draws. The
// picture stays the host's, and the next change ends the repeats.
TEST_F(LiveSessionTest, AStillScreenGoesAsRepeatsAndTheNextChangeIsShown) {
  TempDir stages;
  const std::string stage_times = stages.File("viewer-stages.txt");
  viewer_settings_ = {{"Advanced Settings", "StageTimesFile", stage_times}};
  ASSERT_NO_FATAL_FAILURE(Start(1024, 640));
  ASSERT_GE(session_->WaitForHostPicture(kPictureLimitMs), LiveSession::kSamePictureDb) << session_->LogsForFailure();
  ASSERT_TRUE(WaitUntil([&] { return FramesReadNotDecoded(stage_times) >= 20; }, 60'000))
      << "no repeats reached the viewer" << session_->LogsForFailure();
  session_->ForgetHostPicture();
  EXPECT_GE(session_->WaitForHostPicture(kPictureLimitMs), LiveSession::kSamePictureDb) << session_->LogsForFailure();

  ChildOptions o;
  o.env = {{"DISPLAY", session_->host_x().display()}};
  ChildProcess note({"/usr/bin/xmessage", "-geometry", "+120+90", "a change after the repeats"}, o);
  ASSERT_TRUE(WaitUntil([&] { return FindWindowByName(session_->host_x().display(), "xmessage").has_value(); }, 10'000));
  session_->ForgetHostPicture();
  EXPECT_GE(session_->WaitForHostPicture(kPictureLimitMs), LiveSession::kSamePictureDb) << session_->LogsForFailure();
  note.Stop(2'000);
}

}  // namespace
}  // namespace zvtest
