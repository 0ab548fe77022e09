// The session windows on a real X server: XTest keys and clicks on the viewer's window arrive at a
// fake host as exactly the expected key and pointer records, for each view and window size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/event.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/unit/viewer/windows/fake_session_window_host.h"
#include "tests/support/xvfb_server.h"
#include "viewer/input/xi2_pen_reader.h"
#include "viewer/windows/session_windows.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Msgs = std::vector<std::string>;

struct WindowSetup {
  int frame_x = 40, frame_y = 30;
  int client_width = 800, client_height = 600;
  int remote_width = 1920, remote_height = 1080;
  bool original_view = false;
  int scroll_x = 0, scroll_y = 0;
  int32_t host_os = 1, host_build = 7800;
};

// Runs the session's frame and display windows on a UI thread of their own, as the viewer does.
class SessionWindowsX11 {
 public:
  SessionWindowsX11(const std::string& /*display*/, const WindowSetup& w,
                    const std::function<void(zvtest::FakeSessionWindowHost&)>& prepare = {}) {
    if (prepare) prepare(host);
    base::Event ready;
    thread_ = std::thread([&] {
      using namespace ui;
      RegisterSessionWindowClasses_ok = viewer::RegisterSessionWindowClasses();
      viewer::ResetLastPointerPosition();
      host.SetHost(w.host_os, w.host_build);
      viewer::SessionWindowState& s = host.state;
      s.remote_width = w.remote_width;
      s.remote_height = w.remote_height;
      s.scroll_x = w.scroll_x;
      s.scroll_y = w.scroll_y;
      s.connecting_overlay_shown = false;
      if (w.original_view) host.checked.insert(viewer::kMenuOriginal);
      else host.checked.insert(viewer::kMenuBestFit);
      host.sender().SetRemoteMachineRect(w.remote_width, w.remote_height);
      auto* as_host = static_cast<viewer::ISessionWindowHost*>(&host);
      s.frame = CreateWindowEx(0, viewer::kFrameWindowClass, "Desk - Zovizuvo", WS_POPUP, w.frame_x, w.frame_y,
                               w.client_width, w.client_height, nullptr, nullptr, nullptr);
      SetWindowLongPtr(s.frame, GWLP_USERDATA, reinterpret_cast<intptr_t>(as_host));
      s.display = CreateWindowEx(0, viewer::kDisplayWindowClass, viewer::kDisplayWindowTitle, WS_CHILD | WS_VISIBLE,
                                 0, 0, 10, 10, s.frame, nullptr, nullptr);
      SetWindowLongPtr(s.display, GWLP_USERDATA, reinterpret_cast<intptr_t>(as_host));
      viewer::PlaceDisplayInFrame(host, true);
      ShowWindow(s.frame, SW_SHOW);
      SetFocus(s.frame);
      RECT r;
      GetWindowRect(s.display, &r);
      display_origin = POINT{r.left, r.top};
      GetClientRect(s.display, &display_client);
      thread_id_ = GetCurrentThreadId();
      ready.Set();
      MSG m;
      while (GetMessage(&m) > 0) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
      DestroyWindow(s.frame);
    });
    ready.Wait();
  }
  ~SessionWindowsX11() {
    ui::PostThreadMessage(thread_id_, ui::WM_QUIT, 0, 0);
    thread_.join();
  }

  // Waits (in real time: the events come from the X server) for `n` records of the given type.
  Msgs WaitForRecords(const std::string& prefix, size_t n) {
    Msgs out;
    for (int i = 0; i < 500; ++i) {
      out.clear();
      for (const auto& m : host.link.Messages()) {
        if (m.rfind(prefix, 0) == 0) out.push_back(m);
      }
      if (out.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return out;
  }

  zvtest::FakeSessionWindowHost host;
  bool RegisterSessionWindowClasses_ok = false;
  ui::POINT display_origin;
  ui::RECT display_client;

 private:
  std::thread thread_;
  ui::DWORD thread_id_ = 0;
};

class SessionWindowsX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(xvfb_.ok());
    ui::SetBackendFactory(ui::X11Backend::Factory(xvfb_.display()));
    dpy_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_TRUE(dpy_);
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
    ui::SetBackendFactory(nullptr);
  }
  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), down ? True : False, CurrentTime);
    XSync(dpy_, False);
  }

  zvtest::XvfbServer xvfb_;
  Display* dpy_ = nullptr;
};

std::string Pointer(int mask, int x, int y) {
  char t[32];
  std::snprintf(t, sizeof t, "05 05 %02X %02X %02X %02X %02X", mask, x >> 8, x & 0xFF, y >> 8, y & 0xFF);
  return t;
}

