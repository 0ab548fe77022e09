// The pen on a real X server: the XTest fall-back's stroke as a probe client sees it, the uinput
// tablet where the kernel offers it, and the viewer's XI2 pen check on a server without a tablet.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <mutex>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/input/uinput_pen.h"
#include "platform/input/xtest_pen.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "viewer/input/pen_capture.h"
#include "viewer/input/xi2_pen_events.h"
#include "viewer/input/xi2_pen_reader.h"

namespace {

using namespace platform::input;

PenPointerInput At(uint32_t flags, int x, int y) {
  PenPointerInput p;
  p.pointer_flags = flags;
  p.x = x;
  p.y = y;
  p.pressure = 600;
  return p;
}

TEST(PenX11Test, TheXTestFallBackDrawsTheStrokeWithTheCorePointer) {
  zvtest::XvfbServer x(640, 480);
  ASSERT_TRUE(x.ok());
  Display* dpy = XOpenDisplay(x.display().c_str());
  ASSERT_NE(dpy, nullptr);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.event_mask = ButtonPressMask | ButtonReleaseMask | Button1MotionMask;
  Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 640, 480, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWEventMask, &a);
  XMapRaised(dpy, w);
  XSync(dpy, False);

  auto pen = XTestPen::Open(x.display());
  ASSERT_NE(pen, nullptr);
  EXPECT_TRUE(pen->Inject(At(POINTER_FLAG_UPDATE | POINTER_FLAG_INRANGE, 40, 50)));
  EXPECT_TRUE(pen->Inject(At(0x10 | 0x16006, 40, 50)));
  EXPECT_TRUE(pen->Inject(At(0x10 | 0x26006, 90, 70)));
  EXPECT_TRUE(pen->Inject(At(POINTER_FLAG_UP | POINTER_FLAG_INRANGE, 90, 70)));

  std::vector<XEvent> seen;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      seen.push_back(e);
    }
    return !seen.empty() && seen.back().type == ButtonRelease;
  }, 10'000));
  EXPECT_EQ(seen.front().type, ButtonPress);
  EXPECT_EQ(seen.front().xbutton.x, 40);
  EXPECT_EQ(seen.front().xbutton.y, 50);
  EXPECT_EQ(seen.front().xbutton.button, 1u);
  EXPECT_EQ(seen.back().xbutton.x, 90);
  EXPECT_EQ(seen.back().xbutton.y, 70);
  XCloseDisplay(dpy);
}

// The kernel's own view of the tablet: its event device's key and axis reports.
TEST(PenX11Test, TheUinputTabletReportsTheStroke) {
  if (::access(UinputPen::kDevicePath, W_OK) != 0)
    GTEST_SKIP() << UinputPen::kDevicePath << " cannot be written here (no uinput in this kernel, or no permission)";
  auto pen = UinputPen::Open(640, 480);
  ASSERT_NE(pen, nullptr);
  // The device node the kernel made for it.
  std::string node;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    DIR* d = opendir("/dev/input");
    if (!d) return false;
    while (dirent* e = readdir(d)) {
      if (std::strncmp(e->d_name, "event", 5) != 0) continue;
      const std::string path = std::string("/dev/input/") + e->d_name;
      const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
      char name[256] = {};
      if (fd >= 0 && ioctl(fd, EVIOCGNAME(sizeof name), name) > 0 && std::string(name) == UinputPen::kDeviceName) node = path;
      if (fd >= 0) ::close(fd);
    }
    closedir(d);
    return !node.empty();
  }, 10'000));
  const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  pen->Inject(At(POINTER_FLAG_UPDATE | POINTER_FLAG_INRANGE, 40, 50));
  pen->Inject(At(0x10 | 0x16006, 40, 50));
  pen->Inject(At(POINTER_FLAG_UP | POINTER_FLAG_INRANGE, 40, 50));
  std::vector<input_event> events;
  zvtest::WaitUntil([&] {
    input_event e;
    while (::read(fd, &e, sizeof e) == sizeof e) events.push_back(e);
    return events.size() >= 8;
  }, 5'000);
  ::close(fd);
  auto has = [&](int type, int code, int value) {
    for (const auto& e : events)
      if (e.type == type && e.code == code && e.value == value) return true;
    return false;
  };
  EXPECT_TRUE(has(EV_KEY, BTN_TOOL_PEN, 1));
  EXPECT_TRUE(has(EV_ABS, ABS_X, 40));
  EXPECT_TRUE(has(EV_KEY, BTN_TOUCH, 1));
  EXPECT_TRUE(has(EV_ABS, ABS_PRESSURE, 600));
  EXPECT_TRUE(has(EV_KEY, BTN_TOUCH, 0));
}

