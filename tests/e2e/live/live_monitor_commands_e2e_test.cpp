// The monitor commands in a whole session with a host of two XRandR monitors: Switch Monitor steps to
// the next monitor and wraps to the first, the View menu's check mark follows the monitor shown (and
// leaves "All Monitor (One Window)" when one monitor is shown), and "All Monitor (Multiple Window)"
// opens its windows side by side rather than one over the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/popup_menu_window.h"
#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"

namespace zvtest {
namespace {

struct HostMonitor {
  const char* name;
  int x, width;
};
constexpr HostMonitor kMonitors[] = {{"LEFT", 0, 683}, {"RIGHT", 683, 683}};
constexpr int kHostHeight = LiveSession::kHostHeight;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string Title(int n) { return std::string(LiveSession::kHostDesc) + " - Monitor " + std::to_string(n) + " - .+"; }

class LiveMonitorCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xwd", "xwininfo", "xdotool", "xrandr", "ffmpeg"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(1920, 1080);
    ASSERT_TRUE(session_->displays_ok());
    const std::string host = session_->host_x().display();
    for (const HostMonitor& m : kMonitors) {
      const std::string geometry =
          std::to_string(m.width) + "/180x" + std::to_string(kHostHeight) + "/200+" + std::to_string(m.x) + "+0";
      ASSERT_EQ(RunCommand({"xrandr", "-display", host, "--setmonitor", m.name, geometry, m.x == 0 ? "screen" : "none"})
                    .exit_code,
                0);
    }
    desktop_ = std::make_unique<ChildProcess>(std::vector<std::string>{ZV_DEMO_DESKTOP, "--display", host, "--scene",
                                                                       "static", "--events", events()});
    ASSERT_TRUE(WaitForFileText(events(), "ready ", 10'000));
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
    ASSERT_TRUE(session_->StartViewer());
    // A host never shown before starts with all its monitors in the one window.
    ShowsMonitor(0);
  }
  std::string events() const { return session_->host_folder() + "/events.txt"; }
  std::string Display() const { return session_->viewer_x().display(); }

  // Waits until the session window shows host monitor `n` (0: the whole screen).
  void ShowsMonitor(int n) {
    if (n == 0)
      session_->SetHostArea(WindowGeometry{});
    else
      session_->SetHostArea(WindowGeometry{"", kMonitors[n - 1].x, 0, kMonitors[n - 1].width, kHostHeight});
    EXPECT_GE(session_->WaitForHostPicture(60'000), LiveSession::kSamePictureDb)
        << "monitor " << n << " is not shown" << session_->LogsForFailure();
  }

  // Clicks the bar's button `index` (from the end when negative) until the viewer logs `clicked` once
  // more; the View button's menu then stays open.
  void Press(int index, const std::string& clicked) {
    const int before = Count(session_->ViewerLog(), clicked);
    ASSERT_TRUE(WaitUntil([&] {
      const std::optional<WindowGeometry> bar = SessionToolBar(Display());
      if (!bar) return false;
      const auto buttons = ChildWindows(Display(), bar->id);
      const int at = index >= 0 ? index : static_cast<int>(buttons.size()) + index;
      if (at < 0 || static_cast<size_t>(at) >= buttons.size()) return false;
      const WindowGeometry& b = buttons[static_cast<size_t>(at)];
      Xdotool(Display(), {"mousemove", std::to_string(b.x + b.width / 2), std::to_string(b.y + b.height / 2), "click", "1"});
      return WaitUntil([&] { return Count(session_->ViewerLog(), clicked) > before; }, 10'000);
    }, 60'000)) << clicked << session_->LogsForFailure();
  }

  // The Switch Monitor button: the one before Full Screen and Hide, or before Sound when that shows.
  void PressSwitchMonitor() {
    const int before = Count(session_->ViewerLog(), "ToolBar : Switch Monitor button clicked");
    for (int index : {-3, -4}) {
      const int clicks = Count(session_->ViewerLog(), "button clicked");
      Press(index, "button clicked");
      if (HasFatalFailure()) return;
      if (Count(session_->ViewerLog(), "ToolBar : Switch Monitor button clicked") > before) return;
      ASSERT_GT(Count(session_->ViewerLog(), "button clicked"), clicks);
    }
    FAIL() << "no Switch Monitor button" << session_->LogsForFailure();
  }

  // The open View menu's window: the tallest window over the session window.
  std::optional<WindowGeometry> OpenMenu() {
    std::optional<WindowGeometry> menu;
    WaitUntil([&] {
      const auto shown = FindWindowByName(Display(), LiveSession::kDisplayWindow);
      if (!shown) return false;
      for (const WindowGeometry& g : WindowsAbove(Display(), shown->id))
        if (g.height > 200 && (!menu || g.height > menu->height)) menu = g;
      return menu.has_value();
    }, 10'000);
    return menu;
  }

  // Whether the item `from_bottom` rows above the menu's last row (0: the last) carries a check mark:
  // dark pixels in its check column, which an unchecked item leaves the menu's background.
  bool Checked(const Picture& menu, int from_bottom) {
    using M = ui::PopupMenuWindows;
    constexpr int kPaddingBelow = 2;
    const int bottom = menu.height - M::kBorder - kPaddingBelow - from_bottom * M::kItemHeight;
    int dark = 0;
    for (int y = bottom - M::kItemHeight + 4; y < bottom - 4; ++y)
      for (int x = M::kBorder + 3; x < M::kBorder + 22; ++x) {
        const uint8_t* p = &menu.bgr[(static_cast<size_t>(y) * menu.width + x) * 3];
        if (p[0] < 100 && p[1] < 100 && p[2] < 100) ++dark;
      }
    return dark >= 4;
  }

  struct Marks {
    bool monitor1, monitor2, one_window, multiple_windows;
  };
  // The check marks of the monitor items in the View menu, opened and closed again.
  Marks ViewMenuMarks() {
    Press(1, "ToolBar : View button clicked");
    Marks m{};
    const auto menu = OpenMenu();
    EXPECT_TRUE(menu.has_value()) << session_->LogsForFailure();
    if (menu) {
      const Picture p = GrabWindow(Display(), menu->id, session_->host_folder() + "/menu.xwd");
      EXPECT_EQ(p.width, menu->width);
      if (p.width == menu->width) m = {Checked(p, 3), Checked(p, 2), Checked(p, 1), Checked(p, 0)};
    }
    Xdotool(Display(), {"key", "Escape"});
    WaitUntil([&] { return !OpenMenu().has_value(); }, 10'000);
    return m;
  }

  // Picks the View menu item `ups` rows above its end (1: the last).
  void ChooseFromViewMenuEnd(int ups, const std::string& chosen) {
    const int before = Count(session_->ViewerLog(), chosen);
    ASSERT_TRUE(WaitUntil([&] {
      Press(1, "ToolBar : View button clicked");
      if (!OpenMenu()) return false;
      std::vector<std::string> args{"key", "--delay", "150"};
      for (int i = 0; i < ups; ++i) args.push_back("Up");
      args.push_back("Return");
      Xdotool(Display(), args);
      if (WaitUntil([&] { return Count(session_->ViewerLog(), chosen) > before; }, 5'000)) return true;
      Xdotool(Display(), {"key", "Escape"});
      return false;
    }, 60'000)) << chosen << session_->LogsForFailure();
  }

  std::unique_ptr<LiveSession> session_;
  std::unique_ptr<ChildProcess> desktop_;
};

TEST_F(LiveMonitorCommands, SwitchMonitorStepsToTheNextMonitorAndWraps) {
  for (int want : {1, 2, 1}) {
    SCOPED_TRACE("press to monitor " + std::to_string(want));
    // A press while the last switch is unanswered is dropped: wait for the answer first.
    PressSwitchMonitor();
    if (HasFatalFailure()) return;
    ShowsMonitor(want);
    if (HasFailure()) return;
  }
}

TEST_F(LiveMonitorCommands, TheViewMenuChecksTheMonitorShown) {
  Marks m = ViewMenuMarks();
  EXPECT_TRUE(m.one_window);
  EXPECT_FALSE(m.monitor1 || m.monitor2 || m.multiple_windows);

  ChooseFromViewMenuEnd(3, "ToolBar : Monitor 2 clicked");
  if (HasFatalFailure()) return;
  ShowsMonitor(2);
  m = ViewMenuMarks();
  EXPECT_TRUE(m.monitor2);
  EXPECT_FALSE(m.monitor1 || m.one_window || m.multiple_windows) << "All Monitor (One Window) kept its check";

  ChooseFromViewMenuEnd(2, "ToolBar : All Monitors Single Monitor clicked");
  if (HasFatalFailure()) return;
  ShowsMonitor(0);
  m = ViewMenuMarks();
  EXPECT_TRUE(m.one_window);
  EXPECT_FALSE(m.monitor1 || m.monitor2 || m.multiple_windows);
}

TEST_F(LiveMonitorCommands, MultipleWindowsOpenSideBySide) {
  ChooseFromViewMenuEnd(1, "ToolBar : All Monitors Multiple Monitors clicked");
  if (HasFatalFailure()) return;
  std::optional<WindowGeometry> one, two;
  ASSERT_TRUE(WaitUntil([&] {
    one = FindWindowByName(Display(), Title(1));
    two = FindWindowByName(Display(), Title(2));
    return one && two;
  }, 60'000)) << session_->LogsForFailure();
  // Once the session shows pictures the windows have their places.
  ASSERT_TRUE(WaitUntil([&] { return session_->ViewerLog().find("Inside OnFirstframeReceived!") != std::string::npos; },
                        60'000));
  WaitUntil([&] {
    one = FindWindowByName(Display(), Title(1));
    two = FindWindowByName(Display(), Title(2));
    return one && two && (one->x + one->width <= two->x || two->x + two->width <= one->x);
  }, 20'000);
  ASSERT_TRUE(one && two);
  const int overlap_w = std::min(one->x + one->width, two->x + two->width) - std::max(one->x, two->x);
  const int overlap_h = std::min(one->y + one->height, two->y + two->height) - std::max(one->y, two->y);
  EXPECT_TRUE(overlap_w <= 0 || overlap_h <= 0)
      << "window 1 at " << one->x << "," << one->y << " " << one->width << "x" << one->height << ", window 2 at "
      << two->x << "," << two->y << " " << two->width << "x" << two->height;
  // Both wholly on the viewer's screen.
  for (const auto& w : {*one, *two}) {
    EXPECT_GE(w.x, 0);
    EXPECT_LE(w.x + w.width, 1920);
  }
}

}  // namespace
}  // namespace zvtest