TEST_F(SessionWindowsX11Test, ClicksMapToTheRemoteScreenPerView) {
  struct Case {
    const char* name;
    WindowSetup w;
    ui::RECT display;  // where the display must sit in the frame
    int x, y;          // click in the display's client area
    int rx, ry;        // where it lands on the remote screen
  };
  auto setup = [](int cw, int ch, int rw, int rh, bool original, int sx = 0, int sy = 0) {
    WindowSetup w;
    w.client_width = cw;
    w.client_height = ch;
    w.remote_width = rw;
    w.remote_height = rh;
    w.original_view = original;
    w.scroll_x = sx;
    w.scroll_y = sy;
    return w;
  };
  const std::vector<Case> cases = {
      {"best fit, same aspect", setup(960, 540, 1920, 1080, false), {0, 0, 960, 540}, 480, 270, 960, 540},
      {"best fit, letterboxed", setup(800, 600, 1920, 1080, false), {0, 75, 800, 525}, 400, 225, 960, 540},
      {"best fit, pillarboxed", setup(800, 400, 1280, 1024, false), {150, 0, 650, 400}, 100, 80, 256, 204},
      {"original size", setup(640, 480, 1920, 1080, true), {0, 0, 640, 480}, 100, 50, 100, 50},
      {"original size, scrolled", setup(640, 480, 1920, 1080, true, 300, 200), {0, 0, 640, 480}, 120, 60, 420, 260},
      {"original size, remote width not a multiple of 8", setup(700, 500, 1366, 768, true), {0, 0, 700, 500}, 600, 10,
       605, 10},
  };
  for (const Case& c : cases) {
    SessionWindowsX11 win(xvfb_.display(), c.w);
    ASSERT_TRUE(win.RegisterSessionWindowClasses_ok);
    const ui::POINT o{c.w.frame_x + c.display.left, c.w.frame_y + c.display.top};
    EXPECT_EQ(win.display_origin, o) << c.name;
    EXPECT_EQ(win.display_client.Width(), c.display.Width()) << c.name;
    EXPECT_EQ(win.display_client.Height(), c.display.Height()) << c.name;
    XTestFakeMotionEvent(dpy_, -1, o.x + c.x, o.y + c.y, CurrentTime);
    XSync(dpy_, False);
    ASSERT_EQ(win.WaitForRecords("05", 1).size(), 1u) << c.name;
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XTestFakeButtonEvent(dpy_, 3, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 3, False, CurrentTime);
    XSync(dpy_, False);
    EXPECT_EQ(win.WaitForRecords("05", 5),
              (Msgs{Pointer(0, c.rx, c.ry), Pointer(1, c.rx, c.ry), Pointer(0, c.rx, c.ry), Pointer(4, c.rx, c.ry),
                    Pointer(0, c.rx, c.ry)}))
        << c.name;
    EXPECT_TRUE(win.WaitForRecords("04", 0).empty()) << c.name;
  }
}

TEST_F(SessionWindowsX11Test, WheelOverTheFrameStepsAtTheLastPosition) {
  WindowSetup w;
  w.client_width = 960;
  w.client_height = 540;
  SessionWindowsX11 win(xvfb_.display(), w);
  XTestFakeMotionEvent(dpy_, -1, w.frame_x + 10, w.frame_y + 20, CurrentTime);
  XSync(dpy_, False);
  ASSERT_EQ(win.WaitForRecords("05", 1).size(), 1u);
  XTestFakeButtonEvent(dpy_, 5, True, CurrentTime);  // wheel down
  XTestFakeButtonEvent(dpy_, 5, False, CurrentTime);
  XSync(dpy_, False);
  EXPECT_EQ(win.WaitForRecords("05", 3), (Msgs{Pointer(0, 20, 40), Pointer(16, 20, 40), Pointer(0, 20, 40)}));
}

