#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/event.h"
#include "platform/ui/gdi.h"
#include "platform/ui/keyboard_hook.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_manager.h"
#include "platform/ui/x11_backend.h"
#include "platform/ui/x11_keymap.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace {

using namespace ui;

struct Recorded {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

std::mutex g_mu;
std::condition_variable g_cv;
std::vector<Recorded> g_seen;

bool Interesting(UINT msg) {
  return (msg >= WM_KEYDOWN && msg <= WM_SYSKEYUP) || (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONUP) ||
         msg == WM_MOUSEWHEEL || msg == WM_MOUSEMOVE;
}

// The shape the windows show over their client areas, as the viewer's views show the host's cursor.
std::atomic<HCURSOR> g_shape{nullptr};

// A message that holds the UI thread until the event is set, so the X server's events pile up unread.
constexpr UINT kHold = WM_USER + 77;
base::Event g_in_hold(base::ResetKind::kManual);
base::Event g_release_hold(base::ResetKind::kManual);

// A message that runs the std::function its lParam points at, on the windows' thread.
constexpr UINT kRun = WM_USER + 78;

LRESULT RecordingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRun) {
    (*reinterpret_cast<std::function<void()>*>(lp))();
    return 0;
  }
  if (msg == kHold) {
    g_in_hold.Set();
    g_release_hold.Wait();
    return 0;
  }
  if (msg == WM_SETCURSOR && g_shape.load()) {
    SetCursor(g_shape.load());
    return 1;
  }
  if (Interesting(msg)) {
    std::lock_guard<std::mutex> g(g_mu);
    g_seen.push_back({h, msg, wp, lp});
    g_cv.notify_all();
  }
  return DefWindowProc(h, msg, wp, lp);
}

// Runs the windows on a UI thread of their own, as the viewer does.
class X11UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(xvfb_.ok());
    SetBackendFactory(X11Backend::Factory(xvfb_.display()));
    WNDCLASS wc;
    wc.lpszClassName = "ZvX11Test";
    wc.lpfnWndProc = RecordingProc;
    RegisterClass(wc);
    std::lock_guard<std::mutex> g(g_mu);
    g_seen.clear();
  }
  void TearDown() override {
    if (ui_thread_.joinable()) {
      PostThreadMessage(ui_thread_id_, WM_QUIT, 0, 0);
      ui_thread_.join();
    }
    SetBackendFactory(nullptr);
    g_shape.store(nullptr);
  }

  // Creates a frame at the given client rectangle with a child view at `view` in it.
  void StartWindows(RECT client, RECT view, std::function<void(HWND)> draw = nullptr) {
    base::Event ready;
    ui_thread_ = std::thread([&] {
      frame_ = CreateWindowEx(0, "ZvX11Test", "frame", WS_POPUP, client.left, client.top, client.Width(),
                              client.Height(), nullptr, nullptr, nullptr);
      view_ = CreateWindowEx(0, "ZvX11Test", "view", WS_CHILD | WS_VISIBLE, view.left, view.top, view.Width(),
                             view.Height(), frame_, nullptr, nullptr);
      ShowWindow(frame_, SW_SHOW);
      if (draw) draw(frame_);
      ui_thread_id_ = GetCurrentThreadId();
      ready.Set();
      MSG m;
      while (GetMessage(&m) > 0) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
    });
    ready.Wait();
  }

  // Waits (in real time: the events come from the X server) until `n` messages were recorded.
  std::vector<Recorded> WaitFor(size_t n, std::function<bool(const Recorded&)> keep) {
    std::unique_lock<std::mutex> g(g_mu);
    std::vector<Recorded> out;
    g_cv.wait_for(g, std::chrono::seconds(10), [&] {
      out.clear();
      for (auto& r : g_seen) {
        if (keep(r)) out.push_back(r);
      }
      return out.size() >= n;
    });
    return out;
  }

  zvtest::XvfbServer xvfb_;
  std::thread ui_thread_;
  std::atomic<DWORD> ui_thread_id_{0};
  HWND frame_ = nullptr;
  HWND view_ = nullptr;
};

// Parses an xwd dump (header, window name, colour map, ZPixmap image).
struct XwdImage {
  int width = 0, height = 0, bpp = 0, bytes_per_line = 0;
  uint32_t byte_order = 0;
  std::string pixels;
  uint32_t Pixel(int x, int y) const {
    const auto* p = reinterpret_cast<const uint8_t*>(pixels.data() + static_cast<size_t>(y) * bytes_per_line + x * 4);
    return byte_order == 0 ? (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16)
                           : (uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16);
  }
};

