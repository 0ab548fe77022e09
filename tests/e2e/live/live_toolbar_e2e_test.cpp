// The session's toolbar in a whole session: the connecting animation covers the display until the first
// picture, the toolbar sits at the top centre of the session window once the picture is shown, Hide and Show swap it with the collapsed bar, Close ends the viewer, and the next
// viewer comes up collapsed when the last one was closed collapsed.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "base/ini.h"
#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"
#include "tests/support/xwd_image.h"

namespace zvtest {
namespace {

// The launcher stand-in's host MAC names the viewer's section for this host.
constexpr char kHostSection[] = "00-00-00-00-00-00";

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

class LiveToolBar : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xwd", "ffmpeg"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(1024, 640);
    ASSERT_TRUE(session_->displays_ok());
  }

  std::string Display() const { return session_->viewer_x().display(); }
  std::optional<WindowGeometry> Frame() {
    const auto shown = FindWindowByName(Display(), LiveSession::kDisplayWindow);
    return shown ? TopLevelOf(Display(), shown->id) : std::nullopt;
  }
  std::vector<WindowGeometry> Over() {
    const auto shown = FindWindowByName(Display(), LiveSession::kDisplayWindow);
    return shown ? WindowsAbove(Display(), shown->id) : std::vector<WindowGeometry>{};
  }
  // The window over the session frame whose top-left corner is at (x, y).
  std::optional<WindowGeometry> OverAt(int x, int y) {
    for (const WindowGeometry& g : Over())
      if (g.x == x && g.y == y) return g;
    return std::nullopt;
  }
  Rgb Pixel(int x, int y) {
    const auto grab = RunCommand({"xwd", "-display", Display(), "-root", "-silent"});
    const auto image = ParseXwd(grab.out);
    if (!image || x < 0 || y < 0) return Rgb{-1, -1, -1};
    const uint8_t* p = image->at(x, y);
    return Rgb{p[2], p[1], p[0]};
  }
  // A session showing the host's picture, its window and the main bar on it.
  void StartWithBar(std::optional<WindowGeometry>& frame, std::optional<WindowGeometry>& bar) {
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
    ASSERT_TRUE(session_->StartViewer());
    ASSERT_GE(session_->WaitForHostPicture(60'000), LiveSession::kSamePictureDb) << session_->LogsForFailure();
    ASSERT_TRUE(WaitUntil([&] { return (bar = SessionToolBar(Display(), &frame)).has_value(); }, 30'000))
        << "no toolbar at the top centre of the session window" << session_->LogsForFailure();
  }
  void Click(int x, int y) {
    ASSERT_TRUE(Xdotool(Display(), {"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
  }

  std::unique_ptr<LiveSession> session_;
};

TEST_F(LiveToolBar, SitsOnTheSessionWindowHidesShowsAndClosesTheViewer) {
  std::optional<WindowGeometry> frame, bar;
  ASSERT_NO_FATAL_FAILURE(StartWithBar(frame, bar));
  // Its first button is Close, drawn in its own red.
  EXPECT_TRUE(WaitUntil([&] { return Pixel(bar->x + 2, bar->y + 2) == Rgb{235, 82, 82}; }, 10'000));
  const Rgb first = Pixel(bar->x + 2, bar->y + 2);
  EXPECT_EQ(first, (Rgb{235, 82, 82})) << first.r << "," << first.g << "," << first.b;

  // Hide (the last button) swaps the bar for the collapsed one, whose Show brings it back.
  Click(bar->x + bar->width - 4, bar->y + bar->height / 2);
  std::optional<WindowGeometry> collapsed;
  ASSERT_TRUE(WaitUntil([&] {
    if (SessionToolBar(Display())) return false;
    for (const WindowGeometry& g : Over())
      if (g.y == bar->y && g.x >= bar->x && g.x + g.width <= bar->x + bar->width) collapsed = g;
    return collapsed.has_value();
  }, 20'000)) << "Hide left the bar up or showed no collapsed bar" << session_->LogsForFailure();
  EXPECT_EQ(Pixel(collapsed->x + 1, collapsed->y + 1), (Rgb{255, 255, 255}));
  Click(collapsed->x + collapsed->width - 4, collapsed->y + collapsed->height / 2);
  ASSERT_TRUE(WaitUntil([&] { return SessionToolBar(Display()).has_value() && !OverAt(collapsed->x, collapsed->y); }, 20'000))
      << "Show did not bring the bar back" << session_->LogsForFailure();

  // Close, the first button, ends the viewer, which remembers the bar expanded for this host.
  Click(bar->x + 4, bar->y + bar->height / 2);
  EXPECT_EQ(session_->launcher()->Wait(30'000), 0) << session_->LogsForFailure();
  EXPECT_NE(session_->ViewerLog().find("ToolBar : Close button clicked"), std::string::npos);
  const std::string settings = session_->viewer_data() + "/ZAVSettings.ini";
  EXPECT_EQ(base::ReadIniString(settings, kHostSection, "IsVisible", "", 8), "0");
}

// The animation: a mapped square top-level window (the session window itself waits unmapped for
// the connection, the bars and tooltips are not square).
std::optional<WindowGeometry> Animation(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return std::nullopt;
  std::optional<WindowGeometry> found;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
      if (a.width == a.height && a.width >= 60)
        found = WindowGeometry{std::to_string(children[i]), a.x, a.y, a.width, a.height};
    }
    if (children) XFree(children);
  }
  XCloseDisplay(dpy);
  return found;
}

TEST_F(LiveToolBar, ConnectingAnimationRunsUntilTheFirstPicture) {
  ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
  ASSERT_TRUE(session_->StartViewer());
  // The animation is up from the session window's creation until the host's first picture, which
  // takes the host's start-up: long enough to see two of its frames.
  std::optional<WindowGeometry> art;
  ASSERT_TRUE(WaitUntil([&] { return (art = Animation(Display())).has_value(); }, 30'000))
      << "no connecting animation" << session_->LogsForFailure();
  const Picture first = GrabWindow(Display(), art->id, session_->viewer_data() + "/art1.xwd");
  ASSERT_GT(first.width, 0) << "the animation went before it could be grabbed";
  bool moved = false;
  for (int i = 0; i < 200 && !moved; ++i) {
    const Picture next = GrabWindow(Display(), art->id, session_->viewer_data() + "/art2.xwd");
    if (next.width == 0) break;
    moved = next.bgr != first.bgr;
  }
  EXPECT_TRUE(moved) << "two grabs of the animation were the same";

  ASSERT_GE(session_->WaitForHostPicture(60'000), LiveSession::kSamePictureDb) << session_->LogsForFailure();
  EXPECT_FALSE(Animation(Display()).has_value()) << "the animation stayed after the first picture";
  EXPECT_NE(session_->ViewerLog().find("CONNECTING : gif file loadded successfully."), std::string::npos);
}

TEST_F(LiveToolBar, ClosedCollapsedComesUpCollapsed) {
  const std::string settings = session_->viewer_data() + "/ZAVSettings.ini";
  std::optional<WindowGeometry> frame, bar;
  ASSERT_NO_FATAL_FAILURE(StartWithBar(frame, bar));
  Click(bar->x + bar->width - 4, bar->y + bar->height / 2);
  ASSERT_TRUE(WaitUntil([&] { return !SessionToolBar(Display()).has_value() && !Over().empty(); }, 20'000))
      << session_->LogsForFailure();
  // The launcher passes SIGTERM on as the viewer's close request.
  ASSERT_TRUE(session_->launcher()->Signal(SIGTERM));
  ASSERT_EQ(session_->launcher()->Wait(30'000), 0) << session_->LogsForFailure();
  EXPECT_EQ(base::ReadIniString(settings, kHostSection, "IsVisible", "", 8), "1");

  ASSERT_TRUE(session_->StartViewer());
  ASSERT_GE(session_->WaitForHostPicture(60'000), LiveSession::kSamePictureDb) << session_->LogsForFailure();
  // The collapsed bar stands at the main bar's top, inside its span; the main bar stays down.
  std::optional<WindowGeometry> collapsed;
  ASSERT_TRUE(WaitUntil([&] {
    frame = Frame();
    if (!frame) return false;
    for (const WindowGeometry& g : Over())
      if (g.y == frame->y + 1 && g.height < 60) collapsed = g;
    return collapsed.has_value();
  }, 30'000)) << session_->LogsForFailure();
  EXPECT_FALSE(SessionToolBar(Display()).has_value());
  EXPECT_EQ(Pixel(collapsed->x + 1, collapsed->y + 1), (Rgb{255, 255, 255}));
}

// Actions > Connection Info (the menu's last item) opens the session's details over the frame: the
// route, the host's resolution and the codec of this session, a frame rate from the pictures arriving,
// and a duration that counts on.
TEST_F(LiveToolBar, ConnectionInfoShowsTheRouteResolutionAndCodecOfTheSession) {
  std::optional<WindowGeometry> frame, bar;
  ASSERT_NO_FATAL_FAILURE(StartWithBar(frame, bar));
  const auto buttons = ChildWindows(Display(), bar->id);
  ASSERT_GE(buttons.size(), 4u) << "the toolbar has no Actions button";
  const WindowGeometry& actions = buttons[3];
  Click(actions.x + actions.width / 2, actions.y + actions.height / 2);
  ASSERT_TRUE(WaitUntil([&] { return session_->ViewerLog().find("ToolBar : Actions button clicked") != std::string::npos; },
                        20'000)) << session_->LogsForFailure();
  // The menu takes the keyboard once it is up, so the choice is repeated until the command arrives.
  ASSERT_TRUE(WaitUntil([&] {
    Xdotool(Display(), {"key", "--delay", "150", "Up", "Return"});
    return WaitUntil([&] { return session_->ViewerLog().find("ToolBar : Connection Info clicked") != std::string::npos; },
                     3'000);
  }, 30'000)) << session_->LogsForFailure();

  const std::string title = std::string(LiveSession::kHostDesc) + " - Connection Details";
  std::optional<WindowGeometry> dialog;
  ASSERT_TRUE(WaitUntil([&] { return (dialog = FindWindowByName(Display(), title)).has_value(); }, 20'000))
      << "no connection details window" << session_->LogsForFailure();
  auto texts = [&] {
    std::map<std::string, WindowGeometry> out;
    for (const WindowGeometry& g : ChildWindows(Display(), dialog->id)) out.emplace(WindowName(Display(), g.id), g);
    return out;
  };
  const std::regex duration(R"(\d\d:\d\d:\d\d)");
  auto shown_duration = [&] {
    for (const auto& [text, g] : texts())
      if (std::regex_match(text, duration)) return text;
    return std::string();
  };
  const std::string resolution =
      std::to_string(LiveSession::kHostWidth) + "*" + std::to_string(LiveSession::kHostHeight);
  std::map<std::string, WindowGeometry> shown;
  ASSERT_TRUE(WaitUntil([&] {
    shown = texts();
    return shown.count("LAN Connection") && shown.count(resolution) && shown.count("H264");
  }, 20'000)) << [&] {
    std::string all;
    for (const auto& [text, g] : shown) all += "[" + text + "] ";
    return all;
  }();
  // The frame rate comes from the pictures arriving, not from the record.
  EXPECT_TRUE(WaitUntil([&] {
    for (const auto& [text, g] : texts())
      if (!text.empty() && text != "0" && text.find_first_not_of("0123456789") == std::string::npos) return true;
    return false;
  }, 20'000)) << "no frame rate";
  const std::string first = shown_duration();
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(WaitUntil([&] {
    const std::string now = shown_duration();
    return !now.empty() && now > first;
  }, 20'000)) << "the duration stays at " << first;

  // OK closes it; the session goes on.
  const auto ok = shown.find("OK");
  ASSERT_NE(ok, shown.end());
  Click(ok->second.x + ok->second.width / 2, ok->second.y + ok->second.height / 2);
  EXPECT_TRUE(WaitUntil([&] { return !FindWindowByName(Display(), title).has_value(); }, 20'000));
  EXPECT_TRUE(session_->launcher()->running());
}

// Ctrl+Alt+F presses the toolbar's Full Screen button: the session window covers the display, the
// choice is remembered for the host, and the same keys bring the window back.
TEST_F(LiveToolBar, CtrlAltFSwitchesFullScreenAndBack) {
  std::optional<WindowGeometry> frame, bar;
  ASSERT_NO_FATAL_FAILURE(StartWithBar(frame, bar));
  const WindowGeometry windowed = *frame;
  const auto root = RunCommand({"xwininfo", "-display", Display(), "-root"});
  const auto field = [&](const std::string& label) {
    std::smatch m;
    return std::regex_search(root.out, m, std::regex(label + R"(:\s+(\d+))")) ? std::stoi(m[1].str()) : -1;
  };
  const int root_w = field("Width"), root_h = field("Height");
  ASSERT_LT(windowed.width, root_w);
  const std::string settings = session_->viewer_data() + "/ZAVSettings.ini";
  const auto covers_display = [&] {
    const auto f = Frame();
    // Inside its one-pixel border.
    return f && f->x <= 1 && f->y <= 1 && f->width >= root_w - 2 && f->height >= root_h - 2;
  };

  ASSERT_TRUE(Xdotool(Display(), {"windowfocus", "--sync", windowed.id}));
  ASSERT_TRUE(Xdotool(Display(), {"key", "ctrl+alt+f"}));
  EXPECT_TRUE(WaitUntil(covers_display, 20'000)) << "not full screen: " << [&] {
    const auto f = Frame();
    return f ? std::to_string(f->x) + "," + std::to_string(f->y) + " " + std::to_string(f->width) + "x" +
                   std::to_string(f->height)
             : std::string("no frame");
  }() << " on " << root_w << "x" << root_h;
  EXPECT_EQ(base::ReadIniString(settings, kHostSection, "Remember_Fullscreen", "", 8), "1");

  ASSERT_TRUE(Xdotool(Display(), {"key", "ctrl+alt+f"}));
  EXPECT_TRUE(WaitUntil([&] {
    const auto f = Frame();
    return f && f->width == windowed.width && f->height == windowed.height;
  }, 20'000)) << "the window did not come back" << session_->LogsForFailure();
  EXPECT_EQ(base::ReadIniString(settings, kHostSection, "Remember_Fullscreen", "", 8), "0");
  EXPECT_TRUE(session_->launcher()->running());
}

}  // namespace
}  // namespace zvtest
