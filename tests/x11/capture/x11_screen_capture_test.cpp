#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/capture/capture.h"
#include "tests/x11/capture/test_screen.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"

#include <X11/extensions/XTest.h>

namespace {

constexpr int kCaptureW = 320, kCaptureH = 240;

class X11CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
    dpy_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(dpy_, nullptr);
    ASSERT_TRUE(zvtest::PaintTestScreen(dpy_, kCaptureW, kCaptureH));
    capture_ = platform::CreateX11ScreenCapture(xvfb_.display());
    ASSERT_NE(capture_, nullptr);
  }
  void TearDown() override {
    capture_.reset();
    if (dpy_) XCloseDisplay(dpy_);
  }
  zvtest::XvfbServer xvfb_{kCaptureW, kCaptureH};
  Display* dpy_ = nullptr;
  std::unique_ptr<platform::IScreenCapture> capture_;
};

TEST_F(X11CaptureTest, GrabsTheScreenAndPartsOfItExactly) {
  int w = 0, h = 0;
  ASSERT_TRUE(capture_->GetScreenSize(w, h));
  EXPECT_EQ(w, kCaptureW);
  EXPECT_EQ(h, kCaptureH);
  struct Case {
    platform::CaptureRect rect;
  };
  const Case cases[] = {{{0, 0, kCaptureW, kCaptureH}}, {{50, 30, 101, 77}}, {{kCaptureW - 16, kCaptureH - 8, 16, 8}}};
  platform::BgraFrame frame;
  for (const auto& c : cases) {
    ASSERT_EQ(capture_->Grab(c.rect, frame), platform::CaptureResult::kOk);
    ASSERT_EQ(frame.width, c.rect.width);
    ASSERT_EQ(frame.height, c.rect.height);
    int wrong = 0;
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) {
        const uint8_t* p = frame.pixels.data() + y * frame.stride + x * 4;
        uint32_t got = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        if (got != zvtest::TestPixel(c.rect.x + x, c.rect.y + y, kCaptureW, kCaptureH)) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << c.rect.x << "," << c.rect.y;
  }
}

TEST_F(X11CaptureTest, RectangleOffTheScreenFails) {
  platform::BgraFrame frame;
  EXPECT_NE(capture_->Grab({kCaptureW - 10, 0, 20, 10}, frame), platform::CaptureResult::kOk);
  // The capture still works afterwards.
  EXPECT_EQ(capture_->Grab({0, 0, 10, 10}, frame), platform::CaptureResult::kOk);
}

TEST_F(X11CaptureTest, ReportsChangesOfTheScreen) {
  EXPECT_TRUE(capture_->ConsumeChanged());  // the first look
  EXPECT_FALSE(capture_->ConsumeChanged());
  GC gc = XCreateGC(dpy_, DefaultRootWindow(dpy_), 0, nullptr);
  XSetSubwindowMode(dpy_, gc, IncludeInferiors);
  XFillRectangle(dpy_, DefaultRootWindow(dpy_), gc, 10, 10, 20, 20);
  XFreeGC(dpy_, gc);
  XSync(dpy_, False);
  // The server reports the damage when it gets to it: on a loaded machine that can take a while.
  EXPECT_TRUE(zvtest::WaitUntil([&] { return capture_->ConsumeChanged(); }, 20'000));
  EXPECT_FALSE(capture_->ConsumeChanged());
}

TEST_F(X11CaptureTest, TheCursorFollowsMotionWarpsAndShapeChanges) {
  platform::CursorImage cursor;
  ASSERT_TRUE(capture_->GetCursorImage(cursor));
  EXPECT_GT(cursor.width, 0);
  EXPECT_EQ(cursor.argb.size(), static_cast<size_t>(cursor.width) * cursor.height);
  Window root = DefaultRootWindow(dpy_);
  struct Case {
    const char* how;
    int x, y;
  };
  // The server's own pointer motion (what the host injects), a warp (which no device reports) and a
  // move back to a place the pointer held before.
  const Case cases[] = {{"motion", 200, 100}, {"warp", 123, 45}, {"motion", 7, 230}, {"motion", 200, 100}};
  for (const Case& c : cases) {
    if (std::string(c.how) == "warp")
      XWarpPointer(dpy_, None, root, 0, 0, 0, 0, c.x, c.y);
    else
      XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), c.x, c.y, CurrentTime);
    XSync(dpy_, False);
    EXPECT_TRUE(zvtest::WaitUntil(
        [&] { return capture_->GetCursorImage(cursor) && cursor.x == c.x && cursor.y == c.y; }, 20'000))
        << c.how << " to " << c.x << "," << c.y << ": read " << cursor.x << "," << cursor.y;
  }
  // Each shape is read, the second one too.
  for (const char* shape : {"hand2", "crosshair"}) {
    const uint32_t before = cursor.serial;
    ASSERT_EQ(zvtest::RunCommand({"xsetroot", "-display", xvfb_.display(), "-cursor_name", shape}).exit_code, 0);
    EXPECT_TRUE(zvtest::WaitUntil([&] { return capture_->GetCursorImage(cursor) && cursor.serial != before; }, 20'000))
        << shape;
    EXPECT_EQ(cursor.x, 200);
    EXPECT_GT(cursor.width, 0);
  }
}

// While the server is grabbed by another client, a read that asks the server waits for the grab's end;
// the cursor of a still pointer is answered without asking. A read is still asked for after a short
// while (a warp is heard no other way), so an attempt counts only when its read follows the last one
// closely enough.
TEST_F(X11CaptureTest, AStillCursorIsNotAskedOfTheServerAgain) {
  platform::CursorImage cursor;
  ASSERT_TRUE(capture_->GetCursorImage(cursor));
  bool counted = false;
  for (int attempt = 0; attempt < 20 && !counted; ++attempt) {
    ASSERT_TRUE(capture_->GetCursorImage(cursor));
    const auto read_at = std::chrono::steady_clock::now();
    XGrabServer(dpy_);
    XSync(dpy_, False);
    const auto asked_at = std::chrono::steady_clock::now();
    auto read = std::async(std::launch::async, [&] { return capture_->GetCursorImage(cursor); });
    const bool answered = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    XUngrabServer(dpy_);
    XSync(dpy_, False);
    EXPECT_TRUE(read.get());
    if (asked_at - read_at > std::chrono::milliseconds(60)) continue;
    counted = true;
    EXPECT_TRUE(answered) << "the read waited for the server";
  }
  EXPECT_TRUE(counted) << "the machine never left the reads close enough together";
}

}  // namespace
