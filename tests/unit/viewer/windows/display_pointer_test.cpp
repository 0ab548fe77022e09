// Pointers on the session's display window: in the multiple-window mode the window shows the first
// monitor of the host's all-monitor table, so once the host's coordinates are in use a click lands on
// that monitor's place in the host's whole picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "tests/unit/viewer/windows/fake_session_window_host.h"
#include "viewer/session/monitor_state.h"
#include "viewer/windows/session_windows.h"

namespace {

using namespace ui;

std::string PointerBytes(int mask, int x, int y) {
  char t[32];
  std::snprintf(t, sizeof t, "05 05 %02X %02X %02X %02X %02X", mask, x >> 8, x & 0xFF, y >> 8, y & 0xFF);
  return t;
}

TEST(DisplayPointerTest, TheAllMonitorTablesFirstMonitorMovesPointersOnlyInTheMultipleWindowMode) {
  ASSERT_TRUE(viewer::RegisterSessionWindowClasses());
  zvtest::FakeSessionWindowHost host;
  HWND frame = CreateWindowEx(0, viewer::kFrameWindowClass, "frame", WS_OVERLAPPEDWINDOW, 0, 0, 800, 900, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  // The display window shows monitor 1 (672 x 768) one to one.
  HWND display = CreateWindowEx(0, viewer::kDisplayWindowClass, "ZAV Viewer", WS_CHILD | WS_VISIBLE, 0, 0, 672, 768,
                                frame, nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  auto* as_host = static_cast<viewer::ISessionWindowHost*>(&host);
  SetWindowLongPtr(frame, GWLP_USERDATA, reinterpret_cast<intptr_t>(as_host));
  SetWindowLongPtr(display, GWLP_USERDATA, reinterpret_cast<intptr_t>(as_host));
  host.state.frame = frame;
  host.state.display = display;
  host.state.view_state = 4;
  host.state.remote_width = 672;
  host.state.remote_height = 768;
  host.sender().SetRemoteMachineRect(1360, 1068);  // the host's whole picture, where positions are clamped

  struct Case {
    const char* name;
    bool multiple_windows, coordinate_mode;
    const char* table;  // message 20's text for two monitors; empty: none parsed
    int correction_x, correction_y;
    int want_x, want_y;  // where a click at (100, 50) lands on the host
  } cases[] = {
      {"one monitor in the window", false, true, "688*0*672*768||0*0*688*768||RIGHT||LEFT||", 0, 0, 100, 50},
      {"multiple windows before the host's coordinates", true, false, "688*0*672*768||0*0*688*768||RIGHT||LEFT||", 0, 0,
       100, 50},
      {"multiple windows, first monitor on the right", true, true, "688*0*672*768||0*0*688*768||RIGHT||LEFT||", 0, 0,
       788, 50},
      {"multiple windows, first monitor lower down", true, true, "0*300*672*768||672*0*688*768||LOW||HIGH||", 0, 0, 100,
       350},
      {"the window's origin correction is added", true, true, "688*0*672*768||0*0*688*768||RIGHT||LEFT||", 12, 7, 800,
       57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    viewer::MonitorState& m = host.link.handler.monitors();
    const auto table = viewer::ParseMonitorCoordinates(c.table, 2);
    ASSERT_TRUE(table);
    m.SetCoordinates(*table);
    m.all_monitor_coordinates = c.coordinate_mode;
    host.multiple_window_mode = c.multiple_windows;
    host.state.origin_x = c.correction_x;
    host.state.origin_y = c.correction_y;
    const size_t before = host.link.Messages().size();
    SendMessage(display, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 50));
    SendMessage(display, WM_LBUTTONUP, 0, MAKELPARAM(100, 50));
    const auto sent = host.link.Messages();
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent[before], PointerBytes(1, c.want_x, c.want_y));
    EXPECT_EQ(sent[before + 1], PointerBytes(0, c.want_x, c.want_y));
  }
  DestroyWindow(frame);
}

// A pen over the display is placed as the mouse would be, clamped to the host's picture the same way,
// and sends no pointer record of its own.
TEST(DisplayPointerTest, APenIsPlacedAndClampedAsTheMouseWithoutARecord) {
  ASSERT_TRUE(viewer::RegisterSessionWindowClasses());
  zvtest::FakeSessionWindowHost host;
  HWND frame = CreateWindowEx(0, viewer::kFrameWindowClass, "frame", WS_OVERLAPPEDWINDOW, 0, 0, 800, 900, nullptr,
                              nullptr, nullptr);
  HWND display = CreateWindowEx(0, viewer::kDisplayWindowClass, "ZAV Viewer", WS_CHILD | WS_VISIBLE, 0, 0, 672, 768,
                                frame, nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  auto* as_host = static_cast<viewer::ISessionWindowHost*>(&host);
  SetWindowLongPtr(frame, GWLP_USERDATA, reinterpret_cast<intptr_t>(as_host));
  SetWindowLongPtr(display, GWLP_USERDATA, reinterpret_cast<intptr_t>(as_host));
  host.state.frame = frame;
  host.state.display = display;
  host.state.view_state = 4;
  host.state.remote_width = 672;
  host.state.remote_height = 768;
  host.sender().SetRemoteMachineRect(300, 700);
  struct Case {
    int x, y;  // on the display, shown one to one
  } cases[] = {{100, 50}, {500, 100}, {200, 760}};
  std::vector<std::string> placed;
  host.on_pen_input = [&](const std::function<bool(int, int, int*, int*)>& to_host) {
    for (const Case& c : cases) {
      int x = -1, y = -1;
      if (to_host(c.x, c.y, &x, &y)) placed.push_back(std::to_string(x) + "," + std::to_string(y));
    }
  };
  viewer::InputEventSender::ResetClampJitter();
  const size_t before = host.link.Messages().size();
  SendMessage(display, viewer::kMsgPenInput, 0, 0);
  // The clamp walks back one step per placement, as it does for the mouse.
  EXPECT_EQ(placed, (std::vector<std::string>{"100,50", "299,100", "200,698"}));
  EXPECT_EQ(host.link.Messages().size(), before);
  DestroyWindow(frame);
}

TEST(SessionPointerOriginTest, Table) {
  const auto two = viewer::ParseMonitorCoordinates("-1366*0*1366*768||0*0*1920*1080||LEFT||MAIN||", 2);
  ASSERT_TRUE(two);
  struct Case {
    const char* name;
    bool multiple_windows, coordinate_mode;
    viewer::MonitorCoordinates table;
    int correction_x, correction_y;
    viewer::SessionPointerOffset want;
  } cases[] = {
      {"neither", false, false, *two, 5, 5, {0, 0}},
      {"coordinates without the multiple-window mode", false, true, *two, 5, 5, {0, 0}},
      {"the mode without coordinates", true, false, *two, 5, 5, {0, 0}},
      {"both: first entry plus correction", true, true, *two, 1376, 2, {10, 2}},
      {"both, no entry: the correction alone", true, true, {}, 3, 4, {3, 4}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(viewer::SessionPointerOrigin(c.multiple_windows, c.coordinate_mode, c.table, c.correction_x,
                                           c.correction_y),
              c.want)
        << c.name;
}

// The frame and display windows of one session over the fake host (frame 800 x 900, display 672 x 768).
struct SessionWindows {
  explicit SessionWindows(zvtest::FakeSessionWindowHost& host) {
    EXPECT_TRUE(viewer::RegisterSessionWindowClasses());
    frame = CreateWindowEx(0, viewer::kFrameWindowClass, "frame", WS_OVERLAPPEDWINDOW, 0, 0, 800, 900, nullptr, nullptr,
                           nullptr);
    display = CreateWindowEx(0, viewer::kDisplayWindowClass, "ZAV Viewer", WS_CHILD | WS_VISIBLE, 0, 0, 672, 768, frame,
                             nullptr, nullptr);
    auto* as_host = static_cast<viewer::ISessionWindowHost*>(&host);
    SetWindowLongPtr(frame, GWLP_USERDATA, reinterpret_cast<intptr_t>(as_host));
    SetWindowLongPtr(display, GWLP_USERDATA, reinterpret_cast<intptr_t>(as_host));
    host.state.frame = frame;
    host.state.display = display;
  }
  ~SessionWindows() { DestroyWindow(frame); }
  HWND frame = nullptr, display = nullptr;
};

// A monitor's view window stand-in: what the session's display sends it.
std::vector<std::string>* g_view_log = nullptr;
LRESULT RecordingViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if ((msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP) && g_view_log)
    g_view_log->push_back(std::string(msg == WM_MOUSEMOVE ? "move " : "up ") + std::to_string(GET_X_LPARAM(lp)) + "," +
                          std::to_string(GET_Y_LPARAM(lp)) + " " + std::to_string(LOWORD(wp)));
  return DefWindowProc(h, msg, wp, lp);
}

TEST(DisplayWindowTest, AHeldLeftButtonCarriedOutGoesToTheMonitorWindows) {
  zvtest::FakeSessionWindowHost host;
  SessionWindows w(host);
  ASSERT_NE(w.display, nullptr);
  WNDCLASS wc;
  wc.lpszClassName = "RecordingMonitorView";
  wc.lpfnWndProc = RecordingViewProc;
  RegisterClass(wc);
  // A monitor window to the right of the session frame.
  HWND view = CreateWindowEx(0, "RecordingMonitorView", "view", WS_POPUP | WS_VISIBLE, 1000, 0, 640, 480, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  std::vector<std::string> log;
  g_view_log = &log;
  host.monitor_views = {view};
  host.multiple_window_mode = true;
  host.state.view_state = 4;
  host.state.remote_width = 672;
  host.state.remote_height = 768;

  SendMessage(w.display, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 50));
  SetCursorPos(1100, 40);
  const size_t sent_before = host.link.Messages().size();
  // Out of the frame's client area (x 1100 in display coordinates lies past its 800 pixels).
  SendMessage(w.display, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1100, 40));
  const RECT client_of_frame = [&] {
    RECT c;
    GetClientRect(w.frame, &c);
    return c;
  }();
  POINT display_origin{0, 0};
  ClientToScreen(w.display, &display_origin);
  const int release_x = 1100, release_y = 40;
  SendMessage(w.display, WM_LBUTTONUP, 0, MAKELPARAM(release_x, release_y));
  const std::string want_move = "move 100," + std::to_string(40) + " 1";
  const std::string want_up = "up " + std::to_string(display_origin.x + release_x - 1000) + "," +
                              std::to_string(display_origin.y + release_y) + " 0";
  EXPECT_EQ(log, (std::vector<std::string>{want_move, want_up})) << client_of_frame.right;
  // Nothing of it went to the host from the session window.
  EXPECT_EQ(host.link.Messages().size(), sent_before);

  // Inside the frame a held move is the session's own, and outside the mode nothing is forwarded.
  log.clear();
  SendMessage(w.display, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 50));
  SendMessage(w.display, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(120, 60));
  host.multiple_window_mode = false;
  SendMessage(w.display, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1100, 40));
  EXPECT_TRUE(log.empty());
  g_view_log = nullptr;
  DestroyWindow(view);
}

// A host too old for the drop target hears that its drag left the picture when the held button
// reaches the display's left or right edge (5% of its width): Escape goes to the host, then the files
// are fetched, once per drag.
TEST(DisplayWindowTest, AnOldHostsDragStartsAtTheDisplaysEdge) {
  struct Case {
    const char* name;
    int32_t os, build, kind, major, minor;
    const char* route;
    int x;
    bool escape, fetch;
  } cases[] = {
      {"Windows 7 host at the left edge", 1, 7600, 1, 6, 1, "TCP CONNECTION", 10, true, true},
      {"Windows 7 host at the right edge", 1, 7600, 1, 6, 1, "TCP CONNECTION", 660, true, true},
      {"Windows 7 host inside the edges", 1, 7600, 1, 6, 1, "TCP CONNECTION", 300, false, false},
      {"Windows host above 7612 uses the drop target", 1, 7613, 1, 10, 0, "TCP CONNECTION", 10, false, false},
      {"Windows Vista host", 1, 7600, 1, 6, 0, "TCP CONNECTION", 10, false, false},
      {"Mac host on the relay", 2, 700, 2, 0, 0, "TCP CONNECTION", 10, true, true},
      {"Mac host on the LAN", 2, 700, 2, 0, 0, "LAN CONNECTION", 10, true, false},
      {"Android host", 4, 100, 4, 10, 0, "TCP CONNECTION", 10, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::FakeSessionWindowHost host;
    SessionWindows w(host);
    ASSERT_NE(w.display, nullptr);
    host.SetHost(c.os, c.build);
    host.state.host_kind = c.kind;
    host.state.host_win_major = c.major;
    host.state.host_win_minor = c.minor;
    host.connection_type = c.route;
    host.state.view_state = 4;
    host.state.remote_width = 672;
    host.state.remote_height = 768;
    SendMessage(w.display, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 50));
    host.state.host_drag_armed = true;  // the host announced its drag
    const size_t before = host.link.Messages().size();
    SendMessage(w.display, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(c.x, 60));
    SendMessage(w.display, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(c.x, 61));
    const auto sent = host.link.Messages();
    size_t keys = 0;
    for (size_t i = before; i < sent.size(); ++i) keys += sent[i].rfind("04 ", 0) == 0;
    EXPECT_EQ(keys, c.escape ? 2u : 0u);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "StartDragDropThread"), c.fetch ? 1 : 0);
    EXPECT_EQ(host.state.host_drag_armed.load(), !c.escape);
    SendMessage(w.display, WM_LBUTTONUP, 0, MAKELPARAM(c.x, 61));
  }
}

