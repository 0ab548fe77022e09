// The host's cursor on a real X server: the cursor watch hears a shape change and reads it with its
// name, and a full grab carries the cursor at the pointer.
#include <gtest/gtest.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>

#include <cstdlib>
#include <cstring>

#include "host/capture/frame_cursor.h"
#include "platform/capture/capture.h"
#include "platform/capture/cursor_watch.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"

namespace {

constexpr int kCursorW = 320, kCursorH = 240;

class CursorX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
    dpy_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(dpy_, nullptr);
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
  }
  // The root's cursor becomes an opaque red square with its hotspot at (3, 2); the pointer moves to
  // (x, y), which also shows the new cursor.
  void RedCursorAt(int x, int y) {
    XcursorImage* img = XcursorImageCreate(8, 8);
    ASSERT_NE(img, nullptr);
    img->xhot = 3;
    img->yhot = 2;
    for (int i = 0; i < 64; ++i) img->pixels[i] = 0xFFFF0000;
    XDefineCursor(dpy_, DefaultRootWindow(dpy_), XcursorImageLoadCursor(dpy_, img));
    XcursorImageDestroy(img);
    XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, x, y);
    XSync(dpy_, False);
  }
  zvtest::XvfbServer xvfb_{kCursorW, kCursorH};
  Display* dpy_ = nullptr;
};

TEST_F(CursorX11Test, WatchHearsTheChangeAndReadsTheShapeWithItsName) {
  if (!zvtest::HaveProgram("xsetroot")) GTEST_SKIP() << "xsetroot missing";
  auto watch = platform::CreateX11CursorWatch(xvfb_.display());
  ASSERT_NE(watch, nullptr);
  EXPECT_GE(watch->SystemCursorSize(), 32);
  ASSERT_EQ(zvtest::RunCommand({"xsetroot", "-display", xvfb_.display(), "-cursor_name", "hand2"}).exit_code, 0);
  XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, 50, 60);
  XSync(dpy_, False);
  uint32_t serial = 0;
  bool heard = false;
  for (int i = 0; i < 100 && !heard; ++i) heard = watch->WaitForChange(100, serial);
  ASSERT_TRUE(heard);
  platform::CursorPicture shape;
  ASSERT_TRUE(watch->GetShape(shape));
  EXPECT_EQ(shape.name, "hand2");
  EXPECT_EQ(shape.image.x, 50);
  EXPECT_EQ(shape.image.y, 60);
  EXPECT_GT(shape.image.width, 0);
}

TEST_F(CursorX11Test, EachOfSeveralShapeChangesIsReadAtTheFirstTry) {
  if (!zvtest::HaveProgram("xsetroot")) GTEST_SKIP() << "xsetroot missing";
  auto watch = platform::CreateX11CursorWatch(xvfb_.display());
  ASSERT_NE(watch, nullptr);
  // The host's capture reads the cursor too, on connections of its own.
  auto capture = platform::CreateX11ScreenCapture(xvfb_.display());
  ASSERT_NE(capture, nullptr);
  platform::CursorImage drawn;
  uint32_t last_serial = 0;
  for (const char* name : {"hand2", "crosshair", "xterm", "hand2", "left_ptr"}) {
    SCOPED_TRACE(name);
    capture->GetCursorImage(drawn);
    ASSERT_EQ(zvtest::RunCommand({"xsetroot", "-display", xvfb_.display(), "-cursor_name", name}).exit_code, 0);
    uint32_t serial = 0;
    bool heard = false;
    for (int i = 0; i < 100 && !(heard && serial != last_serial); ++i) heard = watch->WaitForChange(100, serial) || heard;
    ASSERT_TRUE(heard);
    platform::CursorPicture shape;
    ASSERT_TRUE(watch->GetShape(shape)) << "the read after the change failed";
    EXPECT_EQ(shape.name, name);
    EXPECT_EQ(shape.image.serial, serial);
    capture->GetCursorImage(drawn);
    last_serial = serial;
  }
}

TEST_F(CursorX11Test, FullGrabCarriesTheCursorAtThePointer) {
  ASSERT_NO_FATAL_FAILURE(RedCursorAt(100, 80));
  auto capture = platform::CreateX11ScreenCapture(xvfb_.display());
  ASSERT_NE(capture, nullptr);
  platform::BgraFrame frame;
  // The grab is of the right half of the screen, as a second monitor's would be.
  ASSERT_EQ(capture->Grab({60, 0, 200, 200}, frame), platform::CaptureResult::kOk);
  platform::CursorImage cursor;
  ASSERT_TRUE(capture->GetCursorImage(cursor));
  ASSERT_TRUE(host::DrawCursorOnFrame(frame, cursor, true, 60, 0));
  auto px = [&](int x, int y) { return frame.pixels.data() + static_cast<size_t>(y) * frame.stride + x * 4; };
  // The square's corner is the pointer less the hotspot: (97, 78) on the screen, (37, 78) in the frame.
  EXPECT_EQ(px(37, 78)[2], 0xFF);
  EXPECT_EQ(px(37, 78)[1], 0);
  EXPECT_EQ(px(44, 85)[2], 0xFF);
  EXPECT_FALSE(px(45, 86)[2] == 0xFF && px(45, 86)[1] == 0);  // just outside
}

TEST_F(CursorX11Test, SystemCursorSizeFollowsTheDisplaysResourcesAtEachRead) {
  // The environment's size would stand in for the display's resources.
  unsetenv("XCURSOR_SIZE");
  auto watch = platform::CreateX11CursorWatch(xvfb_.display());
  ASSERT_NE(watch, nullptr);
  const Atom resources = XInternAtom(dpy_, "RESOURCE_MANAGER", False);
  struct Case {
    const char* resources;
    int size;
  };
  // Never below 32, the size the viewer draws at the least; one watch reads each change.
  const Case cases[] = {{"Xcursor.size: 48\n", 48}, {"Xcursor.size: 64\n", 64}, {"Xcursor.size: 24\n", 32},
                        {"Xcursor.size: 40\n", 40}};
  for (const Case& c : cases) {
    XChangeProperty(dpy_, DefaultRootWindow(dpy_), resources, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(c.resources), static_cast<int>(strlen(c.resources)));
    XSync(dpy_, False);
    EXPECT_EQ(watch->SystemCursorSize(), c.size) << c.resources;
  }
}

}  // namespace
