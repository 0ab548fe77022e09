#include "host/app/monitor_table.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/display/fake_display.h"

namespace {

using display::FakeDisplaySystem;

TEST(MonitorTable, CopiesInventoryAndEvensOddSizes) {
  FakeDisplaySystem fake;
  fake.SetMonitors({FakeDisplaySystem::MakeMonitor("A", "A", 0, 0, 1366, 768, {}),
                    FakeDisplaySystem::MakeMonitor("B", "B", 1366, 0, 1365, 767, {})});
  host::AdapterStore store(&fake);
  host::MonitorTable table;
  table.UpdateAllMonitorsInfo(store);
  EXPECT_EQ(table.GetAttachedMonitorCount(), 2);
  EXPECT_EQ(table.Entry(1).width, 1366);
  EXPECT_EQ(table.Entry(2).width, 1366);
  EXPECT_EQ(table.Entry(2).height, 768);
  EXPECT_STREQ(table.Entry(2).device_name, "B");
  EXPECT_EQ(table.Entry(0).width, 2732);  // the sum of the (evened) widths
  EXPECT_EQ(table.Entry(0).height, 768);
  EXPECT_EQ(table.GetMonitorSizeList().size(), 2u);
}

TEST(MonitorTable, AllMonitorsAreTheVirtualScreenWhateverTheLayout) {
  struct Case {
    const char* name;
    std::vector<std::array<int32_t, 4>> monitors;  // x, y, width, height
    int32_t width, height;
  } cases[] = {
      {"side by side", {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, 3200, 1080},
      {"stacked", {{0, 0, 1920, 1080}, {0, 1080, 1920, 1080}}, 1920, 2160},
      {"three parts of one screen", {{0, 0, 456, 768}, {456, 0, 456, 768}, {912, 0, 454, 768}}, 1366, 768},
      {"left of the primary", {{-1280, 0, 1280, 1024}, {0, 0, 1920, 1080}}, 3200, 1080},
  };
  for (const Case& c : cases) {
    FakeDisplaySystem fake;
    std::vector<display::MonitorDesc> monitors;
    for (size_t i = 0; i < c.monitors.size(); ++i) {
      const auto& m = c.monitors[i];
      const std::string name = "M" + std::to_string(i + 1);
      monitors.push_back(FakeDisplaySystem::MakeMonitor(name, name, m[0], m[1], static_cast<uint32_t>(m[2]),
                                                        static_cast<uint32_t>(m[3]), {}));
    }
    fake.SetMonitors(monitors);
    host::AdapterStore store(&fake);
    host::MonitorTable table;
    table.UpdateAllMonitorsInfo(store);
    EXPECT_EQ(table.Entry(0).width, c.width) << c.name;
    EXPECT_EQ(table.Entry(0).height, c.height) << c.name;
  }
}

TEST(MonitorTable, OneMonitorTurnsAllMonitorNumbersIntoIt) {
  FakeDisplaySystem fake;
  fake.SetMonitors({FakeDisplaySystem::MakeMonitor("A", "A", 0, 0, 1920, 1080, {})});
  host::AdapterStore store(&fake);
  host::MonitorTable table;
  table.UpdateAllMonitorsInfo(store);
  for (int32_t n : {0, 100}) {
    table.SetCurrentMonitor(n);
    EXPECT_EQ(table.GetCurrentMonitor(), 1);
  }
}

TEST(MonitorTable, NumbersOutsideTheTableAreRefused) {
  FakeDisplaySystem fake;
  fake.SetMonitors({FakeDisplaySystem::MakeMonitor("A", "A", 0, 0, 1920, 1080, {}),
                    FakeDisplaySystem::MakeMonitor("B", "B", 1920, 0, 1280, 1024, {})});
  host::AdapterStore store(&fake);
  host::MonitorTable table;
  table.UpdateAllMonitorsInfo(store);
  struct Case { int32_t number; bool ok; int32_t width; };
  for (const Case& c : {Case{0, true, 3200}, Case{1, true, 1920}, Case{2, true, 1280}, Case{100, true, 3200},
                        Case{3, false, 0}, Case{99, false, 0}, Case{101, false, 0}, Case{255, false, 0},
                        Case{-1, false, 0}, Case{INT32_MAX, false, 0}}) {
    host::MonitorInfo area;
    EXPECT_EQ(table.IsSelectable(c.number), c.ok) << c.number;
    EXPECT_EQ(table.CaptureArea(c.number, area), c.ok) << c.number;
    if (c.ok) {
      EXPECT_EQ(area.width, c.width) << c.number;
    }
  }
}

TEST(MonitorTable, EmptyInventoryGivesNoCaptureArea) {
  FakeDisplaySystem fake;
  host::AdapterStore store(&fake);
  host::MonitorTable table;
  table.UpdateAllMonitorsInfo(store);
  host::MonitorInfo area;
  EXPECT_FALSE(table.CaptureArea(0, area));  // a zero-sized desktop is never a capture size
  EXPECT_FALSE(table.CaptureArea(1, area));
}

}  // namespace
