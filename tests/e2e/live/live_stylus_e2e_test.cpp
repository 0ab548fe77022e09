// The remote stylus in a whole session on the relay route: the user switches it on with Actions >
// Enable Remote Stylus on the toolbar; message 174 reaches the host, both ends meet at the relay
// stand-in under the stylus channel id, and a replayed pen stroke is injected on the host display,
// where a probe client sees it press, move and release at the stroke's places. The keyboard stays the
// host's window's throughout (the service's notice of the switch takes no focus), and choosing the item
// again turns the stylus off.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "base/ini.h"
#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace zvtest {
namespace {

constexpr char kHostSection[] = "00-00-00-00-00-00";
constexpr char kRelayToken[] = "live-relay-token";  // what LiveSession's relay accepts

struct Seen {
  int type, x, y;
};

// A full-screen window on the host display that records the pointer's presses, moves and releases.
class PointerProbe {
 public:
  explicit PointerProbe(const std::string& display) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) return;
    const int s = DefaultScreen(dpy_);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = WhitePixel(dpy_, s);
    a.event_mask = ButtonPressMask | ButtonReleaseMask | Button1MotionMask | KeyPressMask;
    win_ = XCreateWindow(dpy_, RootWindow(dpy_, s), 0, 0, DisplayWidth(dpy_, s), DisplayHeight(dpy_, s), 0,
                         CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapRaised(dpy_, win_);
    XSync(dpy_, False);
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
    reader_ = std::thread([this] {
      while (!stop_.load()) {
        while (XPending(dpy_)) {
          XEvent e;
          XNextEvent(dpy_, &e);
          std::lock_guard<std::mutex> lock(mu_);
          if (e.type == ButtonPress || e.type == ButtonRelease) seen_.push_back({e.type, e.xbutton.x, e.xbutton.y});
          if (e.type == MotionNotify) seen_.push_back({e.type, e.xmotion.x, e.xmotion.y});
          if (e.type == KeyPress) keys_.push_back(XLookupKeysym(&e.xkey, 0));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~PointerProbe() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }
  bool SawKey(KeySym sym) {
    std::lock_guard<std::mutex> lock(mu_);
    return std::find(keys_.begin(), keys_.end(), sym) != keys_.end();
  }

 private:
  Display* dpy_ = nullptr;
  Window win_ = 0;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<Seen> seen_;
  std::vector<KeySym> keys_;
};

// Actions (the bar's fourth button), then Enable Remote Stylus. For this host the menu holds thirteen
// items and a separator (no Force Quit, Send Key Combinations or Reconnect As Admin): Lock, Blank Host
// Screen, Take Screenshot, Share Screen, Restart, Block Remote Input, Redirect Mic Input, Redirect USB,
// then the stylus; items 24 pixels high under a 1-pixel border and 2 pixels of padding. `checked`
// receives whether the item carried its check mark as the menu opened (dark pixels in its check
// column, which an unchecked item leaves the menu's background); `choose` false closes the menu again.
constexpr int kMenuBorder = 1, kMenuPadding = 2, kMenuItem = 24, kStylusRow = 8;
void StylusFromActions(LiveSession& session, bool* checked, bool choose = true) {
  const std::string display = session.viewer_x().display();
  std::optional<WindowGeometry> bar;
  ASSERT_TRUE(WaitUntil([&] { return (bar = SessionToolBar(display)).has_value(); }, 30'000)) << session.LogsForFailure();
  const auto buttons = ChildWindows(display, bar->id);
  ASSERT_GE(buttons.size(), 4u);
  const auto shown = FindWindowByName(display, LiveSession::kDisplayWindow);
  ASSERT_TRUE(shown.has_value());
  std::optional<WindowGeometry> menu;
  ASSERT_TRUE(Xdotool(display, {"mousemove", "--sync", std::to_string(buttons[3].x + buttons[3].width / 2),
                                std::to_string(buttons[3].y + buttons[3].height / 2), "click", "1"}));
  ASSERT_TRUE(WaitUntil([&] {
    for (const WindowGeometry& g : WindowsAbove(display, shown->id))
      if (g.y >= bar->y + bar->height - 2 && g.height > 100) menu = g;
    return menu.has_value();
  }, 20'000)) << "the Actions menu did not open" << session.LogsForFailure();
  ASSERT_EQ(menu->height, 1 + 2 + 13 * 24 + 9 + 2 + 1) << "the Actions menu holds other items than expected";
  const Picture p = GrabWindow(display, menu->id, session.host_folder() + "/actions.xwd");
  ASSERT_EQ(p.width, menu->width);
  const int top = kMenuBorder + kMenuPadding + kStylusRow * kMenuItem;
  int dark = 0;
  for (int y = top + 4; y < top + kMenuItem - 4; ++y)
    for (int x = kMenuBorder + 3; x < kMenuBorder + 22; ++x) {
      const uint8_t* px = &p.bgr[(static_cast<size_t>(y) * p.width + x) * 3];
      dark += px[0] < 100 && px[1] < 100 && px[2] < 100;
    }
  *checked = dark >= 4;
  if (!choose) {
    ASSERT_TRUE(Xdotool(display, {"key", "Escape"}));
    ASSERT_TRUE(WaitUntil([&] {
      for (const WindowGeometry& g : WindowsAbove(display, shown->id))
        if (g.id == menu->id) return false;
      return true;
    }, 20'000)) << "the Actions menu did not close";
    return;
  }
  const size_t log_before = session.ViewerLog().size();
  ASSERT_TRUE(Xdotool(display, {"mousemove", "--sync", std::to_string(menu->x + menu->width / 2),
                                std::to_string(menu->y + top + kMenuItem / 2), "click", "1"}));
  ASSERT_TRUE(WaitUntil([&] {
    return session.ViewerLog().find("ToolBar : Enable Remote Stylus clicked", log_before) != std::string::npos;
  }, 20'000)) << session.LogsForFailure();
}

// Over the relay's stylus websocket, and with the peer-to-peer library beside both programs, over the
// stylus peer-to-peer channel (2), which takes the records once it is connected.
class LiveStylus : public ::testing::TestWithParam<bool> {};

TEST_P(LiveStylus, AReplayedPenStrokeReachesTheHostDisplay) {
  const bool p2p = GetParam();
  for (const char* tool : {"Xvfb", "xwd", "xwininfo", "xdotool", "ffmpeg"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
  RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
  LiveSession session(1024, 640);
  ASSERT_TRUE(session.displays_ok());
  if (p2p) {
    ASSERT_TRUE(session.PlaceP2PLibrary());
  }
  ASSERT_TRUE(session.StartRelay());
  PointerProbe probe(session.host_x().display());
  ASSERT_TRUE(probe.ok());

  // The host's stylus credentials and trust in the relay stand-in.
  const std::string host_ini = session.host_folder() + "/ZAVSettings.ini";
  base::WriteIniString(host_ini, "General Settings", "ServiceType", "1");
  base::WriteIniString(host_ini, "RegSettings Instant", "HostPT", "topic-1");
  base::WriteIniString(host_ini, "RegSettings Instant", "HostAT", kRelayToken);
  base::WriteIniString(host_ini, "Network Settings", "StylusRelayAllowList", "localhost");
  base::WriteIniString(host_ini, "Network Settings", "RelayCAFile", session.relay_ca_file());

  // The stroke, in host pixels of the viewed monitor.
  const std::string stroke = session.viewer_data() + "/stroke.txt";
  ::mkdir(session.viewer_data().c_str(), 0700);
  WriteFileBytes(stroke, "hover 100 100 0\ndown 100 100 512\nmove 150 120 600\nmove 200 140 700\nup 200 140 0\n");
  // On the peer-to-peer road the stroke waits for the stylus channel to pair.
  if (p2p) {
    ASSERT_TRUE(session.SetViewerSetting("Test", "PenReplayWaitsForP2P", "1"));
  }
  ASSERT_TRUE(session.SetViewerSetting("Test", "PenReplay", stroke));

  ASSERT_TRUE(session.StartService()) << session.LogsForFailure();
  ASSERT_TRUE(session.StartViewer());
  ASSERT_GE(session.WaitForHostPicture(60'000), LiveSession::kSamePictureDb) << session.LogsForFailure();
  const std::string viewer_display = session.viewer_x().display();
  const auto frame = TopLevelOf(viewer_display, FindWindowByName(viewer_display, LiveSession::kDisplayWindow)->id);
  ASSERT_TRUE(frame.has_value());
  ASSERT_TRUE(Xdotool(viewer_display, {"windowfocus", "--sync", frame->id}));
  ASSERT_TRUE(Xdotool(viewer_display, {"key", "q"}));
  ASSERT_TRUE(WaitUntil([&] { return probe.SawKey(XK_q); }, 20'000)) << "no key before the stylus" << session.LogsForFailure();
  bool checked = true;
  ASSERT_NO_FATAL_FAILURE(StylusFromActions(session, &checked));
  EXPECT_FALSE(checked);

  auto stroke_seen = [&] {
    const auto seen = probe.seen();
    return !seen.empty() && seen.back().type == ButtonRelease;
  };
  ASSERT_TRUE(WaitUntil(stroke_seen, 90'000)) << session.LogsForFailure() << "\n--- relay record ---\n"
                                              << session.RelayRecord();
  ASSERT_TRUE(Xdotool(viewer_display, {"key", "w"}));
  EXPECT_TRUE(WaitUntil([&] { return probe.SawKey(XK_w); }, 20'000)) << "no key after the stylus" << session.LogsForFailure();
  const auto seen = probe.seen();
  EXPECT_EQ(seen.front().type, ButtonPress);
  EXPECT_EQ(seen.front().x, 100);
  EXPECT_EQ(seen.front().y, 100);
  EXPECT_EQ(seen.back().x, 200);
  EXPECT_EQ(seen.back().y, 140);
  bool moved_between = false;
  for (const Seen& s : seen) moved_between = moved_between || (s.type == MotionNotify && s.x == 150 && s.y == 120);
  EXPECT_TRUE(moved_between);
  // One press and one release: the pen-up is injected once.
  int presses = 0, releases = 0;
  for (const Seen& s : seen) {
    presses += s.type == ButtonPress;
    releases += s.type == ButtonRelease;
  }
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(releases, 1);

  const std::string viewer_log = session.ViewerLog();
  const std::string viewer_ini = session.viewer_data() + "/ZAVSettings.ini";
  EXPECT_EQ(base::ReadIniString(viewer_ini, kHostSection, "EnableStylus", "", 8), "1");
  EXPECT_NE(viewer_log.find("REMOTE_STYLUS : WEBSOCKET CHANNEL : Connected"), std::string::npos);
  if (p2p) {
    EXPECT_NE(viewer_log.find("P2PConnected UDP connected CHANNEL_TYPE=2"), std::string::npos);
  }

  // Chosen again, the checked item turns the stylus off and is unchecked; keys still reach the host.
  const size_t log_before_off = session.ViewerLog().size();
  ASSERT_NO_FATAL_FAILURE(StylusFromActions(session, &checked));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(WaitUntil([&] {
    return session.ViewerLog().find("REMOTE_STYLUS  Disable remote stylus", log_before_off) != std::string::npos;
  }, 20'000)) << session.LogsForFailure();
  EXPECT_EQ(base::ReadIniString(viewer_ini, kHostSection, "EnableStylus", "", 8), "0");
  ASSERT_NO_FATAL_FAILURE(StylusFromActions(session, &checked, false));
  EXPECT_FALSE(checked);
  ASSERT_TRUE(Xdotool(viewer_display, {"key", "e"}));
  EXPECT_TRUE(WaitUntil([&] { return probe.SawKey(XK_e); }, 20'000)) << "no key after the stylus went off" << session.LogsForFailure();
  // The host's token never reaches its log.
  EXPECT_EQ(session.HostLog().find(std::string("token=") + kRelayToken), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Roads, LiveStylus, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PeerToPeerChannel" : "RelayWebsocket"; });

}  // namespace
}  // namespace zvtest