// The local pen over the display window: its strokes come through the XI2 reader as pen messages at
// host pixels, and its core events send no pointer record. Xvfb has no tablet: the core XTest pointer
// is named the pen; named a mouse, the same clicks are pointer records. The session's own wiring of
// reader, queue and window message is what this host does in a few lines.
TEST_F(SessionWindowsX11Test, APenOverTheDisplayIsReadAsAPenAndSendsNoPointerRecords) {
  int n = 0, xtest_pointer = 0;
  XIDeviceInfo* info = XIQueryDevice(dpy_, XIAllDevices, &n);
  for (int i = 0; i < n; ++i)
    if (std::string(info[i].name) == "Virtual core XTEST pointer") xtest_pointer = info[i].deviceid;
  XIFreeDeviceInfo(info);
  ASSERT_GT(xtest_pointer, 0);
  WindowSetup w;
  w.client_width = 960;
  w.client_height = 540;  // best fit: host pixels are twice the window's

  for (bool as_pen : {true, false}) {
    SCOPED_TRACE(as_pen ? "pen" : "mouse");
    std::mutex mu;
    std::shared_ptr<viewer::Xi2PenReader> reader;
    std::vector<viewer::Xi2PenReader::PenMessage> queue;
    std::vector<std::string> placed;
    auto reader_now = [&] {
      std::lock_guard<std::mutex> lock(mu);
      return reader;
    };
    SessionWindowsX11 win(xvfb_.display(), w, [&](zvtest::FakeSessionWindowHost& h) {
      h.pen_owns_pointer = [&] {
        auto r = reader_now();
        return r && r->PenOwnsPointer();
      };
      h.on_pen_input = [&](const std::function<bool(int, int, int*, int*)>& to_host) {
        std::lock_guard<std::mutex> lock(mu);
        for (const auto& m : queue) {
          int x = 0, y = 0;
          if (to_host(m.x, m.y, &x, &y)) placed.push_back(std::to_string(m.message) + " " + std::to_string(x) + " " + std::to_string(y));
        }
        queue.clear();
      };
    });
    ui::HWND display = win.host.state.display;
    auto r = std::make_shared<viewer::Xi2PenReader>(
        xvfb_.display(), ui::GetNativeWindow(display),
        [&](const viewer::Xi2PenReader::PenMessage& m) {
          {
            std::lock_guard<std::mutex> lock(mu);
            queue.push_back(m);
          }
          ui::PostMessage(display, viewer::kMsgPenInput, 0, 0);
        },
        std::function<void()>(),
        [&](Display*) {
          std::vector<viewer::Xi2PenDevice> pens;
          if (as_pen) pens.push_back(viewer::Xi2PenDevice{xtest_pointer, "test pen", {}, {}, {}, false});
          return pens;
        });
    ASSERT_TRUE(r->Start());
    {
      std::lock_guard<std::mutex> lock(mu);
      reader = r;
    }
    XTestFakeMotionEvent(dpy_, -1, win.display_origin.x + 100, win.display_origin.y + 50, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeMotionEvent(dpy_, -1, win.display_origin.x + 140, win.display_origin.y + 80, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
    if (!as_pen) {
      // Moves closer than 20 ms apart are dropped; the press and the release are not.
      const Msgs sent = win.WaitForRecords(Pointer(0, 280, 160), 1);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(win.WaitForRecords(Pointer(1, 200, 100), 1).size(), 1u);
      std::lock_guard<std::mutex> lock(mu);
      EXPECT_TRUE(placed.empty());
    } else {
      ASSERT_TRUE(zvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mu);
        return !placed.empty() && placed.back().rfind("583 ", 0) == 0;
      }, 20'000));
      {
        std::lock_guard<std::mutex> lock(mu);
        // Xvfb's XTest motion reaches the slave device with the place before the move, so the places
        // checked are the press's and the release's; between them the pen moved in contact.
        const auto down = std::find(placed.begin(), placed.end(), "582 200 100");
        ASSERT_NE(down, placed.end());
        EXPECT_NE(std::find_if(down, placed.end(), [](const std::string& p) { return p.rfind("581 ", 0) == 0; }),
                  placed.end());
        EXPECT_EQ(placed.back(), "583 280 160");
      }
      // The window saw the same input as core events and sent none: a key typed after the stroke is
      // handled after them.
      Key(XK_a, true);
      Key(XK_a, false);
      ASSERT_EQ(win.WaitForRecords("04", 2).size(), 2u);
      EXPECT_TRUE(win.WaitForRecords("05", 0).empty());
    }
    r.reset();
    std::lock_guard<std::mutex> lock(mu);
    reader.reset();
  }
}

// The connection's picture may come while the session still counts as reconnecting, when the paints
// cannot place the toolbar; the connection made places it, right as the display window learns of it.
TEST_F(SessionWindowsX11Test, TheConnectionMadePlacesTheToolbarWhenItsPictureCameFirst) {
  SessionWindowsX11 win(xvfb_.display(), WindowSetup{}, [&](zvtest::FakeSessionWindowHost& h) {
    h.state.first_frame_received = true;
    h.state.toolbar_placements = 10;  // the paints have used theirs up
  });
  // Two in a row: the second's hand-over marks the end of the first's steps.
  ui::PostMessage(win.host.state.display, viewer::kMsgSessionConnected, 1, 0);
  ui::PostMessage(win.host.state.display, viewer::kMsgSessionConnected, 1, 0);
  std::vector<std::string> seq;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    seq = win.host.Sequence();
    return std::count(seq.begin(), seq.end(), "OnConnectionChanged 1") == 2;
  }, 20'000));
  const auto first = std::find(seq.begin(), seq.end(), "OnConnectionChanged 1");
  ASSERT_NE(first + 1, seq.end());
  EXPECT_EQ(*(first + 1), "RefreshToolBar") << "the toolbar waits for a paint or a move that may never come";
}

