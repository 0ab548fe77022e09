// Scroll bars drawn beside a window's client area on a real X server and worked with xdotool: the thumb
// shows where the position puts it, and arrows, track and thumb send their requests to the window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"
#include "platform/ui/gdi.h"
#include "platform/ui/scroll_bar.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/x11/support/ui_thread.h"

namespace {

using namespace ui;

struct Request {
  UINT msg;
  int code, pos;
  bool operator==(const Request&) const = default;
};
std::mutex g_mu;
std::vector<Request> g_requests;

// Scrolls as an application does: lines of 10, pages of the page, the thumb where it is dragged.
LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_HSCROLL:
    case WM_VSCROLL: {
      const int bar = msg == WM_HSCROLL ? SB_HORZ : SB_VERT;
      {
        std::lock_guard<std::mutex> g(g_mu);
        g_requests.push_back({msg, LOWORD(wp), HIWORD(wp)});
      }
      SCROLLINFO si;
      si.fMask = SIF_ALL;
      GetScrollInfo(h, bar, &si);
      int pos = si.nPos;
      switch (LOWORD(wp)) {
        case SB_LINEUP: pos -= 10; break;
        case SB_LINEDOWN: pos += 10; break;
        case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
        case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: pos = HIWORD(wp); break;
        default: return 0;
      }
      SetScrollPos(h, bar, pos, true);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT c;
      GetClientRect(h, &c);
      FillRect(dc, c, RGB(0, 0, 0));
      EndPaint(h, &ps);
      return 0;
    }
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

class ScrollBarX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    ASSERT_TRUE(x_.ok());
    SetBackendFactory(X11Backend::Factory(x_.display()));
    ui_.Start(
        [&] {
          WNDCLASS wc;
          wc.lpszClassName = "ZvScrolled";
          wc.lpfnWndProc = Proc;
          RegisterClass(wc);
          // A 400 x 300 client area with both bars beside it.
          hwnd_ = CreateWindowEx(0, "ZvScrolled", "scrolled", WS_POPUP | WS_HSCROLL | WS_VSCROLL, 100, 100,
                                 400 + kBar, 300 + kBar, nullptr, nullptr, nullptr);
          SCROLLINFO v;
          v.fMask = SIF_ALL;
          v.nMax = 999, v.nPage = 300;
          SetScrollInfo(hwnd_, SB_VERT, v, false);
          SCROLLINFO hz;
          hz.fMask = SIF_ALL;
          hz.nMax = 1599, hz.nPage = 400;
          SetScrollInfo(hwnd_, SB_HORZ, hz, false);
          ShowWindow(hwnd_, SW_SHOW);
          return hwnd_;
        },
        [&] { DestroyWindow(hwnd_); });
  }
  void TearDown() override {
    ui_.Stop();
    SetBackendFactory(nullptr);
  }
  void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + x_.display(), "xdotool"});
    ASSERT_EQ(zvtest::RunCommand(args).exit_code, 0);
  }
  COLORREF Pixel(int sx, int sy) {
    auto img = zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-display", x_.display(), "-root", "-silent"}).out);
    if (!img) return 0xFFFFFFFF;
    const uint8_t* p = img->at(sx, sy);
    return RGB(p[2], p[1], p[0]);
  }
  bool Shows(int sx, int sy, COLORREF c) {
    for (int i = 0; i < 300; ++i) {
      if (Pixel(sx, sy) == c) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Waits until the window has answered `n` requests.
  std::vector<Request> Requests(size_t n) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard<std::mutex> g(g_mu);
        if (g_requests.size() >= n) return g_requests;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> g(g_mu);
    return g_requests;
  }
  ScrollBarLayout Layout(int bar) {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(hwnd_, bar, &si);
    return LayoutScrollBar(bar, si, 400, 300, true);
  }

  static constexpr int kBar = 17, kLeft = 100, kTop = 100;
  static constexpr COLORREF kThumb = RGB(192, 192, 192), kTrack = RGB(240, 240, 240);
  zvtest::XvfbServer x_;
  zvtest::UiThread ui_;
  HWND hwnd_ = nullptr;
};

