#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"

#include "platform/ui/gdi.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_geometry.h"
#include "platform/ui/window_manager.h"
#include "tests/unit/platform/ui/ui_test_support.h"

namespace {

using namespace ui;
using uitest::MakeWindow;

TEST(WindowGeometryTest, AdjustWindowRectExMatchesTheFrameMetrics) {
  struct Case {
    DWORD style, ex_style;
    bool menu;
    RECT expect;  // adjusted (0, 0, 640, 480)
  } cases[] = {
      {WS_OVERLAPPEDWINDOW, 0, false, {-8, -31, 648, 488}},
      {0x02CF0000, WS_EX_APPWINDOW, false, {-8, -31, 648, 488}},  // the session frame's style
      {WS_OVERLAPPEDWINDOW, 0, true, {-8, -51, 648, 488}},
      {WS_CAPTION | WS_SYSMENU, 0, false, {-3, -26, 643, 483}},
      {WS_POPUP, 0, false, {0, 0, 640, 480}},
      {WS_CHILD | WS_BORDER, 0, false, {-1, -1, 641, 481}},
      {0x46000000, 0, true, {0, 0, 640, 480}},  // a child never gets a menu bar
      {WS_POPUP, WS_EX_CLIENTEDGE, false, {-2, -2, 642, 482}},
  };
  for (const auto& c : cases) {
    RECT r{0, 0, 640, 480};
    ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, c.menu, c.ex_style));
    EXPECT_EQ(r, c.expect) << std::hex << c.style;
  }
}

TEST(WindowTest, CreationSizingAndClientArea) {
  std::vector<std::pair<UINT, LPARAM>> got;
  HWND h = MakeWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_SIZE || msg == WM_MOVE) got.emplace_back(msg, lp);
    if (msg == WM_CREATE) got.emplace_back(msg, 0);
    return DefWindowProc(hwnd, msg, wp, lp);
  }, WS_OVERLAPPEDWINDOW, RECT{100, 100, 740, 580});
  ASSERT_TRUE(h);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0].first, WM_CREATE);
  RECT wr, cr;
  ASSERT_TRUE(GetWindowRect(h, &wr));
  ASSERT_TRUE(GetClientRect(h, &cr));
  EXPECT_EQ(wr, (RECT{100, 100, 740, 580}));
  EXPECT_EQ(cr, (RECT{0, 0, 624, 441}));
  POINT p{0, 0};
  ClientToScreen(h, &p);
  EXPECT_EQ(p, (POINT{108, 131}));

  got.clear();
  ASSERT_TRUE(SetWindowPos(h, nullptr, 200, 150, 816, 639, SWP_NOZORDER));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::pair<UINT, LPARAM>{WM_MOVE, MAKELPARAM(208, 181)}));
  EXPECT_EQ(got[1], (std::pair<UINT, LPARAM>{WM_SIZE, MAKELPARAM(800, 600)}));

  // Scroll bars take their width off the client area.
  ShowScrollBar(h, SB_BOTH, true);
  GetClientRect(h, &cr);
  EXPECT_EQ(cr, (RECT{0, 0, 783, 583}));
  ShowScrollBar(h, SB_BOTH, false);

  // Minimised windows sit at -32000; restore brings the rectangle back.
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h));
  GetWindowRect(h, &wr);
  EXPECT_EQ(wr.left, -32000);
  EXPECT_EQ(wr.top, -32000);
  ShowWindow(h, SW_RESTORE);
  GetWindowRect(h, &wr);
  EXPECT_EQ(wr, (RECT{200, 150, 1016, 789}));
  DestroyWindow(h);
}

TEST(WindowTest, ChildWindowsUseParentClientCoordinates) {
  HWND frame = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 816, 639});
  HWND view = MakeWindow(nullptr, 0x46000000, RECT{10, 20, 110, 120}, frame);
  ASSERT_TRUE(view);
  RECT wr;
  GetWindowRect(view, &wr);
  EXPECT_EQ(wr, (RECT{18, 51, 118, 151}));
  POINT pts[1] = {{5, 6}};
  MapWindowPoints(view, frame, pts, 1);
  EXPECT_EQ(pts[0], (POINT{15, 26}));
  EXPECT_EQ(GetParent(view), frame);
  // Destroying the frame destroys the child first-hand.
  DestroyWindow(frame);
  EXPECT_FALSE(IsWindow(view));
}

