#include "viewer/windows/monitor_window_rules.h"

#include <gtest/gtest.h>

#include "tests/unit/host/input/log_capture.h"
#include "platform/ui/ui.h"
#include "viewer/windows/display_placement.h"
#include "viewer/windows/window_info.h"

namespace viewer {
namespace {

TEST(MonitorWindowRules, ScaleToFitWindow) {
  struct Case {
    const char* name;
    int rw, rh, w, h;
    Scale want;
  } cases[] = {
      {"small monitor: the longer side 800 px", 640, 480, 1880, 990, {1250, 1000}},
      {"500 x 900 on an area 800 high: the height's ratio", 500, 900, 1880, 800, {888, 1000}},
      {"500 x 900 that fits: one side not under 800, 1:1", 500, 900, 1880, 990, {1, 1}},
      {"tall small monitor: the height is the longer side", 450, 700, 1880, 990, {1142, 1000}},
      {"fits, one side not under 800: 1:1", 800, 600, 1880, 990, {1, 1}},
      {"exactly the available area: 1:1", 1880, 990, 1880, 990, {1, 1}},
      {"too wide: the width's ratio", 3840, 1080, 1880, 990, {489, 1000}},
      {"too tall: the height's ratio", 1920, 1200, 1880, 990, {825, 1000}},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleToFitWindow(c.rw, c.rh, c.w, c.h), c.want) << c.name;
}

TEST(MonitorWindowRules, AvailableAreaKeepsRoomForFrameAndToolbarStrip) {
  EXPECT_EQ(AvailableWidth(1920, 4), 1920 - 8 - 20);
  EXPECT_EQ(AvailableHeight(1080, 23, 4, 19, false), 1080 - 23 - 8 - 28 - 19);
  EXPECT_EQ(AvailableHeight(1080, 23, 4, 19, true), 1080 - 23 - 8 - 8 - 19);
}

TEST(MonitorWindowRules, FitPictureInClient) {
  struct Case {
    const char* name;
    int cw, ch, rw, rh;
    ViewRect want;
  } cases[] = {
      {"wide client: side bars", 1200, 500, 1920, 1080, {156, 0, 888, 500}},
      {"bars under 8 % of the picture: fills", 1000, 500, 1920, 1080, {0, 0, 1000, 500}},
      {"tall client: bars above and below", 800, 800, 1920, 1080, {0, 175, 800, 450}},
      {"same aspect: fills", 960, 540, 1920, 1080, {0, 0, 960, 540}},
      // The 8 % edge, side bars and bands: 71 < 0.08 x 888 fills, 72 does not; 35 < 0.08 x 450, 37 does not.
      {"side bars of 71 fill", 1030, 500, 1920, 1080, {0, 0, 1030, 500}},
      {"side bars of 72 stay", 1032, 500, 1920, 1080, {72, 0, 888, 500}},
      {"bands of 35 fill", 800, 520, 1920, 1080, {0, 0, 800, 520}},
      {"bands of 37 stay", 800, 524, 1920, 1080, {0, 37, 800, 450}},
  };
  for (const Case& c : cases) EXPECT_EQ(FitPictureInClient(c.cw, c.ch, c.rw, c.rh), c.want) << c.name;
}

TEST(MonitorWindowRules, VirtualScreenOffsetsAndPointerOrigins) {
  const std::vector<MonitorArea> left_of_primary = {{-1920, 0, 1920, 1080, "A"}, {0, 0, 1920, 1080, "B"}};
  const ui::POINT o = VirtualScreenOffsets(left_of_primary);
  EXPECT_EQ(o.x, 1920);
  EXPECT_EQ(o.y, 0);
  EXPECT_EQ(PointerOrigin(left_of_primary[0], o).x, 0);
  EXPECT_EQ(PointerOrigin(left_of_primary[1], o).x, 1920);
  EXPECT_EQ(PointerOrigin(left_of_primary[1], o).y, 0);

  struct Case {
    const char* name;
    std::vector<MonitorArea> monitors;
    int x, y;
  } cases[] = {
      {"left and above", {{-1920, 0, 1920, 1080, ""}, {0, 0, 1920, 1080, ""}, {1920, -200, 1280, 1024, ""}}, 1920, 200},
      {"all at non-negative places", {{0, 0, 1366, 768, ""}, {1366, 0, 1024, 768, ""}}, 0, 0},
      {"only the first five count",
       {{0, 0, 10, 10, ""}, {10, 0, 10, 10, ""}, {20, 0, 10, 10, ""}, {30, 0, 10, 10, ""}, {40, 0, 10, 10, ""},
        {-500, -500, 10, 10, ""}, {-900, 0, 10, 10, ""}},
       0, 0},
      {"none", {}, 0, 0},
  };
  for (const Case& c : cases) {
    const ui::POINT p = VirtualScreenOffsets(c.monitors);
    EXPECT_EQ(p.x, c.x) << c.name;
    EXPECT_EQ(p.y, c.y) << c.name;
  }
  // Monitor 3 of the first table: its origin is its own place moved by the offsets.
  const MonitorArea third{1920, -200, 1280, 1024, ""};
  EXPECT_EQ(PointerOrigin(third, {1920, 200}).x, 3840);
  EXPECT_EQ(PointerOrigin(third, {1920, 200}).y, 0);
}

TEST(MonitorWindowRules, PlacementKeysAndTitle) {
  const MonitorKeys k = MonitorPlacementKeys("DP-2", 3);
  EXPECT_EQ(k.left, "DP-2-Left-3");
  EXPECT_EQ(k.right, "DP-2-Right-3");
  EXPECT_EQ(k.top, "DP-2-Top-3");
  EXPECT_EQ(k.bottom, "DP-2-Bottom-3");
  EXPECT_EQ(k.maximized, "DP-2-isMaximized-3");
  EXPECT_EQ(MonitorWindowTitle("Office PC", 2, "HDMI-1"), "Office PC - Monitor 2 - HDMI-1");
}

TEST(MonitorWindowRules, MaximisedRestoreRect) {
  struct Case {
    ui::RECT saved;
    ViewRect want;
  } cases[] = {
      {{100, 100, 1100, 800}, {200, 170, 800, 560}},
      {{0, 0, 1000, 500}, {100, 50, 800, 400}},
      {{-1915, 5, -5, 1035}, {-1724, 108, 1528, 824}},
  };
  for (const Case& c : cases) EXPECT_EQ(MaximisedRestoreRect(c.saved), c.want) << c.saved.left;
}

TEST(MonitorWindowRules, LocalScreenTest) {
  const std::vector<ui::RECT> local = {{0, 0, 1920, 1080}};
  struct Case {
    ui::POINT p;
    bool want;
  } cases[] = {
      {{100, 100}, true},      {{-57, -16}, true},     {{-58, 0}, false},  {{0, -17}, false},
      {{1631, 100}, true},     {{1632, 100}, false},   {{100, 809}, true}, {{100, 810}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPointOnLocalMonitor(c.p, local), c.want) << c.p.x << "," << c.p.y;
  EXPECT_FALSE(IsPointOnLocalMonitor({100, 100}, {}));
}

TEST(MonitorWindowRules, WindowInfoRecordPutsLeftLast) {
  EXPECT_EQ(FormatWindowInfoRecord("Virtual-1", ui::RECT{10, 20, 810, 620}, 1), "Virtual-1|20|810|620|10|1");
  EXPECT_EQ(FormatWindowInfoRecord("DP-1", ui::RECT{-1920, 0, 0, 1080}, 3), "DP-1|0|0|1080|-1920|3");
}

TEST(MonitorWindowRules, MonitorNamesAreSanitised) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"HDMI-1", "HDMI-1"},
      {"a=b;c[d]e", "a_b_c_d_e"},
      {std::string("tab\there\nnl"), "tab_here_nl"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"bad\xff\xfe", "bad__"},
      {"cut\xc3", "cut_"},
      {"\xed\xa0\x80", "___"},  // a surrogate is not UTF-8
      {std::string(300, 'x'), std::string(256, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(SanitiseMonitorName(c.in), c.want) << c.in;
}

TEST(MonitorWindowRules, FramesGoOutOnlyWhenTheWindowCountMatches) {
  struct Case {
    size_t windows;
    int host;
    bool want;
  } cases[] = {{2, 3, true}, {1, 3, false}, {3, 3, false}, {0, 1, true}, {4, 5, true}};
  for (const Case& c : cases) EXPECT_EQ(MonitorCountMatches(c.windows, c.host), c.want) << c.windows << "/" << c.host;
}

TEST(MonitorWindowRules, MonitorInsidePicture) {
  EXPECT_TRUE(MonitorInsidePicture({1366, 0, 1024, 768, ""}, 0, 0, 2390, 768));
  EXPECT_FALSE(MonitorInsidePicture({1366, 0, 1024, 768, ""}, 0, 0, 2389, 768));
  EXPECT_TRUE(MonitorInsidePicture({-1920, 0, 1920, 1080, ""}, -1920, 0, 3840, 1080));
  EXPECT_FALSE(MonitorInsidePicture({0, 0, 20000, 10, ""}, 0, 0, 40000, 10));
}

TEST(MonitorWindowRules, WindowsWithoutARememberedPlaceGoSideBySide) {
  const ui::RECT work{0, 0, 1920, 1050};
  struct Case {
    const char* name;
    ui::RECT first;
    bool first_free;
    std::vector<ui::POINT> sizes;
    std::vector<ui::POINT> want;
  };
  const Case cases[] = {
      // Two windows centred one over the other become one centred row.
      {"RowCentred", {610, 100, 1310, 900}, true, {{700, 800}}, {{260, 100}, {960, 100}}},
      {"ThreeInARow", {0, 50, 600, 700}, true, {{600, 650}, {600, 650}}, {{60, 50}, {660, 50}, {1260, 50}}},
      // A session frame at its remembered place stays; the next window goes to its right.
      {"BesideARememberedFrame", {100, 100, 800, 900}, false, {{700, 800}}, {{100, 100}, {800, 100}}},
      // No room on the right of a remembered frame: on its other side, where there is room.
      {"OnTheOtherSideWhenTheRightIsFull", {1000, 100, 1700, 900}, false, {{700, 800}}, {{1000, 100}, {0, 100}}},
      // A row that cannot fit is spread over the work area, end to end: each window overlaps the next
      // only as far as the width makes it, not all but a corner.
      {"SpreadWhenTooWideForARow", {0, 0, 1200, 800}, true, {{1200, 800}}, {{0, 0}, {720, 0}}},
      {"ThreeSpreadWhenTooWide", {300, 40, 1300, 800}, true, {{1000, 760}, {1000, 760}}, {{0, 40}, {460, 40}, {920, 40}}},
      // Beside a remembered frame with room on neither side: the farther edge of the work area.
      {"AtTheFartherEdgeBesideAWideFrame", {100, 0, 1500, 800}, false, {{900, 800}}, {{100, 0}, {1020, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ui::POINT> got = ArrangeMonitorWindows(c.first, c.first_free, c.sizes, work);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, c.want[i].x) << i;
      EXPECT_EQ(got[i].y, c.want[i].y) << i;
    }
  }
}

}  // namespace
}  // namespace viewer

namespace viewer {
namespace {

TEST(WindowInfoRecord, CapturedFromTheWindowsRestoredPlaceAndItsMonitor) {
  WINDOWINFO info;
  {
    zvtest::LogCapture logs;
    EXPECT_FALSE(info.CaptureWindowInfo());  // not filled yet
    EXPECT_EQ(logs.Count("WINDOWINFO : Invalid window handle."), 1u);
  }
  ui::WNDCLASS wc;
  wc.lpszClassName = "ZvWindowInfoTest";
  wc.lpfnWndProc = &ui::DefWindowProc;
  ui::RegisterClass(wc);
  ui::HWND w = ui::CreateWindowEx(0, wc.lpszClassName, "w", ui::WS_OVERLAPPEDWINDOW, 10, 20, 800, 600, nullptr,
                                  nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  info.InitWindowInfo(w, "/tmp/ZAVSettings.ini", "host");
  ui::ShowWindow(w, ui::SW_SHOWNORMAL);
  ASSERT_TRUE(info.CaptureWindowInfo());
  EXPECT_EQ(info.last_record(), "HEADLESS-1|20|810|620|10|1");
  // Maximised: the restored rectangle, with the maximised state.
  ui::ShowWindow(w, ui::SW_MAXIMIZE);
  ASSERT_TRUE(info.CaptureWindowInfo());
  EXPECT_EQ(info.last_record(), "HEADLESS-1|20|810|620|10|3");
  ui::ShowWindow(w, ui::SW_RESTORE);
  {
    zvtest::LogCapture logs;
    for (const ui::RECT& r : {ui::RECT{10, 20, 10, 620}, ui::RECT{10, 20, 810, 20}}) {
      ui::MoveWindow(w, r.left, r.top, r.Width(), r.Height(), false);
      EXPECT_FALSE(info.CaptureWindowInfo());  // no width, then no height
    }
    EXPECT_EQ(logs.Count("WINDOWINFO : Invalid window rect detected."), 2u) << logs.Text();
  }
  ui::DestroyWindow(w);
}

}  // namespace
}  // namespace viewer