struct AttachSink final : viewer::IPenCapure {
  std::vector<bool> attached;
  void OnPenEvent(const std::array<uint8_t, viewer::kPenEventRecordSize>&) override {}
  void OnStylusAttached(bool a) override { attached.push_back(a); }
};

// Xvfb has no tablet: no pen is found, and a change of the device hierarchy reaches the attach check.
TEST(PenX11Test, HierarchyChangesReachTheAttachCheckAndXvfbHasNoPen) {
  if (!zvtest::HaveProgram("xinput")) GTEST_SKIP() << "xinput is missing";
  zvtest::XvfbServer x(320, 240);
  ASSERT_TRUE(x.ok());
  Display* dpy = XOpenDisplay(x.display().c_str());
  ASSERT_NE(dpy, nullptr);
  EXPECT_TRUE(viewer::QueryPenDevices(dpy).empty());
  ASSERT_TRUE(viewer::SelectHierarchyEvents(dpy));
  XSync(dpy, False);
  int opcode = 0, ev = 0, err = 0;
  ASSERT_TRUE(XQueryExtension(dpy, "XInputExtension", &opcode, &ev, &err));

  AttachSink sink;
  viewer::PenCapture capture([dpy] { return !viewer::QueryPenDevices(dpy).empty(); });
  capture.SetSink(&sink);
  auto changes_seen = [&](size_t want) {
    return zvtest::WaitUntil([&] {
      while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.xcookie.type == GenericEvent && e.xcookie.extension == opcode && XGetEventData(dpy, &e.xcookie)) {
          if (e.xcookie.evtype == XI_HierarchyChanged) capture.UpdateStylusAttached();
          XFreeEventData(dpy, &e.xcookie);
        }
      }
      return sink.attached.size() >= want;
    }, 10'000);
  };
  // This Xvfb takes create-master without making a master, so the hierarchy changes come from
  // disabling and enabling its mouse.
  const std::string env = "DISPLAY=" + x.display();
  ASSERT_EQ(zvtest::RunCommand({"env", env, "xinput", "disable", "Xvfb mouse"}).exit_code, 0);
  ASSERT_TRUE(changes_seen(1));
  ASSERT_EQ(zvtest::RunCommand({"env", env, "xinput", "enable", "Xvfb mouse"}).exit_code, 0);
  ASSERT_TRUE(changes_seen(2));
  for (bool a : sink.attached) EXPECT_FALSE(a);
  XCloseDisplay(dpy);
}

int DeviceIdNamed(Display* dpy, const std::string& name) {
  int n = 0, id = 0;
  XIDeviceInfo* info = XIQueryDevice(dpy, XIAllDevices, &n);
  for (int i = 0; i < n; ++i)
    if (name == info[i].name) id = info[i].deviceid;
  XIFreeDeviceInfo(info);
  return id;
}