class TwoMonitors : public MonitorSource {
 public:
  std::vector<MonitorDesc> Monitors() override {
    return {MonitorDesc{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
            MonitorDesc{{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, false}};
  }
};

TEST(WindowTest, WorkAreaComesFromTheNearestMonitorAndMaximiseFillsIt) {
  SetMonitorSource(std::make_shared<TwoMonitors>());
  HWND h = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{2000, 100, 2400, 400});
  MONITORINFO mi;
  ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi));
  EXPECT_EQ(mi.rcWork, (RECT{1920, 0, 3200, 1024}));
  EXPECT_EQ(mi.dwFlags, 0u);
  EXPECT_EQ(MonitorFromPoint(POINT{5000, 5000}, MONITOR_DEFAULTTONULL), nullptr);
  ShowWindow(h, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(h));
  RECT wr;
  GetWindowRect(h, &wr);
  EXPECT_EQ(wr, mi.rcWork);
  DestroyWindow(h);
  SetMonitorSource(nullptr);
}

TEST(WindowTest, UserDataAndDisabledWindowsAndDefaultClose) {
  int destroyed = 0;
  HWND h = MakeWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_DESTROY) ++destroyed;
    return DefWindowProc(hwnd, msg, wp, lp);
  });
  int session = 42;
  EXPECT_EQ(GetWindowLongPtr(h, GWLP_USERDATA), 0);
  SetWindowLongPtr(h, GWLP_USERDATA, reinterpret_cast<intptr_t>(&session));
  EXPECT_EQ(reinterpret_cast<int*>(GetWindowLongPtr(h, GWLP_USERDATA)), &session);
  EXPECT_FALSE(EnableWindow(h, false));
  EXPECT_FALSE(IsWindowEnabled(h));
  EXPECT_TRUE(EnableWindow(h, true));
  SendMessage(h, WM_CLOSE, 0, 0);  // the default answer destroys the window
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(IsWindow(h));
  SetLastError(0);
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// A letter with a key of its own comes as a key press its translation types; one without comes as
// its character. Typed one after the other, they must be read in that order.
TEST(WindowTest, TypedCharactersKeepTheirOrderWhateverTheirKey) {
  std::u32string typed;
  HWND h = MakeWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_CHAR) typed.push_back(static_cast<char32_t>(wp));
    return DefWindowProc(hwnd, msg, wp, lp);
  });
  SetFocus(h);
  MSG r{};
  r.message = WM_KEYDOWN;
  r.wParam = 'R';
  r.ch = U'r';
  MSG u{};
  u.message = WM_CHAR;
  u.wParam = U'\u00fc';
  internal::NotifyInput(h, r);
  internal::NotifyInput(h, u);
  internal::NotifyInput(h, r);
  uitest::Pump();
  EXPECT_EQ(typed, U"r\u00fcr");
  DestroyWindow(h);
}

std::vector<UINT> g_presses;
LRESULT PressRecorder(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK) g_presses.push_back(msg);
  return DefWindowProc(h, msg, wp, lp);
}

// A second press soon after the first and near it is a double click, in a window whose class asks
// for them; a third starts over. Windows of other classes get plain presses.
TEST(WindowTest, ASecondPressSoonAndNearIsADoubleClickWhereTheClassAsks) {
  WNDCLASS wc;
  wc.lpszClassName = "ZvDoubleClicks";
  wc.lpfnWndProc = PressRecorder;
  wc.style = CS_DBLCLKS;
  RegisterClass(wc);
  wc.lpszClassName = "ZvSingleClicks";
  wc.style = 0;
  RegisterClass(wc);
  struct Press {
    UINT message;
    DWORD time;
    POINT pt;
  };
  struct Case {
    const char* name;
    const char* window_class;
    std::vector<Press> presses;
    std::vector<UINT> got;
  };
  const Case cases[] = {
      {"double", "ZvDoubleClicks", {{WM_LBUTTONDOWN, 1000, {50, 50}}, {WM_LBUTTONDOWN, 1300, {51, 52}}},
       {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
      {"third starts over", "ZvDoubleClicks",
       {{WM_LBUTTONDOWN, 1000, {50, 50}}, {WM_LBUTTONDOWN, 1100, {50, 50}}, {WM_LBUTTONDOWN, 1200, {50, 50}}},
       {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}},
      {"right button", "ZvDoubleClicks", {{WM_RBUTTONDOWN, 1000, {50, 50}}, {WM_RBUTTONDOWN, 1100, {50, 50}}},
       {WM_RBUTTONDOWN, WM_RBUTTONDBLCLK}},
      {"too late", "ZvDoubleClicks", {{WM_LBUTTONDOWN, 1000, {50, 50}}, {WM_LBUTTONDOWN, 1501, {50, 50}}},
       {WM_LBUTTONDOWN, WM_LBUTTONDOWN}},
      {"too far", "ZvDoubleClicks", {{WM_LBUTTONDOWN, 1000, {50, 50}}, {WM_LBUTTONDOWN, 1100, {53, 50}}},
       {WM_LBUTTONDOWN, WM_LBUTTONDOWN}},
      {"other button", "ZvDoubleClicks", {{WM_LBUTTONDOWN, 1000, {50, 50}}, {WM_RBUTTONDOWN, 1100, {50, 50}}},
       {WM_LBUTTONDOWN, WM_RBUTTONDOWN}},
      {"class without", "ZvSingleClicks", {{WM_LBUTTONDOWN, 1000, {50, 50}}, {WM_LBUTTONDOWN, 1100, {50, 50}}},
       {WM_LBUTTONDOWN, WM_LBUTTONDOWN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND h = CreateWindowEx(0, c.window_class, "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr,
                            nullptr);
    ASSERT_NE(h, nullptr);
    g_presses.clear();
    for (const Press& p : c.presses) {
      MSG m{};
      m.message = p.message;
      m.time = p.time;
      m.pt = p.pt;
      m.lParam = MAKELPARAM(p.pt.x, p.pt.y);
      internal::NotifyInput(h, m);
    }
    uitest::Pump();
    EXPECT_EQ(g_presses, c.got);
    DestroyWindow(h);
  }
}

TEST(WindowTest, PaintingPresentsWhatWasDrawn) {
  HWND h = MakeWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT c;
      GetClientRect(hwnd, &c);
      FillRect(dc, c, RGB(0, 113, 188));
      EndPaint(hwnd, &ps);
      return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
  });
  uitest::Pump();
  HDC dc = GetDC(h);
  auto picture = GetDCSurface(dc);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Pixel(5, 5), 0xFF0071BCu);
  ReleaseDC(h, dc);
  DestroyWindow(h);
}

}  // namespace

