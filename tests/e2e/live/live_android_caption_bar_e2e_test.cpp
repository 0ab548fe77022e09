// The Android caption bar in a whole session: the service opens it as an Android host (version 1.5.0,
// protocol minor version 38) and the launcher announces that host, so the viewer's frame draws the
// button strip above the picture. Hovering Back shows its tooltip window, clicking Back types Escape
// (press and release) into a window on the host's display, and View opens a real popup menu whose
// View Only item reaches the session.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/ini.h"
#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace zvtest {
namespace {

constexpr char kHostSection[] = "00-00-00-00-00-00";  // the launcher stand-in's host MAC

// A focused window on the host's display that records the keys it is given, press and release.
class KeyWindow {
 public:
  explicit KeyWindow(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (!dpy_) return;
    XSetWindowAttributes a{};
    a.background_pixel = WhitePixel(dpy_, DefaultScreen(dpy_));
    a.event_mask = KeyPressMask | KeyReleaseMask;
    w_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 160, 120, 0, CopyFromParent, InputOutput, CopyFromParent,
                       CWBackPixel | CWEventMask, &a);
    XMapRaised(dpy_, w_);
    XSync(dpy_, False);
    WaitUntil([&] {
      XWindowAttributes wa;
      return XGetWindowAttributes(dpy_, w_, &wa) && wa.map_state == IsViewable;
    }, 5'000);
    XSetInputFocus(dpy_, w_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
  }
  ~KeyWindow() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  // "press Escape", "release Escape", … in the order they came.
  const std::vector<std::string>& Keys() {
    while (XPending(dpy_)) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (e.type != KeyPress && e.type != KeyRelease) continue;
      const char* name = XKeysymToString(XLookupKeysym(&e.xkey, 0));
      keys_.push_back(std::string(e.type == KeyPress ? "press " : "release ") + (name ? name : "?"));
    }
    return keys_;
  }

 private:
  Display* dpy_ = nullptr;
  ::Window w_ = 0;
  std::vector<std::string> keys_;
};

class LiveAndroidCaptionBar : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xwd", "ffmpeg"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(1024, 700);
    ASSERT_TRUE(session_->displays_ok());
    session_->AnnounceAndroidHost();
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
    keys_ = std::make_unique<KeyWindow>(session_->host_x().display());
    ASSERT_TRUE(keys_->ok());
    ASSERT_TRUE(session_->StartViewer());
    ASSERT_GE(session_->WaitForHostPicture(60'000, &display_), LiveSession::kSamePictureDb) << session_->LogsForFailure();
    const auto frame = TopLevelOf(Display(), display_->id);
    ASSERT_TRUE(frame.has_value());
    // The frame's own window on the display is its client area.
    client_ = *frame;
  }

  std::string Display() const { return session_->viewer_x().display(); }
  bool Move(int x, int y) { return Xdotool(Display(), {"mousemove", "--sync", std::to_string(x), std::to_string(y)}); }
  bool Click(int x, int y) {
    return Xdotool(Display(), {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  }
  // Button k's centre on the screen (0 Close … 4 Back): the row is centred in the client area, a
  // square of the bar's height a button, 5 pixels apart at height 32.
  struct Point {
    int x, y;
  };
  Point Centre(int k, int bar) const {
    const int gap = bar == 64 ? 10 : 5;
    const int left = (client_.width - 7 * bar - 6 * gap) / 2 + k * (bar + gap);
    return Point{client_.x + left + bar / 2, client_.y + bar / 2};
  }

  std::unique_ptr<LiveSession> session_;
  std::unique_ptr<KeyWindow> keys_;
  std::optional<WindowGeometry> display_;
  WindowGeometry client_;
};

TEST_F(LiveAndroidCaptionBar, BackTypesEscapeAndViewOpensItsMenu) {
  // The picture starts below the bar: 32 pixels on this 1024 x 700 screen. The first pictures can be
  // shown before the bar is laid out above them: the display window is looked up until it has moved.
  int bar = 0;
  WaitUntil([&] {
    const auto shown = FindWindowByName(Display(), LiveSession::kDisplayWindow);
    const auto frame = shown ? TopLevelOf(Display(), shown->id) : std::nullopt;
    if (!frame) return false;
    display_ = shown;
    client_ = *frame;
    bar = display_->y - client_.y;
    return bar == 32;
  }, 20'000);
  const std::string log = session_->ViewerLog();
  const size_t said = log.find("Android caption bar height");
  ASSERT_EQ(bar, 32) << "display at y " << display_->y << ", frame at y " << client_.y << "; "
                     << (said == std::string::npos ? "no bar" : log.substr(said, 40)) << session_->LogsForFailure();
  EXPECT_NE(session_->ViewerLog().find("Android caption bar height 32"), std::string::npos);

  // Hovering Back shows its tooltip window; the pointer wiggles until the tip's delay has passed.
  const Point back = Centre(4, bar);
  ASSERT_TRUE(Move(back.x, back.y));
  EXPECT_TRUE(WaitUntil([&] {
    Xdotool(Display(), {"mousemove_relative", "--", "1", "0"});
    Xdotool(Display(), {"mousemove_relative", "--", "-1", "0"});
    return FindWindowByName(Display(), "Back").has_value();
  }, 20'000)) << session_->LogsForFailure();

  // Clicking Back: Escape pressed and released on the host's desktop.
  ASSERT_TRUE(Click(back.x, back.y));
  const std::vector<std::string> want{"press Escape", "release Escape"};
  EXPECT_TRUE(WaitUntil([&] { return keys_->Keys().size() >= 2; }, 20'000)) << session_->LogsForFailure();
  EXPECT_EQ(keys_->Keys(), want);

  // View: a popup window opens at the click; its fourth item, View Only, below Full Screen, Best Fit
  // and a separator (items 24 pixels high, separators 9, under a 1-pixel border and 2 of padding).
  const Point view = Centre(2, bar);
  ASSERT_TRUE(Click(view.x, view.y));
  std::optional<WindowGeometry> menu;
  ASSERT_TRUE(WaitUntil([&] {
    for (const WindowGeometry& g : WindowsAbove(Display(), display_->id))
      if (g.x == view.x && g.y == view.y && g.height > 100) menu = g;
    return menu.has_value();
  }, 20'000)) << "the View menu did not open" << session_->LogsForFailure();
  ASSERT_TRUE(Click(menu->x + menu->width / 2, menu->y + 1 + 2 + 24 + 24 + 9 + 12));
  const std::string settings = session_->viewer_data() + "/ZAVSettings.ini";
  EXPECT_TRUE(WaitUntil([&] { return base::ReadIniString(settings, kHostSection, "ViewOnly", "", 8) == "1"; }, 20'000))
      << session_->LogsForFailure();
  EXPECT_TRUE(WaitUntil([&] {
    for (const WindowGeometry& g : WindowsAbove(Display(), display_->id))
      if (g.x == menu->x && g.y == menu->y) return false;
    return true;
  }, 20'000));
}

}  // namespace
}  // namespace zvtest