bool ParseXwd(const std::string& data, XwdImage* out) {
  if (data.size() < 100) return false;
  auto field = [&](int i) { return base::ReadBE32(reinterpret_cast<const uint8_t*>(data.data()) + i * 4); };
  const uint32_t header_size = field(0);
  if (field(1) != 7 || field(2) != 2 /* ZPixmap */) return false;
  out->width = static_cast<int>(field(4));
  out->height = static_cast<int>(field(5));
  out->byte_order = field(7);
  out->bpp = static_cast<int>(field(11));
  out->bytes_per_line = static_cast<int>(field(12));
  const uint32_t ncolors = field(19);
  const size_t offset = header_size + static_cast<size_t>(ncolors) * 12;
  const size_t need = static_cast<size_t>(out->bytes_per_line) * static_cast<size_t>(out->height);
  if (out->bpp != 32 || data.size() < offset + need) return false;
  out->pixels = data.substr(offset, need);
  return true;
}

TEST_F(X11UiTest, PresentedPictureMatchesAnXwdGrab) {
  constexpr int kW = 240, kH = 160;
  auto picture = std::make_shared<Surface>(kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = picture->Row(y) + x * 4;
      p[0] = static_cast<uint8_t>(x);          // blue
      p[1] = static_cast<uint8_t>(y * 3);      // green
      p[2] = static_cast<uint8_t>(x ^ y);      // red
      p[3] = 0xFF;
    }
  }
  StartWindows(RECT{40, 50, 40 + kW, 50 + kH}, RECT{0, 0, 1, 1}, [&](HWND frame) {
    ShowWindow(view_, SW_HIDE);
    HDC src = CreateSurfaceDC(picture);
    HDC dc = GetDC(frame);
    BitBlt(dc, 0, 0, kW, kH, src, 0, 0);
    ReleaseDC(frame, dc);
    DeleteDC(src);
  });
  // Shared memory is available on a local Xvfb, so that is the path measured here.
  auto probe = X11Backend::Open(xvfb_.display());
  ASSERT_TRUE(probe);
  EXPECT_TRUE(probe->using_shm());
  const uint64_t xid = GetNativeWindow(frame_);
  ASSERT_NE(xid, 0u);
  auto grab = zvtest::RunCommand({"xwd", "-display", xvfb_.display(), "-id", std::to_string(xid), "-silent"});
  ASSERT_EQ(grab.exit_code, 0);
  XwdImage img;
  ASSERT_TRUE(ParseXwd(grab.out, &img));
  ASSERT_EQ(img.width, kW);
  ASSERT_EQ(img.height, kH);
  int mismatches = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (img.Pixel(x, y) != (picture->Pixel(x, y) & 0xFFFFFF)) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The window picture is shared with the display and, when the window shrinks, kept at a new size inside