namespace {

TEST(WindowTest, GeometryChangesFromAnotherThreadRunOnTheOwnerThread) {
  using namespace ui;
  std::atomic<DWORD> size_thread{0};
  std::atomic<LPARAM> size_lp{0};
  base::Event ready;
  HWND h = nullptr;
  DWORD owner = 0;
  std::thread t([&] {
    h = uitest::MakeWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      if (msg == WM_SIZE) size_thread = GetCurrentThreadId(), size_lp = lp;
      return DefWindowProc(hwnd, msg, wp, lp);
    }, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
    owner = GetCurrentThreadId();
    ready.Set();
    MSG m;
    while (GetMessage(&m) > 0) DispatchMessage(&m);
  });
  ready.Wait();
  ASSERT_TRUE(SetWindowPos(h, nullptr, 10, 10, 300, 200, SWP_NOZORDER));
  EXPECT_EQ(size_thread.load(), owner);
  EXPECT_EQ(size_lp.load(), MAKELPARAM(300, 200));
  EXPECT_TRUE(ShowWindow(h, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(h));
  PostThreadMessage(owner, WM_QUIT, 0, 0);
  t.join();
}

}  // namespace

namespace {

TEST(WindowTest, PaintingIsClippedToTheInvalidPart) {
  using namespace ui;
  auto red = std::make_shared<Surface>(2, 2);
  FillSurfaceRect(*red, red->Bounds(), RGB(255, 0, 0));
  bool stretch = false;
  HWND h = uitest::MakeWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT c;
      GetClientRect(hwnd, &c);
      if (stretch) {
        HDC src = CreateSurfaceDC(red);
        StretchBlt(dc, 0, 0, c.right, c.bottom, src, 0, 0, 2, 2);  // asks for all, gets the clip
        DeleteDC(src);
      } else {
        FillRect(dc, c, RGB(0, 0, 255));
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
  }, WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100});
  uitest::Pump();
  stretch = true;
  RECT part{50, 20, 70, 40};
  InvalidateRect(h, &part, false);
  uitest::Pump();
  HDC dc = GetDC(h);
  auto pic = GetDCSurface(dc);
  EXPECT_EQ(pic->Pixel(55, 25), 0xFFFF0000u);
  EXPECT_EQ(pic->Pixel(10, 10), 0xFF0000FFu);
  EXPECT_EQ(pic->Pixel(75, 25), 0xFF0000FFu);
  ReleaseDC(h, dc);
  DestroyWindow(h);
}

}  // namespace

