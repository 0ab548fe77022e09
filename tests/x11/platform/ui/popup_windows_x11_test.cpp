// Popup windows on a real X server: one without a caption moved by a press anywhere on it
// (WM_NCLBUTTONDOWN with HTCAPTION) follows the pointer until the button comes up, and a topmost one
// stays above windows shown or raised after it.
#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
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

LRESULT PlainProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (zvtest::UiThread::Run(msg, lp)) return 0;
  return DefWindowProc(h, msg, wp, lp);
}

TEST(PopupWindowsX11, ATopmostWindowStaysAboveWindowsShownAndRaisedLater) {
  if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("xwd")) GTEST_SKIP() << "Xvfb or xwd missing";
  zvtest::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok());
  SetBackendFactory(X11Backend::Factory(xvfb.display()));
  zvtest::UiThread ui;
  HWND topmost = nullptr, plain = nullptr;
  constexpr COLORREF kTopmost = RGB(200, 40, 40), kPlain = RGB(40, 40, 200);
  ui.Start([&] {
    for (auto [name, colour] : {std::pair{"ZvTopmost", kTopmost}, std::pair{"ZvPlain", kPlain}}) {
      WNDCLASS wc;
      wc.lpszClassName = name;
      wc.lpfnWndProc = PlainProc;
      wc.hasBackground = true;
      wc.background = colour;
      RegisterClass(wc);
    }
    topmost = CreateWindowEx(WS_EX_TOPMOST, "ZvTopmost", "", WS_POPUP, 100, 100, 200, 120, nullptr, nullptr, nullptr);
    ShowWindow(topmost, SW_SHOW);
    plain = CreateWindowEx(0, "ZvPlain", "", WS_POPUP, 150, 150, 300, 200, nullptr, nullptr, nullptr);
    ShowWindow(plain, SW_SHOW);
    return plain;
  });
  const auto pixel = [&](int x, int y) {
    const auto img = zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-display", xvfb.display(), "-root", "-silent"}).out);
    if (!img) return COLORREF{0xFFFFFFFF};
    const uint8_t* px = img->at(x, y);
    return RGB(px[2], px[1], px[0]);
  };
  // Where both lie the topmost one shows; elsewhere the later window does.
  EXPECT_TRUE(zvtest::WaitUntil([&] { return pixel(200, 180) == kTopmost && pixel(400, 300) == kPlain; }));
  // Raised to the top of the windows that are not topmost: still under the topmost one.
  ui.OnUi([&] { SetWindowPos(plain, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); });
  EXPECT_TRUE(zvtest::WaitUntil([&] { return pixel(200, 180) == kTopmost; }));
  ui.OnUi([&] {
    DestroyWindow(plain);
    DestroyWindow(topmost);
  });
  ui.Stop();
  SetBackendFactory(nullptr);
}

}  // namespace