TEST(DisplayWindowTest, AdministratorNoticesArePaintedOverThePicture) {
  struct Case {
    bool reconnect_as_admin;
    POINT top_point, band_point;
    COLORREF top, band;
  } cases[] = {
      // Waiting for consent: a blue band over the bottom 90 pixels, the picture above it.
      {false, {5, 5}, {5, 768 - 45}, RGB(0, 0, 0), RGB(0, 113, 188)},
      // Reconnecting as administrator: the whole picture is covered.
      {true, {5, 5}, {5, 768 - 45}, RGB(245, 246, 250), RGB(245, 246, 250)},
  };
  for (const Case& c : cases) {
    zvtest::FakeSessionWindowHost host;
    SessionWindows w(host);
    host.state.connecting_overlay_shown = false;
    host.state.admin_popup_shown = true;
    host.reconnect_as_admin = c.reconnect_as_admin;
    HDC dc = GetDC(w.display);
    auto picture = GetDCSurface(dc);
    ASSERT_TRUE(picture);
    FillRect(dc, RECT{0, 0, 672, 768}, RGB(0, 0, 0));
    ReleaseDC(w.display, dc);
    InvalidateRect(w.display, nullptr, false);
    UpdateWindow(w.display);
    auto argb = [](COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); };
    EXPECT_EQ(picture->Pixel(c.top_point.x, c.top_point.y), argb(c.top)) << c.reconnect_as_admin;
    EXPECT_EQ(picture->Pixel(c.band_point.x, c.band_point.y), argb(c.band)) << c.reconnect_as_admin;
    EXPECT_EQ(picture->Pixel(5, 768 - 95), argb(c.reconnect_as_admin ? c.top : RGB(0, 0, 0))) << "above the band";
  }
}

