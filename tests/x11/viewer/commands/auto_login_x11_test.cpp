// The auto-login banner on a real X server: drawn over the session window, Login pressed with XTest.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/commands/zav_auto_login_win.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

namespace {

using namespace std::chrono_literals;

class AutoLoginX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zvtest::HaveProgram("Xvfb"));
    ASSERT_TRUE(xvfb_.ok());
    ui::SetBackendFactory(ui::X11Backend::Factory(xvfb_.display()));
    dpy_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_TRUE(dpy_);
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
    ui::SetBackendFactory(nullptr);
  }

  // Opens the banner over a session window (800x600 client at 100,100) on a thread of its own, as the
  // session does; the future ends when the banner's loop does.
  std::future<void> Open(viewer::ZAVAutoLoginWin& win) {
    return std::async(std::launch::async, [&win] {
      ui::WNDCLASS wc;
      wc.lpfnWndProc = ui::DefWindowProc;
      wc.lpszClassName = "TestSessionFrame";
      ui::RegisterClass(wc);
      ui::HWND frame = ui::CreateWindowEx(0, "TestSessionFrame", "Desk", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 800,
                                          600, nullptr, nullptr, nullptr);
      win.IntializeChat(nullptr, frame, "alice");
      ui::DestroyWindow(frame);
    });
  }

  uint32_t ScreenPixel(int x, int y) {
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0;
    const uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }

  void Click(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
  }

  std::mutex mu_;
  std::vector<uint8_t> sent_;
  std::function<void(uint8_t)> Recorder() {
    return [this](uint8_t b) {
      std::lock_guard<std::mutex> lock(mu_);
      sent_.push_back(b);
    };
  }
  std::vector<uint8_t> Sent() {
    std::lock_guard<std::mutex> lock(mu_);
    return sent_;
  }

  zvtest::XvfbServer xvfb_{1024, 768};
  Display* dpy_ = nullptr;
};

TEST_F(AutoLoginX11Test, LoginSendsMessage140AndTheBannerGoes) {
  viewer::ZAVAutoLoginWin win(Recorder(), 7800, 1, 10, 0, viewer::ViewerResources());
  auto loop = Open(win);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return win.window() && ui::IsWindowVisible(win.window()); }));
  // Shown first, then sized and centred: wait for the placement rather than read it once.
  ui::RECT r;
  EXPECT_TRUE(zvtest::WaitUntil([&] { return ui::GetWindowRect(win.window(), &r) && r.left == 100 + 400 - 300; }))
      << r.left;
  EXPECT_EQ(r.Width(), 600);
  EXPECT_EQ(r.Height(), 70);
  // Centred across the session window's client area (waited for above) and inside it.
  EXPECT_GE(r.top, 100);
  EXPECT_LE(r.bottom, 700);

  // Rounded: corners of 20 at creation, of 10 once painted, as the server holds the shape.
  const unsigned long native = ui::GetNativeWindow(win.window());
  auto shaped = [&](int x, int y) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy_, native, ShapeBounding, &count, &ordering);
    bool in = false;
    for (int i = 0; i < count; ++i)
      in = in || (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y && y < rects[i].y + rects[i].height);
    if (rects) XFree(rects);
    return in;
  };
  ASSERT_TRUE(zvtest::WaitUntil([&] { return shaped(2, 2); }));
  EXPECT_FALSE(shaped(0, 0));
  EXPECT_FALSE(shaped(599, 69));
  EXPECT_TRUE(shaped(598, 68));
  EXPECT_TRUE(shaped(300, 35));

  // The pale circle with the Windows panes in it, and the blue Login button.
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ScreenPixel(r.left + 26, r.top + 34) == 0xDCE6FA; }));
  EXPECT_EQ(ScreenPixel(r.left + 36, r.top + 26), 0x0078D7u);
  // The button is a window of its own, drawn when its own exposure comes.
  EXPECT_TRUE(zvtest::WaitUntil([&] { return ScreenPixel(r.left + 484, r.top + 50) == 0x007AFFu; }))
      << std::hex << ScreenPixel(r.left + 484, r.top + 50);

  Click(r.left + 480 + 10, r.top + 25 + 5);
  ASSERT_EQ(loop.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(Sent(), std::vector<uint8_t>{0x8C});
  EXPECT_FALSE(win.running());
}

TEST_F(AutoLoginX11Test, OlderWindowsHostIgnoresLoginAndTheCloseGlyphClosesTheBanner) {
  EXPECT_TRUE(viewer::HostTakesAutoLogin(1, 7645));
  EXPECT_FALSE(viewer::HostTakesAutoLogin(1, 7644));
  EXPECT_TRUE(viewer::HostTakesAutoLogin(2, 700));
  EXPECT_TRUE(viewer::HostTakesAutoLogin(6, 470));
  EXPECT_FALSE(viewer::HostTakesAutoLogin(3, 9000));

  viewer::ZAVAutoLoginWin win(Recorder(), 7644, 1, 10, 0, viewer::ViewerResources());
  auto loop = Open(win);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return win.window() && ui::IsWindowVisible(win.window()); }));
  ui::RECT r;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ui::GetWindowRect(win.window(), &r) && r.left == 100 + 400 - 300; }));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ScreenPixel(r.left + 484, r.top + 50) == 0x007AFFu; }));
  Click(r.left + 480 + 10, r.top + 25 + 5);
  EXPECT_EQ(loop.wait_for(0s), std::future_status::timeout);
  // The close glyph, clicked after Login: the banner handles both in order, so when it has gone the
  // Login click has been handled too.
  Click(r.left + 575 + 8, r.top + 12 + 8);
  ASSERT_EQ(loop.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(AutoLoginX11Test, UnlockFromAnotherThreadClosesTheBanner) {
  viewer::ZAVAutoLoginWin win(Recorder(), 7800, 6, 0, 0, viewer::ViewerResources());
  win.CloseAutoLoginWin();  // nothing shown yet: nothing to close
  auto loop = Open(win);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return win.window() && ui::IsWindowVisible(win.window()); }));
  EXPECT_EQ(loop.wait_for(0s), std::future_status::timeout);
  win.CloseAutoLoginWin();  // the host reports the lock ended
  ASSERT_EQ(loop.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(win.window(), nullptr);
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