namespace {

// Two changes far apart are painted as two rectangles: a picture stretched over the whole window, a
// fill of all of it or text across it lands in them only, not in the box around both.
TEST(WindowTest, ChangesFarApartArePaintedApart) {
  using namespace ui;
  auto red = std::make_shared<Surface>(2, 2);
  FillSurfaceRect(*red, red->Bounds(), RGB(255, 0, 0));
  enum class Draw { kBlue, kStretch, kFill, kText } draw = Draw::kBlue;
  RECT painted{};
  HWND h = uitest::MakeWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      painted = ps.rcPaint;
      RECT c;
      GetClientRect(hwnd, &c);
      if (draw == Draw::kStretch) {
        HDC src = CreateSurfaceDC(red);
        StretchBlt(dc, 0, 0, c.right, c.bottom, src, 0, 0, 2, 2);
        DeleteDC(src);
      } else if (draw == Draw::kText) {
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, RGB(255, 0, 0));
        RECT line{0, 0, c.right, c.bottom};
        DrawText(dc, std::string(200, 'W') + "\n" + std::string(200, 'W'), &line, 0);  // ink or its red ground
      } else {
        FillRect(dc, c, draw == Draw::kFill ? RGB(255, 0, 0) : RGB(0, 0, 255));
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
  }, WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 300});
  const RECT top{10, 10, 60, 20}, low{300, 250, 320, 270};
  for (Draw d : {Draw::kStretch, Draw::kFill, Draw::kText}) {
    SCOPED_TRACE(static_cast<int>(d));
    draw = Draw::kBlue;
    InvalidateRect(h, nullptr, false);
    uitest::Pump();
    draw = d;
    InvalidateRect(h, &top, false);
    InvalidateRect(h, &low, false);
    std::vector<RECT> pending;
    ASSERT_TRUE(GetUpdateRects(h, &pending));
    EXPECT_EQ(pending, (std::vector<RECT>{top, low}));
    uitest::Pump();
    EXPECT_EQ(painted, (RECT{10, 10, 320, 270})) << "the paint is told the box around both";
    EXPECT_FALSE(GetUpdateRects(h, &pending));
    HDC dc = GetDC(h);
    auto pic = GetDCSurface(dc);
    if (d != Draw::kText) {
      EXPECT_EQ(pic->Pixel(20, 15), 0xFFFF0000u);
      EXPECT_EQ(pic->Pixel(310, 260), 0xFFFF0000u);
    } else {
      EXPECT_NE(pic->Pixel(20, 15), 0xFF0000FFu);
    }
    EXPECT_EQ(pic->Pixel(150, 100), 0xFF0000FFu) << "between the two";
    EXPECT_EQ(pic->Pixel(100, 15), 0xFF0000FFu) << "beside the first, inside the box";
    ReleaseDC(h, dc);
  }
  DestroyWindow(h);
  uitest::ForgetHandler(h);
}

// A window made larger is painted whole at its next paint: its old picture is let go before the new
// one is made and nothing of it is copied. A paint of only part of it, or an old picture someone still
// draws on, keeps the old pixels under the new ones.
TEST(WindowTest, AResizedWindowPaintedWholeDropsItsOldPictureFirst) {
  using namespace ui;
  struct Case {
    const char* name;
    bool validate_part;  // only part of the window is left to paint after the resize
    bool hold_dc;        // a window DC is open over the old picture during the resize and paint
    bool old_kept;       // (150, 80), outside what the paint draws, still shows the old picture
  } cases[] = {
      {"painted whole", false, false, false},
      {"part of it painted", true, false, true},
      {"old picture held by a DC", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool small_paint = false;
    HWND h = uitest::MakeWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT cl;
        GetClientRect(hwnd, &cl);
        FillRect(dc, small_paint ? RECT{0, 0, 10, 10} : cl, small_paint ? RGB(255, 0, 0) : RGB(0, 0, 255));
        EndPaint(hwnd, &ps);
        return 0;
      }
      if (msg == WM_ERASEBKGND) return 1;
      return DefWindowProc(hwnd, msg, wp, lp);
    }, WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100});
    uitest::Pump();
    HDC held = c.hold_dc ? GetDC(h) : nullptr;
    small_paint = true;
    ASSERT_TRUE(SetWindowPos(h, nullptr, 0, 0, 300, 150, SWP_NOZORDER | SWP_NOMOVE));
    if (c.validate_part) {
      const RECT part{0, 0, 50, 50};
      ValidateRect(h, nullptr);
      InvalidateRect(h, &part, false);
    }
    uitest::Pump();
    HDC dc = GetDC(h);
    auto pic = GetDCSurface(dc);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width(), 300);
    EXPECT_EQ(pic->Pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(pic->Pixel(150, 80) == 0xFF0000FFu, c.old_kept);
    ReleaseDC(h, dc);
    if (held) ReleaseDC(h, held);
    DestroyWindow(h);
    uitest::ForgetHandler(h);
  }
}

}  // namespace
