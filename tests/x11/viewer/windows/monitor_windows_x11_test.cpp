// A monitor window on a real X server, on the monitor windows' own thread and X connection: a pen over
// its view is read by the view's own reader and placed at the monitor's host pixels, and its core
// events move no host pointer. Xvfb has no tablet: the core XTest pointer is named the pen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "platform/input/key_layout.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/unit/viewer/input/recording_host.h"
#include "tests/unit/viewer/windows/recording_session.h"
#include "platform/ui/image_resources.h"
#include "viewer/commands/session_menus_ready.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/input/xi2_pen_reader.h"
#include "viewer/windows/multiple_windows_handler.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace {

size_t PointerRecords(const std::vector<std::string>& sent) {
  return static_cast<size_t>(std::count_if(sent.begin(), sent.end(), [](const std::string& m) { return m.rfind("05", 0) == 0; }));
}

TEST(MonitorWindowsX11, APenOverAMonitorViewLandsAtTheMonitorsHostPixels) {
  if (!zvtest::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  zvtest::XvfbServer xvfb(1920, 1080);
  ASSERT_TRUE(xvfb.ok());
  ui::SetBackendFactory(ui::X11Backend::Factory(xvfb.display()));
  Display* dpy = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  int n = 0, xtest_pointer = 0;
  XIDeviceInfo* info = XIQueryDevice(dpy, XIAllDevices, &n);
  for (int i = 0; i < n; ++i)
    if (std::string(info[i].name) == "Virtual core XTEST pointer") xtest_pointer = info[i].deviceid;
  XIFreeDeviceInfo(info);
  ASSERT_GT(xtest_pointer, 0);

  zvtest::RecordingHostLink link;
  auto layout = platform::input::CreateXkbKeyLayout("us");
  viewer::InputEventSender sender(&link.handler, layout.get(), nullptr);
  sender.SetHostInfo(7800, 1);
  sender.SetRemoteMachineRect(2560, 820);
  viewer::RecordingSession session;
  session.connected = true;
  session.sender = &sender;
  session.stylus_ready = true;
  std::mutex mu;
  uint64_t read_on = 0;
  session.open_pen_reader = [&](uint64_t window, std::function<void(const viewer::Xi2PenReader::PenMessage&)> on_pen) {
    auto r = std::make_unique<viewer::Xi2PenReader>(xvfb.display(), window, std::move(on_pen), std::function<void()>(),
                                                    [&](Display*) {
                                                      return std::vector<viewer::Xi2PenDevice>{
                                                          {xtest_pointer, "test pen", {}, {}, {}, false}};
                                                    });
    if (!r->Start()) return std::unique_ptr<viewer::Xi2PenReader>();
    std::lock_guard<std::mutex> g(mu);
    read_on = window;
    return r;
  };
  viewer::MenuReadyEvent().Set();

  {
    viewer::MultipleWindowsHandler windows(session);
    // Monitor 2 sits right of monitor 1 and lower.
    viewer::MultiWindowLayout l;
    l.host_desc = "Pen host";
    l.monitors = {{0, 0, 1280, 720, "ONE"}, {1280, 100, 1280, 720, "TWO"}};
    windows.Rebuild(l, nullptr);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return windows.count() == 1; }, 20'000));
    ui::HWND view = nullptr;
    windows.ForEach([&](viewer::WindowFrameHandler& w) { view = w.view(); });
    ASSERT_NE(view, nullptr);
    ui::RECT r{}, c{};
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      ui::GetWindowRect(view, &r);
      ui::GetClientRect(view, &c);
      return c.right > 200 && c.bottom > 100 && ui::IsWindowVisible(view);
    }, 20'000));
    const int ox = 1280, oy = 100;

    // The first move over the view opens its reader (the session's stylus is on); it is still a mouse move.
    XTestFakeMotionEvent(dpy, -1, r.left + 50, r.top + 40, CurrentTime);
    XSync(dpy, False);
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      std::lock_guard<std::mutex> g(mu);
      return read_on == ui::GetNativeWindow(view);
    }, 20'000));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return PointerRecords(link.Messages()) >= 1; }, 20'000));
    const size_t mouse_records = PointerRecords(link.Messages());

    const int x0 = 100, y0 = 60, x1 = 180, y1 = 90;
    XTestFakeMotionEvent(dpy, -1, r.left + x0, r.top + y0, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeMotionEvent(dpy, -1, r.left + x1, r.top + y1, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XSync(dpy, False);
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      const auto pens = session.pens();
      return !pens.empty() && pens.back().rfind("583 ", 0) == 0;
    }, 20'000));
    auto at = [&](int message, int x, int y) {
      return std::to_string(message) + " " + std::to_string(ox + x * 1280 / c.right) + " " +
             std::to_string(oy + y * 720 / c.bottom);
    };
    const auto pens = session.pens();
    // Xvfb's XTest motion reaches the slave device with the place before the move: the places checked
    // are the press's and the release's.
    EXPECT_NE(std::find(pens.begin(), pens.end(), at(582, x0, y0)), pens.end()) << ::testing::PrintToString(pens);
    EXPECT_EQ(pens.back(), at(583, x1, y1)) << ::testing::PrintToString(pens);
    // The pen's core events sent no pointer record.
    EXPECT_EQ(PointerRecords(link.Messages()), mouse_records);

    // Past the host's screen the pen is held at its edge, as the mouse is.
    const size_t before = session.pens().size();
    sender.SetRemoteMachineRect(1300, 110);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XSync(dpy, False);
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      const auto p = session.pens();
      return p.size() > before && p.back().rfind("583 ", 0) == 0;
    }, 20'000));
    int last_x = 0, last_y = 0;
    ASSERT_EQ(std::sscanf(session.pens().back().c_str(), "583 %d %d", &last_x, &last_y), 2);
    EXPECT_LE(last_x, 1300);
    EXPECT_GE(last_x, 1295);
    EXPECT_LE(last_y, 110);
    EXPECT_GE(last_y, 105);
    windows.Stop();
  }
  XCloseDisplay(dpy);
  ui::SetBackendFactory(nullptr);
}