// The X window of the screen's own stack that holds `w` (its frame's top-level window).
::Window XTopLevelOf(Display* dpy, ::Window w) {
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

// Whether `a` lies above `b` among the screen's top-level windows (XQueryTree lists bottom to top).
bool LiesAbove(Display* dpy, ::Window a, ::Window b) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return false;
  int ia = -1, ib = -1;
  for (unsigned i = 0; i < count; ++i) {
    if (children[i] == a) ia = static_cast<int>(i);
    if (children[i] == b) ib = static_cast<int>(i);
  }
  if (children) XFree(children);
  return ia >= 0 && ib >= 0 && ia > ib;
}

// The idle time-out's warning brings the session window up from under other programs' windows
// before it asks, so the user sees whose session is about to end.
TEST_F(SessionWindowsX11Test, TheIdleTimeoutRaisesTheSessionWindowBeforeItAsks) {
  SessionWindowsX11 win(xvfb_.display(), WindowSetup{}, [&](zvtest::FakeSessionWindowHost& h) {
    h.state.inactivity_timeout_minutes = 1;
    h.timeout_dialog_result = 1;  // the user stays
  });
  const ::Window frame = XTopLevelOf(dpy_, static_cast<::Window>(ui::GetNativeWindow(win.host.state.frame)));
  ASSERT_NE(frame, 0u);
  // Another program's window over the session window.
  const ::Window cover = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 900, 700, 0, 0, 0);
  XMapRaised(dpy_, cover);
  XSync(dpy_, False);
  ASSERT_TRUE(LiesAbove(dpy_, cover, frame));
  // A minute and a second without input, then the check's tick.
  win.host.state.last_input_time = static_cast<uint32_t>(base::GetClock().NowMs()) - 61'000u;
  ui::PostMessage(win.host.state.display, ui::WM_TIMER, viewer::kTimerInactivity, 0);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return LiesAbove(dpy_, frame, cover); }, 20'000))
      << "the warning asked under another window";
  XDestroyWindow(dpy_, cover);
  XSync(dpy_, False);
}

TEST_F(SessionWindowsX11Test, TypedKeysArriveAsKeyRecordsPerHost) {
  struct Case {
    const char* name;
    int32_t os, build;
    Msgs expected;
  };
  const std::vector<Case> cases = {
      {"Windows 7800: layout kind, characters with their key codes", 1, 7800,
       {"04 05 01 41 00 00 00 00 61", "04 05 00 41 00 00 00 00 61", "04 05 01 E1 FF 00 00 FF E1",
        "04 05 01 31 00 00 00 00 21", "04 05 00 31 00 00 00 00 21", "04 05 00 E1 FF 00 00 FF E1",
        "04 05 01 0D FF 00 00 FF 0D", "04 05 00 0D FF 00 00 FF 0D", "04 05 01 C2 FF 00 00 FF C2",
        "04 05 00 C2 FF 00 00 FF C2", "04 05 01 51 FF 00 00 FF 51", "04 05 00 51 FF 00 00 FF 51"}},
      {"Linux 4200: the older path, keysym kind", 6, 4200,
       {"04 04 01 00 00 00 00 00 61", "04 04 00 00 00 00 00 00 61", "04 04 01 00 00 00 00 FF E1",
        "04 04 01 00 00 00 00 00 21", "04 04 00 00 00 00 00 00 21", "04 04 00 00 00 00 00 FF E1",
        "04 04 01 00 00 00 00 FF 0D", "04 04 00 00 00 00 00 FF 0D", "04 04 01 00 00 00 00 FF C2",
        "04 04 00 00 00 00 00 FF C2", "04 04 01 00 00 00 00 FF 51", "04 04 00 00 00 00 00 FF 51"}},
  };
  for (const Case& c : cases) {
    WindowSetup w;
    w.host_os = c.os;
    w.host_build = c.build;
    SessionWindowsX11 win(xvfb_.display(), w);
    Key(XK_a, true);
    Key(XK_a, false);
    Key(XK_Shift_L, true);
    Key(XK_1, true);
    Key(XK_1, false);
    Key(XK_Shift_L, false);
    Key(XK_Return, true);
    Key(XK_Return, false);
    Key(XK_F5, true);
    Key(XK_F5, false);
    Key(XK_Left, true);
    Key(XK_Left, false);
    EXPECT_EQ(win.WaitForRecords("04", c.expected.size()), c.expected) << c.name;
  }
}

}  // namespace
