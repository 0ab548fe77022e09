#include "viewer/input/print_screen_watch.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xlib.h>

namespace viewer {
namespace {

// Another program holds the keyboard (as a full-screen program or a screenshot tool does): the watch
// still sees each PrintScreen press, and no other key.
TEST(PrintScreenWatch, SeesEachPrintScreenPressWhileAnotherClientHoldsTheKeyboard) {
  for (const char* tool : {"Xvfb", "xdotool"})
    if (!zvtest::HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
  zvtest::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok());
  Display* other = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(other, False);

  std::atomic<int> presses{0};
  auto watch = PrintScreenWatch::Start(xvfb.display(), [&] { ++presses; });
  ASSERT_NE(watch, nullptr);
  auto key = [&](const char* name) {
    return zvtest::RunCommand({"env", "DISPLAY=" + xvfb.display(), "xdotool", "key", name}).exit_code == 0;
  };
  ASSERT_TRUE(key("Print"));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return presses.load() == 1; }, 10'000));
  ASSERT_TRUE(key("a"));
  ASSERT_TRUE(key("Print"));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return presses.load() == 2; }, 10'000));
  watch.reset();
  EXPECT_EQ(presses.load(), 2);
  XCloseDisplay(other);
}

}  // namespace
}  // namespace viewer