TEST_F(ScrollBarX11Test, ThumbDrawnWhereThePositionPutsIt) {
  const ScrollBarLayout v = Layout(SB_VERT);
  // 266 pixels of track, a thumb of 300/1000 of it at the top.
  EXPECT_EQ(v.track_length, 266);
  EXPECT_EQ(v.thumb_length, 79);
  EXPECT_TRUE(Shows(kLeft + 408, kTop + 17 + 40, kThumb));
  EXPECT_EQ(Pixel(kLeft + 408, kTop + 17 + 79 + 5), kTrack);
  EXPECT_EQ(Pixel(kLeft + 200, kTop + 150), RGB(0, 0, 0));  // the client area is the window's own
  SetScrollPos(hwnd_, SB_VERT, 700, true);                   // the far end
  EXPECT_TRUE(Shows(kLeft + 408, kTop + 300 - 17 - 5, kThumb));
  EXPECT_EQ(Pixel(kLeft + 408, kTop + 17 + 40), kTrack);
}

TEST_F(ScrollBarX11Test, ArrowsTrackAndThumbSendTheirRequests) {
  const std::string bx = std::to_string(kLeft + 408);
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> moves;
    UINT msg;
    int first_code;
    int want_pos;
  };
  const Case cases[] = {
      {"down arrow", {{"mousemove", bx, std::to_string(kTop + 292), "click", "1"}}, WM_VSCROLL, SB_LINEDOWN, 10},
      {"track below the thumb", {{"mousemove", bx, std::to_string(kTop + 250), "click", "1"}}, WM_VSCROLL, SB_PAGEDOWN,
       310},
      {"up arrow", {{"mousemove", bx, std::to_string(kTop + 8), "click", "1"}}, WM_VSCROLL, SB_LINEUP, 300},
      {"right arrow", {{"mousemove", std::to_string(kLeft + 392), std::to_string(kTop + 308), "click", "1"}},
       WM_HSCROLL, SB_LINEDOWN, 10},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> g(g_mu);
      g_requests.clear();
    }
    for (const auto& m : c.moves) Xdo(m);
    const auto got = Requests(2);
    ASSERT_GE(got.size(), 2u) << c.name;
    EXPECT_EQ(got.front(), (Request{c.msg, c.first_code, 0})) << c.name;
    EXPECT_EQ(got.back(), (Request{c.msg, SB_ENDSCROLL, 0})) << c.name;
    EXPECT_EQ(GetScrollPos(hwnd_, c.msg == WM_HSCROLL ? SB_HORZ : SB_VERT), c.want_pos) << c.name;
  }

  // The thumb dragged 50 pixels down: tracking requests while it moves, its position where it is let go.
  {
    std::lock_guard<std::mutex> g(g_mu);
    g_requests.clear();
  }
  const ScrollBarLayout before = Layout(SB_VERT);
  const int grab_y = kTop + before.thumb.top + 10;
  Xdo({"mousemove", bx, std::to_string(grab_y), "mousedown", "1"});
  Xdo({"mousemove", bx, std::to_string(grab_y + 25)});
  Xdo({"mousemove", bx, std::to_string(grab_y + 50)});
  Xdo({"mouseup", "1"});
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  GetScrollInfo(hwnd_, SB_VERT, &si);
  const int want = ScrollPosForThumb(si, before, before.thumb.top - before.track_start + 50);
  const auto got = Requests(4);
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0].code, SB_THUMBTRACK);
  EXPECT_EQ(got[got.size() - 2], (Request{WM_VSCROLL, SB_THUMBPOSITION, want}));
  EXPECT_EQ(got.back(), (Request{WM_VSCROLL, SB_ENDSCROLL, 0}));
  EXPECT_EQ(GetScrollPos(hwnd_, SB_VERT), want);
  EXPECT_GT(want, 300 + 50 * 700 / 187 - 5);
}

}  // namespace
