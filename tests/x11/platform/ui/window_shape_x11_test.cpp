// Window regions and layered windows on a real X server: the shape the server holds for the window
// (XShapeGetRectangles) follows the region, the colour key cuts out what was painted in the key, and
// the opacity lands in the property compositors read.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/x11/support/ui_thread.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace {

using namespace ui;

constexpr COLORREF kWhite = RGB(255, 255, 255), kRed = RGB(200, 0, 0), kBlue = RGB(0, 0, 200);

LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (zvtest::UiThread::Run(msg, lp)) return 0;
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT c;
    GetClientRect(h, &c);
    // The frame: white with a red square; a child: all blue.
    if (GetParent(h)) {
      FillRect(dc, c, kBlue);
    } else {
      FillRect(dc, c, kWhite);
      FillRect(dc, RECT{20, 20, 60, 60}, kRed);
    }
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

class WindowShapeX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(x_.ok());
    dpy_ = XOpenDisplay(x_.display().c_str());
    ASSERT_TRUE(dpy_);
    int ev = 0, err = 0;
    ASSERT_TRUE(XShapeQueryExtension(dpy_, &ev, &err));
    SetBackendFactory(X11Backend::Factory(x_.display()));
    ui_.Start(
        [&] {
          WNDCLASS wc;
          wc.lpszClassName = "ZvShaped";
          wc.lpfnWndProc = Proc;
          RegisterClass(wc);
          hwnd_ = CreateWindowEx(WS_EX_LAYERED, "ZvShaped", "shaped", WS_POPUP | WS_VISIBLE, 50, 40, 200, 100, nullptr,
                                 nullptr, nullptr);
          child_ = CreateWindowEx(0, "ZvShaped", "", WS_CHILD | WS_VISIBLE, 100, 10, 30, 30, hwnd_, nullptr, nullptr);
          return hwnd_;
        },
        [&] { DestroyWindow(hwnd_); });
    native_ = GetNativeWindow(hwnd_);
    ASSERT_NE(native_, 0u);
  }
  void TearDown() override {
    ui_.Stop();
    SetBackendFactory(nullptr);
    if (dpy_) XCloseDisplay(dpy_);
  }

  // The window's bounding shape as the server holds it; empty when the window is not shaped.
  std::optional<std::vector<RECT>> ServerShape() {
    Bool bounding = False, clip = False;
    int bx, by, cx, cy;
    unsigned bw, bh, cw, ch;
    XShapeQueryExtents(dpy_, native_, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch);
    if (!bounding) return std::nullopt;
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy_, native_, ShapeBounding, &count, &ordering);
    std::vector<RECT> out;
    for (int i = 0; i < count; ++i) out.push_back(RECT{rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height});
    if (rects) XFree(rects);
    return out;
  }
  static bool Covers(const std::vector<RECT>& shape, int x, int y) {
    for (const RECT& r : shape)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  }
  static long Area(const std::vector<RECT>& shape) {
    long a = 0;
    for (const RECT& r : shape) a += static_cast<long>(r.Width()) * r.Height();
    return a;
  }

  zvtest::XvfbServer x_{640, 480};
  Display* dpy_ = nullptr;
  zvtest::UiThread ui_;
  HWND hwnd_ = nullptr, child_ = nullptr;
  unsigned long native_ = 0;
};

TEST_F(WindowShapeX11Test, RegionRoundsTheCornersAndGoesAway) {
  EXPECT_FALSE(ServerShape().has_value());
  const ui::Region round = ui::Region::RoundRect(0, 0, 200, 100, 20, 20);
  ASSERT_TRUE(SetWindowRgn(hwnd_, &round, true));
  ui::Region kept;
  ASSERT_TRUE(GetWindowRgn(hwnd_, &kept));
  EXPECT_EQ(kept, round);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ServerShape().has_value(); }));
  const auto shape = *ServerShape();
  for (auto [x, y, in] : {std::tuple{0, 0, false}, {2, 2, false}, {199, 99, false}, {3, 3, true}, {100, 0, true},
                          {0, 50, true}, {199, 50, true}, {196, 96, true}})
    EXPECT_EQ(Covers(shape, x, y), in) << x << "," << y;
  // Each corner loses the same few pixels.
  EXPECT_EQ((200 * 100 - Area(shape)) % 4, 0);
  EXPECT_LT(200 * 100 - Area(shape), 4 * 25);

  ASSERT_TRUE(SetWindowRgn(hwnd_, nullptr, true));
  EXPECT_FALSE(GetWindowRgn(hwnd_, &kept));
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    auto s = ServerShape();
    return !s || (s->size() == 1 && s->front() == RECT{0, 0, 200, 100});
  }));
}

TEST_F(WindowShapeX11Test, ColourKeyCutsOutThePaintedKeyChildrenIncluded) {
  // Only a layered top-level window takes the attributes.
  EXPECT_FALSE(SetLayeredWindowAttributes(child_, kWhite, 255, LWA_COLORKEY));
  ASSERT_TRUE(SetLayeredWindowAttributes(hwnd_, kWhite, 255, LWA_COLORKEY));
  // What is left is the red square and the blue child, nothing of the white.
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    auto s = ServerShape();
    return s && Area(*s) == 40 * 40 + 30 * 30;
  }));
  const auto shape = *ServerShape();
  for (auto [x, y, in] : {std::tuple{20, 20, true}, {59, 59, true}, {60, 59, false}, {19, 20, false}, {100, 10, true},
                          {129, 39, true}, {130, 39, false}, {5, 5, false}, {150, 80, false}})
    EXPECT_EQ(Covers(shape, x, y), in) << x << "," << y;

  // With a region as well, the shape is both: a region over the left half keeps the square only.
  const ui::Region left = ui::Region::FromRect(RECT{0, 0, 100, 100});
  ASSERT_TRUE(SetWindowRgn(hwnd_, &left, true));
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    auto s = ServerShape();
    return s && *s == std::vector<RECT>{{20, 20, 60, 60}};
  }));
}

TEST_F(WindowShapeX11Test, AlphaSetsTheOpacityProperty) {
  const Atom opacity = XInternAtom(dpy_, "_NET_WM_WINDOW_OPACITY", False);
  auto read = [&]() -> std::optional<unsigned long> {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, native_, opacity, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) !=
            Success || !data) {
      return std::nullopt;
    }
    // Xlib hands 32-bit items over as longs.
    const unsigned long v = n ? *reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFUL : 0;
    XFree(data);
    return n ? std::optional<unsigned long>(v) : std::nullopt;
  };
  ASSERT_TRUE(SetLayeredWindowAttributes(hwnd_, kWhite, 128, LWA_ALPHA));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return read() == 0x80808080UL; }));
  // The key is not in force in alpha mode: the window keeps its whole rectangle.
  EXPECT_FALSE(ServerShape().has_value());
  ASSERT_TRUE(SetLayeredWindowAttributes(hwnd_, kWhite, 255, LWA_ALPHA));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return !read().has_value(); }));
}

}  // namespace
