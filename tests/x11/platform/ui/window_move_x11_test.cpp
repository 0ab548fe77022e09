// Windows without a caption moved by a press anywhere on them (WM_NCLBUTTONDOWN with HTCAPTION, as the
// multi-monitor notice asks), on a real X server with xdotool: the window follows the pointer until the
// button comes up, and stays there.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/x11/support/ui_thread.h"

namespace {

using namespace ui;

std::atomic<bool> g_painted{false};

LRESULT DragProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (zvtest::UiThread::Run(msg, lp)) return 0;
  if (msg == WM_PAINT) g_painted = true;  // shown: the pointer finds it
  if (msg == WM_LBUTTONDOWN) {
    SendMessage(h, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION), lp);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

TEST(WindowMoveX11, APressOnAFreeSpotDragsTheWindow) {
  if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  zvtest::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok());
  SetBackendFactory(X11Backend::Factory(xvfb.display()));
  zvtest::UiThread ui;
  HWND popup = nullptr;
  ui.Start([&] {
    WNDCLASS wc;
    wc.lpszClassName = "ZvDragPopup";
    wc.lpfnWndProc = DragProc;
    wc.hasBackground = true;
    wc.background = RGB(200, 220, 240);
    RegisterClass(wc);
    popup = CreateWindowEx(WS_EX_TOPMOST, "ZvDragPopup", "", WS_POPUP | WS_BORDER, 100, 80, 300, 150, nullptr, nullptr,
                           nullptr);
    ShowWindow(popup, SW_SHOW);
    return popup;
  });
  const auto xdo = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + xvfb.display(), "xdotool"});
    return zvtest::RunCommand(args).exit_code == 0;
  };
  const auto rect = [&] {
    RECT r{};
    ui.OnUi([&] { GetWindowRect(popup, &r); });
    return r;
  };
  ASSERT_TRUE(zvtest::WaitUntil([&] { return g_painted.load() && rect().left == 100 && rect().top == 80; }));
  ASSERT_TRUE(xdo({"mousemove", "150", "120", "mousedown", "1", "mousemove", "200", "150", "mousemove", "260", "190",
                   "mouseup", "1"}));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return rect().left == 210 && rect().top == 150; }))
      << rect().left << "," << rect().top;
  // The button is up: moving on leaves the window where it is.
  ASSERT_TRUE(xdo({"mousemove", "400", "400"}));
  ASSERT_TRUE(xdo({"mousemove", "410", "410"}));
  const RECT after = rect();
  EXPECT_EQ(after.left, 210);
  EXPECT_EQ(after.top, 150);
  ui.OnUi([&] { DestroyWindow(popup); });
  ui.Stop();
  SetBackendFactory(nullptr);
}

}  // namespace
