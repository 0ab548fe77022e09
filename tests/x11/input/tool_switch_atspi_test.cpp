// Drawing-tool switching through the real AT-SPI tree: a GTK 3 window with a "Draw" tab, a pen toggle
// that is on and "Eraser" and "Lasso Select" buttons, on a private X server and session bus; keys go
// through XTest. The window reports what reaches it on its standard output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/input/drawing_tool_switcher.h"
#include "platform/automation/atspi_automation.h"
#include "platform/input/x11_foreground_probe.h"
#include "platform/input/x11_input.h"
#include "tests/support/accessibility_bus.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/unit/host/input/tool_switch_rig.h"

namespace host {
namespace {

constexpr int kLineWaitMs = 20'000;

class AtspiToolSwitchTest : public ::testing::Test {
 protected:
  // Starts the window as `executable` (a copy of the Python interpreter under that name, as the
  // switching tells applications by their executable) with `title`, and waits until the
  // accessibility tree shows it in front.
  void StartWindow(const std::string& executable, const std::string& title) {
    // The accessibility library connects once per process, to the bus of the first case; CTest runs
    // every case in a process of its own.
    static int cases_in_process = 0;
    if (++cases_in_process > 1) GTEST_SKIP() << "one case per process (run it alone, as CTest does)";
    ASSERT_TRUE(x_.ok());
    ASSERT_TRUE(bus_.ok());
    const std::string python = std::filesystem::canonical("/usr/bin/python3");
    const std::string program = dir_.File(executable);
    std::filesystem::copy_file(python, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    zvtest::ChildOptions o;
    o.env = bus_.Env();
    o.capture_stdout = true;
    window_ = std::make_unique<zvtest::ChildProcess>(std::vector<std::string>{program, DRAWING_WINDOW_PATH, title}, o);
    ASSERT_TRUE(window_->ok());
    ASSERT_TRUE(SeeLine("ready"));

    probe_ = platform::input::X11ForegroundProbe::Open(x_.display());
    input_ = platform::input::X11Input::Open(x_.display());
    ASSERT_NE(probe_, nullptr);
    ASSERT_NE(input_, nullptr);
    auto* probe = probe_.get();
    automation_ = platform::automation::AtspiAutomationFactory([probe]() -> std::optional<platform::automation::ForegroundWindow> {
      auto app = probe->Foreground();
      if (!app) return std::nullopt;
      return platform::automation::ForegroundWindow{app->pid, app->title};
    });
    // The window registers with the accessibility registry on its own time.
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] {
          auto session = automation_();
          return session && session->ForegroundRoot() != nullptr;
        },
        kLineWaitMs));
    switcher_ = std::make_unique<DrawingToolSwitcher>(
        DrawingToolSwitcherDeps{automation_, input_.get(), probe_.get(), &base::GetClock()});
  }

  // Reads the window's lines until `line` comes; false when it does not.
  bool SeeLine(const std::string& line) {
    for (;;) {
      std::string got = window_->ReadLine(kLineWaitMs);
      while (!got.empty() && (got.back() == '\n' || got.back() == '\r')) got.pop_back();
      if (got.empty()) return false;
      seen_.push_back(got);
      if (got == line) return true;
    }
  }

  zvtest::XvfbServer x_{800, 600};
  zvtest::AccessibilityBus bus_{x_.display()};
  zvtest::TempDir dir_;
  zvtest::StylusLogCapture logs_;
  std::unique_ptr<zvtest::ChildProcess> window_;
  std::unique_ptr<platform::input::X11ForegroundProbe> probe_;
  std::unique_ptr<platform::input::X11Input> input_;
  platform::automation::AutomationFactory automation_;
  std::unique_ptr<DrawingToolSwitcher> switcher_;
  std::vector<std::string> seen_;
};

TEST_F(AtspiToolSwitchTest, WhiteboardCachesThePenAndUsesItsShortcuts) {
  StartWindow("python3", "Whiteboard");
  EXPECT_TRUE(switcher_->SwitchDrawingTool(true));
  EXPECT_TRUE(SeeLine("tab Draw"));
  EXPECT_TRUE(SeeLine("key Alt+x"));
  EXPECT_TRUE(logs_.Contains("REMOTE_STYLUS: cached pen name = Pen: Red, 0.25 mm\r\n"));
  EXPECT_EQ(switcher_->caches().whiteboard, u"Pen: Red, 0.25 mm");
  EXPECT_TRUE(switcher_->SwitchDrawingTool(false));
  EXPECT_TRUE(SeeLine("key Alt+w"));
}

TEST_F(AtspiToolSwitchTest, OneNoteInABrowserErasesSelectsAndRestoresThePen) {
  StartWindow("firefox", "Notebook - OneNote");
  EXPECT_TRUE(switcher_->SwitchDrawingTool(true));
  EXPECT_TRUE(SeeLine("tab Draw"));
  EXPECT_TRUE(SeeLine("clicked Eraser"));
  EXPECT_EQ(switcher_->caches().onenote_web, u"Pen: Red, 0.25 mm");
  EXPECT_TRUE(switcher_->SwitchSelectionMode(true));
  EXPECT_TRUE(SeeLine("clicked Lasso Select"));
  EXPECT_TRUE(switcher_->SwitchSelectionMode(false));
  EXPECT_TRUE(SeeLine("key Escape"));
  EXPECT_TRUE(SeeLine("pen on"));
  EXPECT_TRUE(logs_.Contains("REMOTE_STYLUS: OneNote web restored cached pen = Pen: Red, 0.25 mm\r\n"));
}

TEST_F(AtspiToolSwitchTest, JournalBarrelSelectsTheLasso) {
  StartWindow("python3", "Journal");
  EXPECT_TRUE(switcher_->SwitchSelectionMode(true));
  EXPECT_TRUE(SeeLine("clicked Lasso Select"));
}

}  // namespace
}  // namespace host