// The display window's reader. Xvfb has no tablet and XTest makes no pressure: the core XTest pointer
// is named the pen, which exercises the XI2 selection, the events'
// buttons and places, and the order of the pen's events against the window's core events; the
// valuators' scaling is checked on recorded events. As a mouse the same input gives no pen message.
TEST(PenX11Test, TheDisplayWindowReadsThePenThroughXi2AndItsCoreEventsAreKnownAsThePens) {
  zvtest::XvfbServer x(640, 480);
  ASSERT_TRUE(x.ok());
  // The window system's connection: the window and its core pointer events.
  Display* dpy = XOpenDisplay(x.display().c_str());
  ASSERT_NE(dpy, nullptr);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 20, 30, 400, 300, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
  XMapRaised(dpy, w);
  XSync(dpy, False);
  const int xtest_pointer = DeviceIdNamed(dpy, "Virtual core XTEST pointer");
  ASSERT_GT(xtest_pointer, 0);
  Display* input = XOpenDisplay(x.display().c_str());  // the hand on the device
  ASSERT_NE(input, nullptr);

  for (bool as_pen : {true, false}) {
    SCOPED_TRACE(as_pen ? "pen" : "mouse");
    std::mutex mu;
    std::vector<viewer::Xi2PenReader::PenMessage> pen;
    viewer::Xi2PenReader reader(
        x.display(), w,
        [&](const viewer::Xi2PenReader::PenMessage& m) {
          std::lock_guard<std::mutex> lock(mu);
          pen.push_back(m);
        },
        {},
        [&](Display*) {
          std::vector<viewer::Xi2PenDevice> pens;
          if (as_pen) pens.push_back(viewer::Xi2PenDevice{xtest_pointer, "test pen", {}, {}, {}, false});
          return pens;
        });
    ASSERT_TRUE(reader.Start());
    EXPECT_EQ(reader.IsPenDevicePresent(), as_pen);

    XTestFakeMotionEvent(input, -1, 120, 150, CurrentTime);
    XTestFakeButtonEvent(input, 1, True, CurrentTime);
    XTestFakeMotionEvent(input, -1, 170, 190, CurrentTime);
    XTestFakeButtonEvent(input, 1, False, CurrentTime);
    XSync(input, False);
    // Each core event the window gets: the reader knows it as the pen's (or not) when asked.
    int presses = 0, releases = 0, owned = 0, core = 0;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type != ButtonPress && e.type != ButtonRelease && e.type != MotionNotify) continue;
        ++core;
        presses += e.type == ButtonPress;
        releases += e.type == ButtonRelease;
        owned += reader.PenOwnsPointer();
      }
      return releases == 1;
    }, 20'000));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(owned, as_pen ? core : 0);

    std::lock_guard<std::mutex> lock(mu);
    if (!as_pen) {
      EXPECT_TRUE(pen.empty());
      continue;
    }
    // Window pixels: the window sits at 20,30.
    ASSERT_GE(pen.size(), 4u);
    EXPECT_EQ(pen.front().message, viewer::WM_POINTERUPDATE);
    EXPECT_FALSE(pen.front().info.in_contact);
    size_t down = 0, up = 0;
    for (size_t i = 0; i < pen.size(); ++i) {
      if (pen[i].message == viewer::WM_POINTERDOWN) down = i;
      if (pen[i].message == viewer::WM_POINTERUP) up = i;
    }
    ASSERT_GT(down, 0u);
    ASSERT_GT(up, down + 1);
    EXPECT_EQ(pen[down].x, 100);
    EXPECT_EQ(pen[down].y, 120);
    EXPECT_TRUE(pen[down].info.in_contact);
    EXPECT_EQ(pen[up - 1].message, viewer::WM_POINTERUPDATE);
    EXPECT_TRUE(pen[up - 1].info.in_contact);
    EXPECT_EQ(pen[up].x, 150);
    EXPECT_EQ(pen[up].y, 160);
    EXPECT_FALSE(pen[up].info.in_contact);
    EXPECT_EQ(pen.back().message, viewer::WM_POINTERUP);
  }
  XCloseDisplay(input);
  XCloseDisplay(dpy);
}

}  // namespace
