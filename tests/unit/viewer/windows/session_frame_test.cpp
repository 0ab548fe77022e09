#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/windows/session_frame_fixture.h"
#include "viewer/windows/session_windows.h"

namespace {

using namespace ui;
using Calls = std::vector<std::string>;

class SessionFrameTest : public zvtest::SessionFrameFixture {};

TEST_F(SessionFrameTest, TheFileTransferMessageSendsAChunkOnZeroAndHandsOnAReceivedMessageOtherwise) {
  const UINT packet = RegisterWindowMessage(viewer::kFileTransferPacketMessage);
  const int dummy_message = 0;
  const LPARAM lp = reinterpret_cast<LPARAM>(&dummy_message);
  const struct {
    const char* name;
    bool has_file_transfer;
    WPARAM wp;
    Calls expected;
  } cases[] = {
      {"low word 0: the next chunk", true, 0, {"SendFileChunk"}},
      {"only the low word counts", true, 0x10000, {"SendFileChunk"}},
      {"1: a received message", true, 1, {"OnFileTransferPacket"}},
      {"no file-transfer object: nothing", false, 0, {}},
      {"no file-transfer object, received: nothing", false, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.calls.clear();
    host_.has_file_transfer = c.has_file_transfer;
    const LRESULT r = SendMessage(frame_, packet, c.wp, lp);
    EXPECT_EQ(host_.calls, c.expected);
    if (c.has_file_transfer) {
      EXPECT_EQ(r, 0);
    }
  }
}

}  // namespace

namespace {

// The calls among `names`, in the order they came.
Calls Only(const Calls& calls, const std::vector<std::string>& prefixes) {
  Calls out;
  for (const std::string& c : calls)
    for (const std::string& p : prefixes)
      if (c.rfind(p, 0) == 0) {
        out.push_back(c);
        break;
      }
  return out;
}

TEST_F(SessionFrameTest, SizeStepsTellTheRenderPathAndMoveTheWindowsThatFollowTheFrame) {
  const HWND display = CreateWindowEx(0, viewer::kDisplayWindowClass, "display", WS_CHILD, 0, 0, 320, 200, frame_,
                                      nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  host_.state.display = display;
  host_.state.remote_width = 1920;
  host_.state.remote_height = 1080;
  const std::vector<std::string> watched{"SetViewState", "SetClientWindowSize", "ShowScrollBarsIfNeeded",
                                         "ShowAutoLoginWin", "UpdateRDPConnectDlg"};
  const struct {
    const char* name;
    WPARAM kind;
    bool original_view;
    Calls expected;
  } cases[] = {
      {"minimise", SIZE_MINIMIZED, false,
       {"SetClientWindowSize 320x200", "SetViewState 6", "ShowAutoLoginWin", "UpdateRDPConnectDlg"}},
      {"maximise", SIZE_MAXIMIZED, false, {"SetViewState 7", "ShowAutoLoginWin", "UpdateRDPConnectDlg"}},
      {"restore", SIZE_RESTORED, false, {"SetViewState 3", "ShowAutoLoginWin", "UpdateRDPConnectDlg"}},
      {"restore in the Original view", SIZE_RESTORED, true,
       {"SetViewState 3", "ShowScrollBarsIfNeeded", "ShowAutoLoginWin", "UpdateRDPConnectDlg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.calls.clear();
    host_.checked.clear();
    if (c.original_view) host_.checked.insert(viewer::kMenuOriginal);
    // The display keeps its size while the frame is minimised.
    if (c.kind == SIZE_MINIMIZED) SetWindowPos(display, nullptr, 0, 0, 320, 200, SWP_NOMOVE);
    SendMessage(frame_, WM_SIZE, c.kind, MAKELPARAM(800, 600));
    EXPECT_EQ(Only(host_.calls, watched), c.expected);
  }
  DestroyWindow(display);
}

TEST_F(SessionFrameTest, ARestoreOrMaximisePostsAMoveOfTheFrameWhichKeepsItsSize) {
  const HWND display = CreateWindowEx(0, viewer::kDisplayWindowClass, "display", WS_CHILD, 0, 0, 320, 200, frame_,
                                      nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  host_.state.display = display;
  const struct {
    const char* name;
    int os;
    WPARAM kind;
    bool move_posted;
    int width, height;  // the frame's size afterwards
  } cases[] = {
      {"Windows restore", 1, SIZE_RESTORED, true, 800, 600},
      {"Windows maximise", 1, SIZE_MAXIMIZED, true, 800, 600},
      {"Windows minimise", 1, SIZE_MINIMIZED, false, 800, 600},
      {"Android restore", 4, SIZE_RESTORED, true, 800, 600},
      {"Android maximise", 4, SIZE_MAXIMIZED, true, 800, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sized back as a Windows frame, which keeps any size.
    host_.SetHost(1, 7800);
    MoveWindow(frame_, 10, 20, 800, 600, false);
    MSG m;
    while (PeekMessage(&m, frame_, WM_MOVE, WM_MOVE, PM_REMOVE)) {
    }
    host_.SetHost(c.os, 7800);
    host_.state.remote_width = 540;
    host_.state.remote_height = 960;
    SendMessage(frame_, WM_SIZE, c.kind, MAKELPARAM(800, 600));
    bool posted = false;
    while (PeekMessage(&m, frame_, WM_MOVE, WM_MOVE, PM_REMOVE)) posted = posted || (m.wParam == 0 && m.lParam == 0);
    EXPECT_EQ(posted, c.move_posted);
    RECT r{};
    GetWindowRect(frame_, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.Width(), c.width);
    EXPECT_EQ(r.Height(), c.height);
  }
  DestroyWindow(display);
}

TEST_F(SessionFrameTest, AMoveSetsTheFullScreenButtonThenMovesTheWindowsOverTheFrameInOrder) {
  for (bool full_screen : {false, true}) {
    SCOPED_TRACE(full_screen);
    host_.calls.clear();
    host_.state.full_screen = full_screen;
    SendMessage(frame_, WM_MOVE, 0, MAKELPARAM(10, 10));
    const Calls expected{std::string("SetFullScreenButtonBeforeViewMenu ") + (full_screen ? "1" : "0"),
                         "ShowAutoLoginWin", "CenterNetworkReconnectPopup", "UpdateRDPConnectDlg"};
    EXPECT_EQ(Only(host_.calls, {"SetFullScreenButtonBeforeViewMenu", "ShowAutoLoginWin",
                                 "CenterNetworkReconnectPopup", "UpdateRDPConnectDlg"}),
              expected);
  }
}

TEST_F(SessionFrameTest, SizingWithTheAdministratorBannerOnTheHardwareRoadKeepsShowingIt) {
  const HWND display = CreateWindowEx(0, viewer::kDisplayWindowClass, "display", WS_CHILD, 0, 0, 320, 200, frame_,
                                      nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  host_.state.display = display;
  host_.state.remote_width = 1920;
  host_.state.remote_height = 1080;
  const struct {
    const char* name;
    int render_type;
    bool reconnect_as_admin;
    size_t lines;
  } cases[] = {
      {"hardware road, banner", 11, true, 1},
      {"hardware road, no banner", 11, false, 0},
      {"GDI road, banner", 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    host_.render_type = c.render_type;
    host_.reconnect_as_admin = c.reconnect_as_admin;
    RECT proposed{0, 0, 700, 500};
    EXPECT_EQ(SendMessage(frame_, WM_SIZING, 8, reinterpret_cast<LPARAM>(&proposed)), 0);
    EXPECT_EQ(log.Count("ZAV: Keep showing banner"), c.lines);
  }
  DestroyWindow(display);
}

}  // namespace

namespace {

TEST_F(SessionFrameTest, ScrollRequestsOfTheFrameMoveThePictureWithinItsBars) {
  const HWND display = CreateWindowEx(0, viewer::kDisplayWindowClass, "display", WS_CHILD | WS_HSCROLL | WS_VSCROLL,
                                      0, 0, 800, 600, frame_, nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  host_.state.display = display;
  const auto set_bar = [&](int bar, int range, int page, int pos) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = range;  // the bar's maximum is the picture's extent, as the session sets it
    si.nPage = static_cast<UINT>(page);
    si.nPos = pos;
    SetScrollInfo(display, bar, si, false);
  };
  const struct {
    const char* name;
    UINT msg;
    WPARAM wp;
    int range, page, pos;
    int expected;
  } cases[] = {
      {"line left at 0", WM_HSCROLL, 0, 3000, 1000, 0, 0},
      {"page right stops at the end", WM_HSCROLL, 3, 3000, 1000, 1990, 2000},
      {"line down", WM_VSCROLL, 1, 2000, 600, 10, 12},
      {"a page of 3 steps by 0", WM_VSCROLL, 3, 2000, 3, 10, 10},
      {"thumb track", WM_HSCROLL, MAKEWPARAM(5, 1234), 3000, 1000, 10, 1234},
      {"thumb at the current place", WM_HSCROLL, MAKEWPARAM(5, 10), 3000, 1000, 10, 10},
      {"end scroll", WM_VSCROLL, 8, 2000, 600, 10, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int bar = c.msg == WM_HSCROLL ? SB_HORZ : SB_VERT;
    set_bar(SB_HORZ, 3000, 1000, 0);
    set_bar(SB_VERT, 2000, 600, 0);
    set_bar(bar, c.range, c.page, c.pos);
    host_.state.scroll_x = c.msg == WM_HSCROLL ? c.pos : 0;
    host_.state.scroll_y = c.msg == WM_VSCROLL ? c.pos : 0;
    EXPECT_EQ(SendMessage(frame_, c.msg, c.wp, 0), 0);
    EXPECT_EQ(GetScrollPos(display, bar), c.expected);
    EXPECT_EQ(c.msg == WM_HSCROLL ? host_.state.scroll_x : host_.state.scroll_y, c.expected);
  }
  // ScrollDisplay clamps at both ends and answers whether anything moved.
  set_bar(SB_HORZ, 3000, 1000, 0);
  set_bar(SB_VERT, 2000, 600, 0);
  host_.state.scroll_x = host_.state.scroll_y = 0;
  EXPECT_FALSE(viewer::ScrollDisplay(host_, -5, -5));
  EXPECT_TRUE(viewer::ScrollDisplay(host_, 5000, 5000));
  EXPECT_EQ(host_.state.scroll_x, 2000);
  EXPECT_EQ(host_.state.scroll_y, 1400);
  EXPECT_EQ(GetScrollPos(display, SB_HORZ), 2000);
  EXPECT_EQ(GetScrollPos(display, SB_VERT), 1400);
  EXPECT_FALSE(viewer::ScrollDisplay(host_, 1, 1));
  DestroyWindow(display);
}

}  // namespace