// the same segment; what the display shows must be the picture drawn at each size, row for row.
TEST_F(X11UiTest, AResizedWindowShowsThePictureDrawnAtItsNewSize) {
  StartWindows(RECT{30, 40, 270, 200}, RECT{0, 0, 1, 1}, [&](HWND) { ShowWindow(view_, SW_HIDE); });
  const struct {
    int width, height;
  } sizes[] = {
      {240, 160},  // the first picture
      {200, 120},  // smaller both ways: the same segment
      {300, 100},  // wider with fewer bytes: longer rows in the same segment
      {320, 200},  // larger than the segment: a new one
      {100, 300},  // narrower and taller, back inside it
  };
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const int w = sizes[i].width, h = sizes[i].height;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    auto picture = std::make_shared<Surface>(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t* p = picture->Row(y) + x * 4;
        p[0] = static_cast<uint8_t>(x + i * 40);  // blue
        p[1] = static_cast<uint8_t>(y * 3);        // green
        p[2] = static_cast<uint8_t>(x ^ y);        // red
        p[3] = 0xFF;
      }
    }
    std::function<void()> draw = [&] {
      SetWindowPos(frame_, nullptr, 30, 40, w, h, SWP_NOZORDER);
      HDC src = CreateSurfaceDC(picture);
      HDC dc = GetDC(frame_);
      BitBlt(dc, 0, 0, w, h, src, 0, 0);
      ReleaseDC(frame_, dc);
      DeleteDC(src);
    };
    SendMessage(frame_, kRun, 0, reinterpret_cast<LPARAM>(&draw));
    auto grab = zvtest::RunCommand(
        {"xwd", "-display", xvfb_.display(), "-id", std::to_string(GetNativeWindow(frame_)), "-silent"});
    ASSERT_EQ(grab.exit_code, 0);
    XwdImage img;
    ASSERT_TRUE(ParseXwd(grab.out, &img));
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    int mismatches = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (img.Pixel(x, y) != (picture->Pixel(x, y) & 0xFFFFFF)) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// A window given room ahead of time (off its thread, as the session window is while the host starts) grows
// into it without a new picture, keeps what it showed, and shows what is drawn at the new size.
TEST_F(X11UiTest, AReservedPictureLetsTheWindowGrowInPlace) {
  StartWindows(RECT{30, 40, 190, 140}, RECT{0, 0, 1, 1}, [&](HWND) { ShowWindow(view_, SW_HIDE); });
  const auto fill = [](Surface& p, int shade) {
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x) {
        uint8_t* px = p.Row(y) + x * 4;
        px[0] = static_cast<uint8_t>(x + shade), px[1] = static_cast<uint8_t>(y * 3), px[2] = static_cast<uint8_t>(x ^ y);
        px[3] = 0xFF;
      }
  };
  const auto draw_at = [&](const std::shared_ptr<Surface>& picture) {
    std::function<void()> draw = [&] {
      SetWindowPos(frame_, nullptr, 30, 40, picture->width(), picture->height(), SWP_NOZORDER);
      HDC src = CreateSurfaceDC(picture);
      HDC dc = GetDC(frame_);
      BitBlt(dc, 0, 0, picture->width(), picture->height(), src, 0, 0);
      ReleaseDC(frame_, dc);
      DeleteDC(src);
    };
    SendMessage(frame_, kRun, 0, reinterpret_cast<LPARAM>(&draw));
  };
  const auto shown_mismatches = [&](const Surface& picture) {
    auto grab = zvtest::RunCommand(
        {"xwd", "-display", xvfb_.display(), "-id", std::to_string(GetNativeWindow(frame_)), "-silent"});
    XwdImage img;
    if (grab.exit_code != 0 || !ParseXwd(grab.out, &img) || img.width != picture.width() ||
        img.height != picture.height())
      return -1;
    int mismatches = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        if (img.Pixel(x, y) != (picture.Pixel(x, y) & 0xFFFFFF)) ++mismatches;
    return mismatches;
  };
  const auto segment = [&] {
    int id = -1;
    std::function<void()> read = [&] {
      if (auto b = internal::BackingOf(frame_)) id = b->shared_memory_id();
    };
    SendMessage(frame_, kRun, 0, reinterpret_cast<LPARAM>(&read));
    return id;
  };

  auto small = std::make_shared<Surface>(160, 100);
  fill(*small, 0);
  draw_at(small);
  ASSERT_EQ(shown_mismatches(*small), 0);

  bool reserved = false;
  std::thread([&] { reserved = ReserveWindowPicture(frame_, 420, 300); }).join();
  ASSERT_TRUE(reserved);
  const int reserved_segment = segment();
  ASSERT_GE(reserved_segment, 0);
  // What the window showed is in the reserved picture: a repaint of it alone shows the same.
  std::function<void()> present = [&] { InvalidateRect(frame_, nullptr, false), UpdateWindow(frame_); };
  SendMessage(frame_, kRun, 0, reinterpret_cast<LPARAM>(&present));
  EXPECT_EQ(shown_mismatches(*small), 0);

  // Room enough already: nothing new is made.
  EXPECT_FALSE(ReserveWindowPicture(frame_, 300, 200));

  auto grown = std::make_shared<Surface>(400, 290);
  fill(*grown, 60);
  draw_at(grown);
  EXPECT_EQ(segment(), reserved_segment);
  EXPECT_EQ(shown_mismatches(*grown), 0);

  // Past the room: a new picture, as without a reservation.
  auto larger = std::make_shared<Surface>(440, 320);
  fill(*larger, 120);
  draw_at(larger);
  EXPECT_NE(segment(), reserved_segment);
  EXPECT_EQ(shown_mismatches(*larger), 0);
}