// A monitor frame carries the program's icon (101) for the window manager, pixel for pixel.
TEST(MonitorWindowsX11, AMonitorFrameCarriesTheProgramsIcon) {
  if (!zvtest::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const auto expected = ui::LoadPngResource(101, "ICON", viewer::ViewerResources());
  ASSERT_NE(expected, nullptr);
  std::vector<uint32_t> want{static_cast<uint32_t>(expected->width()), static_cast<uint32_t>(expected->height())};
  for (int y = 0; y < expected->height(); ++y)
    for (int x = 0; x < expected->width(); ++x) {
      const uint8_t* p = expected->Row(y) + x * 4;
      want.push_back((uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]);
    }
  zvtest::XvfbServer xvfb(1920, 1080);
  ASSERT_TRUE(xvfb.ok());
  ui::SetBackendFactory(ui::X11Backend::Factory(xvfb.display()));
  Display* dpy = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  viewer::RecordingSession session;
  viewer::MenuReadyEvent().Set();
  {
    viewer::MultipleWindowsHandler windows(session);
    viewer::MultiWindowLayout l;
    l.host_desc = "Icon host";
    l.monitors = {{0, 0, 1280, 720, "ONE"}, {1280, 0, 1280, 720, "TWO"}};
    windows.Rebuild(l, nullptr);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return windows.count() == 1; }, 20'000));
    ui::HWND frame = nullptr;
    windows.ForEach([&](viewer::WindowFrameHandler& w) { frame = w.frame(); });
    ASSERT_NE(frame, nullptr);
    std::vector<uint32_t> icon;
    zvtest::WaitUntil([&] {
      icon.clear();
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy, static_cast<::Window>(ui::GetNativeWindow(frame)),
                             XInternAtom(dpy, "_NET_WM_ICON", False), 0, 1 << 16, False, XA_CARDINAL, &type, &format,
                             &count, &after, &data) == Success &&
          data && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) icon.push_back(static_cast<uint32_t>(longs[i]));
      }
      if (data) XFree(data);
      return !icon.empty();
    }, 20'000);
    EXPECT_EQ(icon, want);
    windows.Stop();
  }
  XCloseDisplay(dpy);
  ui::SetBackendFactory(nullptr);
}

}  // namespace
