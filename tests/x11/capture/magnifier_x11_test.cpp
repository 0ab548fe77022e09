// The magnifier on a real X screen: privacy windows of a test client cover a pattern window, xwd
// shows them black, and the magnifier's picture is the pattern; on two monitors both are left out.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

#include "host/capture/magnifier_capture.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/x11/capture/test_screen.h"

namespace {

constexpr int kMagnifierW = 640, kMagnifierH = 480;

class MagnifierX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty());
    dpy_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(dpy_, nullptr);
    const std::string display = xvfb_.display();
    host::MagnifierCapture::GetInstance().SetBackendFactory(
        [display] { return platform::CreateX11ExclusionCapture(display); });
  }
  void TearDown() override {
    host::MagnifierCapture::GetInstance().Uninitialize();
    if (dpy_) XCloseDisplay(dpy_);
  }

  // A window of `cls` at the rectangle, its background the test pattern (of the whole screen) or black.
  Window MakeWindow(const char* cls, int x, int y, int w, int h, bool pattern) {
    const int screen = DefaultScreen(dpy_);
    Window root = RootWindow(dpy_, screen);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = 0;
    Window win = XCreateWindow(dpy_, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XClassHint hint{const_cast<char*>(cls), const_cast<char*>(cls)};
    XSetClassHint(dpy_, win, &hint);
    if (pattern) {
      Pixmap pm = XCreatePixmap(dpy_, win, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                static_cast<unsigned>(DefaultDepth(dpy_, screen)));
      XImage* img = XCreateImage(dpy_, DefaultVisual(dpy_, screen), static_cast<unsigned>(DefaultDepth(dpy_, screen)),
                                 ZPixmap, 0, nullptr, static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
      img->data = static_cast<char*>(malloc(static_cast<size_t>(img->bytes_per_line) * h));
      for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) XPutPixel(img, px, py, zvtest::TestPixel(x + px, y + py, kMagnifierW, kMagnifierH));
      GC gc = XCreateGC(dpy_, pm, 0, nullptr);
      XPutImage(dpy_, pm, gc, img, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
      XFreeGC(dpy_, gc);
      XDestroyImage(img);
      XSetWindowBackgroundPixmap(dpy_, win, pm);
      XFreePixmap(dpy_, pm);
    }
    XMapWindow(dpy_, win);
    XSync(dpy_, False);
    return win;
  }

  std::unique_ptr<host::MagnifierCapture::Frame> Take() {
    auto& mag = host::MagnifierCapture::GetInstance();
    if (!mag.IsInitialized()) {
      EXPECT_TRUE(mag.Initialize());
    }
    mag.Capture();
    int w = 0, h = 0;
    auto frame = mag.TakeFrame(&w, &h);
    EXPECT_NE(frame, nullptr);
    if (frame) {
      EXPECT_EQ(w, frame->width);
      EXPECT_EQ(h, frame->height);
    }
    return frame;
  }

  static int PatternMismatches(const host::MagnifierCapture::Frame& f) {
    int bad = 0;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        const uint32_t want = zvtest::TestPixel(x, y, kMagnifierW, kMagnifierH);
        const uint8_t* p = &f.pixels[(static_cast<size_t>(y) * f.width + x) * 4];
        if (p[0] != (want & 0xFF) || p[1] != ((want >> 8) & 0xFF) || p[2] != ((want >> 16) & 0xFF)) ++bad;
      }
    return bad;
  }

  int XwdBlackPixels(int x0, int y0, int w, int h) {
    auto img = zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-display", xvfb_.display(), "-root", "-silent"}).out);
    EXPECT_TRUE(img.has_value());
    if (!img) return 0;
    int black = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) black += (img->at(x, y)[0] | img->at(x, y)[1] | img->at(x, y)[2]) == 0;
    return black;
  }

  zvtest::XvfbServer xvfb_{kMagnifierW, kMagnifierH};
  Display* dpy_ = nullptr;
};

TEST_F(MagnifierX11Test, WithoutPrivacyWindowsThePictureIsTheDesktop) {
  MakeWindow("pattern", 0, 0, kMagnifierW, kMagnifierH, true);
  auto frame = Take();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, kMagnifierW);
  EXPECT_EQ(frame->height, kMagnifierH);
  EXPECT_EQ(PatternMismatches(*frame), 0);
  int w = 7, h = 7;
  EXPECT_EQ(host::MagnifierCapture::GetInstance().TakeFrame(&w, &h), nullptr);  // one frame, taken once
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST_F(MagnifierX11Test, AFullScreenPrivacyWindowIsLeftOut) {
  MakeWindow("pattern", 0, 0, kMagnifierW, kMagnifierH, true);
  MakeWindow(host::MagnifierCapture::kBlankWindowClass, 0, 0, kMagnifierW, kMagnifierH, false);
  EXPECT_EQ(XwdBlackPixels(0, 0, kMagnifierW, kMagnifierH), kMagnifierW * kMagnifierH);
  auto frame = Take();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(PatternMismatches(*frame), 0);
}

TEST_F(MagnifierX11Test, PrivacyWindowsOnTwoMonitorsAreBothLeftOut) {
  ASSERT_EQ(zvtest::RunCommand({"xrandr", "-display", xvfb_.display(), "--setmonitor", "LEFT", "320/80x480/120+0+0",
                                "screen"}).exit_code, 0);
  ASSERT_EQ(zvtest::RunCommand({"xrandr", "-display", xvfb_.display(), "--setmonitor", "RIGHT",
                                "320/80x480/120+320+0", "none"}).exit_code, 0);
  MakeWindow("pattern", 0, 0, kMagnifierW, kMagnifierH, true);
  MakeWindow(host::MagnifierCapture::kBlankWindowClass, 0, 0, kMagnifierW / 2, kMagnifierH, false);
  MakeWindow(host::MagnifierCapture::kBlankWindowClass, kMagnifierW / 2, 0, kMagnifierW / 2, kMagnifierH, false);
  EXPECT_EQ(XwdBlackPixels(0, 0, kMagnifierW, kMagnifierH), kMagnifierW * kMagnifierH);
  auto frame = Take();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(PatternMismatches(*frame), 0);
}

}  // namespace