TEST_F(X11UiTest, XTestClicksArriveWithClientCoordinates) {
  // Frame client area at (100, 80); the view child sits at (20, 30) inside it.
  StartWindows(RECT{100, 80, 500, 380}, RECT{20, 30, 320, 230});
  Display* dpy = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_TRUE(dpy);
  XTestFakeMotionEvent(dpy, -1, 100 + 20 + 15, 80 + 30 + 25, CurrentTime);  // view (15, 25)
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XTestFakeMotionEvent(dpy, -1, 100 + 5, 80 + 7, CurrentTime);  // frame (5, 7), outside the view
  XTestFakeButtonEvent(dpy, 3, True, CurrentTime);
  XTestFakeButtonEvent(dpy, 3, False, CurrentTime);
  XTestFakeButtonEvent(dpy, 4, True, CurrentTime);  // wheel up
  XTestFakeButtonEvent(dpy, 4, False, CurrentTime);
  XSync(dpy, False);
  auto got = WaitFor(5, [](const Recorded& r) { return r.msg != WM_MOUSEMOVE; });
  XCloseDisplay(dpy);
  struct Expect {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
  } want[] = {
      {view_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(15, 25)},
      {view_, WM_LBUTTONUP, 0, MAKELPARAM(15, 25)},
      {frame_, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 7)},
      {frame_, WM_RBUTTONUP, 0, MAKELPARAM(5, 7)},
      {frame_, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(105, 87)},
  };
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].hwnd, want[i].hwnd) << i;
    EXPECT_EQ(got[i].msg, want[i].msg) << i;
    EXPECT_EQ(got[i].wp, want[i].wp) << i;
    EXPECT_EQ(got[i].lp, want[i].lp) << i;
  }
  auto moves = WaitFor(1, [&](const Recorded& r) { return r.msg == WM_MOUSEMOVE && r.hwnd == view_; });
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.front().lp, MAKELPARAM(15, 25));
}

// A drag that reaches a busy window all at once: the motion after the press stays between the press
// and the release (merging motions must not pull a later one ahead of a button).
TEST_F(X11UiTest, AQueuedDragKeepsItsMotionBetweenPressAndRelease) {
  StartWindows(RECT{100, 80, 500, 380}, RECT{20, 30, 320, 230});
  Display* dpy = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_TRUE(dpy);
  g_release_hold.Reset();
  ASSERT_TRUE(PostMessage(view_, kHold, 0, 0));
  g_in_hold.Wait();
  XTestFakeMotionEvent(dpy, -1, 100 + 20 + 15, 80 + 30 + 25, CurrentTime);  // view (15, 25)
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XTestFakeMotionEvent(dpy, -1, 100 + 20 + 60, 80 + 30 + 90, CurrentTime);  // view (60, 90)
  XTestFakeMotionEvent(dpy, -1, 100 + 20 + 115, 80 + 30 + 125, CurrentTime);  // view (115, 125)
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XSync(dpy, False);
  g_release_hold.Set();
  auto got = WaitFor(2, [&](const Recorded& r) { return r.msg == WM_LBUTTONUP || r.msg == WM_LBUTTONDOWN; });
  XCloseDisplay(dpy);
  ASSERT_EQ(got.size(), 2u);
  std::vector<Recorded> seen;
  {
    std::lock_guard<std::mutex> g(g_mu);
    seen = g_seen;
  }
  const auto down = std::find_if(seen.begin(), seen.end(), [](const Recorded& r) { return r.msg == WM_LBUTTONDOWN; });
  const auto up = std::find_if(seen.begin(), seen.end(), [](const Recorded& r) { return r.msg == WM_LBUTTONUP; });
  ASSERT_TRUE(down != seen.end() && up != seen.end() && down < up);
  EXPECT_EQ(down->lp, MAKELPARAM(15, 25));
  EXPECT_EQ(up->lp, MAKELPARAM(115, 125));
  // The last motion of the burst arrives while the button is down, at its own place.
  const bool moved_while_down = std::any_of(down, up, [&](const Recorded& r) {
    return r.msg == WM_MOUSEMOVE && r.hwnd == view_ && r.lp == MAKELPARAM(115, 125) && (r.wp & MK_LBUTTON);
  });
  EXPECT_TRUE(moved_while_down);
}