TEST(DisplayWindowTest, ConnectingBannerTakesTheLanguageTextWithTheHostsName) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"Verbinde mit %s", "Verbinde mit Office PC"},
      {"", "Connecting to Office PC"},
      {"100%% to %s", "100% to Office PC"},
      {"%s and %s", "Connecting to Office PC"},  // two places: not the language's form
      {"Connecting %d", "Connecting to Office PC"},
  };
  for (const auto& c : cases) EXPECT_EQ(viewer::FormatConnectingBanner(c.text, "Office PC"), c.want) << c.text;
  const std::string long_name(700, 'x');
  EXPECT_EQ(viewer::FormatConnectingBanner("", long_name).size(), viewer::kConnectingBannerMax);
}

// While the connecting animation shows, the host asking its user to allow the connection is told under
// the banner; it goes with the animation, and a wait the animation does not show (a reconnection) says
// nothing.
TEST(DisplayWindowTest, TheConnectingAnimationSaysWhenTheHostsUserIsAsked) {
  struct Case {
    const char* name;
    bool overlay, asked, first_frame;
    bool want_line;
  } cases[] = {
      {"connecting, not asked", true, false, false, false},
      {"connecting, the host's user asked", true, true, false, true},
      {"reconnecting, the host's user asked", false, true, false, false},
      {"asked, then the first picture", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::FakeSessionWindowHost host;
    SessionWindows w(host);
    host.state.connecting_overlay_shown = c.overlay;
    if (c.asked) SendMessage(w.display, viewer::kMsgWaitingForHostUser, 0, 0);
    if (c.first_frame) SendMessage(w.display, viewer::kMsgSessionFirstFrame, 0, 0);
    EXPECT_EQ(host.state.connecting_status_set, c.want_line);
    if (!c.overlay || c.first_frame) continue;
    HDC dc = GetDC(w.display);
    auto picture = GetDCSurface(dc);
    ASSERT_TRUE(picture);
    ReleaseDC(w.display, dc);
    InvalidateRect(w.display, nullptr, false);
    UpdateWindow(w.display);
    int ink = 0;
    for (int y = 135; y < 195; ++y)
      for (int x = 0; x < 672; ++x) ink += (picture->Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_EQ(ink > 100, c.want_line) << ink;
    if (c.want_line) {
      EXPECT_EQ(host.state.connecting_status_text, viewer::kWaitingForHostUserDefault);
    }
  }
}

// The first ten placements of the toolbar after the picture are ten made: paints while the toolbar
// cannot be placed yet do not use them up, and the eleventh paint after they are made places nothing.
TEST(DisplayWindowTest, OnlyPlacementsMadeCountTowardsTheFirstTen) {
  zvtest::FakeSessionWindowHost host;
  SessionWindows w(host);
  host.state.connected = true;
  SendMessage(w.display, viewer::kMsgSessionFirstFrame, 0, 0);
  const auto paint = [&](int times) {
    for (int i = 0; i < times; ++i) {
      InvalidateRect(w.display, nullptr, false);
      UpdateWindow(w.display);
    }
  };
  const auto placements = [&] {
    const std::vector<std::string> seq = host.Sequence();
    return std::count(seq.begin(), seq.end(), std::string("RefreshToolBar"));
  };
  host.toolbar_placeable = false;
  paint(12);
  const auto tried = placements();
  EXPECT_GE(tried, 12);
  host.toolbar_placeable = true;
  paint(12);
  EXPECT_EQ(placements() - tried, 10);
  EXPECT_EQ(host.state.toolbar_placements, 10);
}

}  // namespace
