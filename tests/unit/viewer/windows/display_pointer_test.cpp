// Pointers on the session's display window: in the multiple-window mode the window shows the first
// monitor of the host's all-monitor table, so once the host's coordinates are in use a click lands on
// that monitor's place in the host's whole picture.
#include <gtest/gtest.h>

#include <cstdio>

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

}  // namespace