// A title set from another thread while the window's thread is held (as a thread that pauses at its
// start) returns at once: every thread reads the new title from the window, and the X server shows the
// last one set as soon as the window's thread runs again.
TEST_F(X11UiTest, ATitleSetFromAnotherThreadDoesNotWaitForTheWindowsThread) {
  if (!zvtest::HaveProgram("xprop")) GTEST_SKIP() << "xprop is not installed";
  StartWindows(RECT{100, 80, 500, 380}, RECT{20, 30, 320, 230});
  g_in_hold.Reset();
  g_release_hold.Reset();
  ASSERT_TRUE(PostMessage(frame_, kHold, 0, 0));
  ASSERT_TRUE(g_in_hold.Wait(10'000));
  std::atomic<bool> returned{false};
  std::thread setter([&] {
    SetWindowText(frame_, "first title");
    SetWindowText(frame_, "second title");
    returned = true;
  });
  EXPECT_TRUE(zvtest::WaitUntil([&] { return returned.load(); }, 5'000))
      << "the title waited for the window's thread";
  EXPECT_EQ(GetWindowText(frame_), "second title");
  g_release_hold.Set();
  setter.join();
  const uint64_t native = GetNativeWindow(frame_);
  ASSERT_NE(native, 0u);
  std::string name;
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    name = zvtest::RunCommand({"xprop", "-display", xvfb_.display(), "-id", std::to_string(native), "_NET_WM_NAME"}).out;
    return name.find("\"second title\"") != std::string::npos;
  }, 10'000)) << name;
}

// The size of the sprite the server shows now, as "WxH".
std::string SpriteSize(Display* dpy) {
  XFixesCursorImage* img = XFixesGetCursorImage(dpy);
  if (!img) return "none";
  const std::string size = std::to_string(img->width) + "x" + std::to_string(img->height);
  XFree(img);
  return size;
}

// An X cursor belongs to a window, not to the thread: a shape already set while the pointer was
// elsewhere (or over another window) must still reach the window the pointer moves into.
TEST_F(X11UiTest, EveryWindowThePointerEntersShowsTheShapeAlreadySet) {
  Surface picture(24, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x) std::memcpy(picture.Row(y) + x * 4, "\x20\x80\xC0\xFF", 4);
  const HCURSOR shape = CreateCursorFromPicture(picture, POINT{3, 4});
  ASSERT_NE(shape, nullptr);
  g_shape.store(shape);
  HWND other = nullptr;
  StartWindows(RECT{100, 80, 400, 280}, RECT{20, 30, 120, 130}, [&](HWND) {
    other = CreateWindowEx(0, "ZvX11Test", "other", WS_POPUP, 500, 80, 300, 200, nullptr, nullptr, nullptr);
    ShowWindow(other, SW_SHOW);
  });
  Display* dpy = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_TRUE(dpy);
  int event_base = 0, error_base = 0;
  ASSERT_TRUE(XFixesQueryExtension(dpy, &event_base, &error_base));
  // The shape is set while the pointer is over none of the windows, as a new host shape is.
  XTestFakeMotionEvent(dpy, -1, 10, 10, CurrentTime);
  XSync(dpy, False);
  const std::string outside = SpriteSize(dpy);
  ASSERT_NE(outside, "24x20");
  PostMessage(frame_, WM_SETCURSOR, reinterpret_cast<WPARAM>(frame_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  struct Step {
    const char* where;
    int x, y;
  } steps[] = {{"the frame", 110, 90}, {"the other window", 600, 150}, {"the frame again", 112, 92}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.where);
    XTestFakeMotionEvent(dpy, -1, s.x, s.y, CurrentTime);
    XSync(dpy, False);
    std::string seen;
    EXPECT_TRUE(zvtest::WaitUntil([&] { return (seen = SpriteSize(dpy)) == "24x20"; }, 10'000)) << seen;
  }
  XCloseDisplay(dpy);
  DestroyCursor(shape);
}

// A frame activated before it is shown asks for the keyboard while X cannot give it (not viewable):
// the hold is taken once the window is mapped.
TEST_F(X11UiTest, AKeyboardHoldAskedBeforeTheWindowIsShownIsTakenWhenItIs) {
  base::Event created;
  HWND frame = nullptr;
  std::thread ui([&] {
    frame = CreateWindowEx(0, "ZvX11Test", "frame", WS_POPUP, 50, 50, 200, 150, nullptr, nullptr, nullptr);
    ui_thread_id_ = GetCurrentThreadId();
    created.Set();
    MSG m;
    while (GetMessage(&m) > 0) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  });
  created.Wait();
  Display* dpy = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_TRUE(dpy);
  // Another client's grab answers AlreadyGrabbed while the frame holds the keyboard.
  auto held_elsewhere = [dpy] {
    const int r = XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (r == GrabSuccess) XUngrabKeyboard(dpy, CurrentTime);
    XSync(dpy, False);
    return r == AlreadyGrabbed;
  };
  EXPECT_FALSE(HoldKeyboard(frame));  // not viewable yet
  EXPECT_FALSE(held_elsewhere());
  ShowWindow(frame, SW_SHOW);
  // The probe is a grab of its own: made while the map notice is handled, it would be the other
  // client that refuses the frame's hold. The focus, given in the same handler just before the hold,
  // says when probing is safe; it is read without grabbing.
  const ::Window native = static_cast<::Window>(GetNativeWindow(frame));
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return focus == native;
  }, 10'000));
  // The focus is seen before the same handler's hold is made: a probe let in between would itself be
  // the grab that refuses the hold. A message sent to the window is handled only once that handler
  // has returned.
  SendMessage(frame, WM_NULL, 0, 0);
  bool held = false;
  for (int i = 0; i < 400 && !held; ++i) {
    held = held_elsewhere();
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(held);
  XCloseDisplay(dpy);
  ReleaseKeyboard(frame);
  ui_thread_ = std::move(ui);  // TearDown ends the thread
}

TEST_F(X11UiTest, XTestKeysArriveAsVirtualKeys) {
  StartWindows(RECT{100, 80, 500, 380}, RECT{20, 30, 320, 230});
  Display* dpy = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_TRUE(dpy);
  XTestFakeMotionEvent(dpy, -1, 150, 120, CurrentTime);
  struct Key {
    KeySym sym;
    UINT vk;
    bool extended;
  } keys[] = {{XK_a, 'A', false},        {XK_5, '5', false},          {XK_F5, VK_F5, false},
              {XK_Left, VK_LEFT, true},  {XK_Return, VK_RETURN, false}, {XK_Escape, VK_ESCAPE, false},
              {XK_Delete, VK_DELETE, true}, {XK_KP_Enter, VK_RETURN, true}, {XK_Control_R, VK_CONTROL, true}};
  for (const auto& k : keys) {
    const KeyCode code = XKeysymToKeycode(dpy, k.sym);
    ASSERT_NE(code, 0) << k.sym;
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  }
  // Alt held: the keys become system keys.
  const KeyCode alt = XKeysymToKeycode(dpy, XK_Alt_L), f = XKeysymToKeycode(dpy, XK_f);
  XTestFakeKeyEvent(dpy, alt, True, CurrentTime);
  XTestFakeKeyEvent(dpy, f, True, CurrentTime);
  XTestFakeKeyEvent(dpy, f, False, CurrentTime);
  XTestFakeKeyEvent(dpy, alt, False, CurrentTime);
  XSync(dpy, False);
  const size_t n = std::size(keys) * 2 + 4;
  auto got = WaitFor(n, [](const Recorded& r) { return r.msg >= WM_KEYDOWN && r.msg <= WM_SYSKEYUP && r.msg != WM_CHAR; });
  XCloseDisplay(dpy);
  ASSERT_EQ(got.size(), n);
  for (size_t i = 0; i < std::size(keys); ++i) {
    const auto& down = got[i * 2];
    const auto& up = got[i * 2 + 1];
    EXPECT_EQ(down.msg, WM_KEYDOWN) << i;
    EXPECT_EQ(down.wp, keys[i].vk) << i;
    EXPECT_EQ((down.lp >> 24) & 1, keys[i].extended ? 1 : 0) << i;
    EXPECT_EQ(down.lp & 0xFFFF, 1) << i;
    EXPECT_EQ(up.msg, WM_KEYUP) << i;
    EXPECT_EQ(up.wp, keys[i].vk) << i;
    EXPECT_EQ(static_cast<uint32_t>(up.lp) >> 30, 3u) << i;  // previous state and transition
    EXPECT_EQ(down.hwnd, frame_);  // the focused top-level window takes the keys
  }
  const size_t b = std::size(keys) * 2;
  EXPECT_EQ(got[b].msg, WM_SYSKEYDOWN);
  EXPECT_EQ(got[b].wp, VK_MENU);
  EXPECT_EQ(got[b + 1].msg, WM_SYSKEYDOWN);
  EXPECT_EQ(got[b + 1].wp, 'F');
  EXPECT_EQ((got[b + 1].lp >> 29) & 1, 1);
  EXPECT_EQ(got[b + 2].msg, WM_SYSKEYUP);
  EXPECT_EQ(got[b + 3].msg, WM_SYSKEYUP);
  EXPECT_EQ(got[b + 3].wp, VK_MENU);
  // The translated character of the first key.
  auto chars = WaitFor(1, [](const Recorded& r) { return r.msg == WM_CHAR; });
  ASSERT_FALSE(chars.empty());
  EXPECT_EQ(chars.front().wp, static_cast<WPARAM>('a'));
}

}  // namespace
