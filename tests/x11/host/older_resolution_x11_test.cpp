// The older release changes and restores monitor modes itself, through RandR on a server whose modes
// can change (Xorg's dummy driver); xrandr tells what the server shows.
#include <gtest/gtest.h>

#include <string>

#include "base/ini.h"
#include "host/app/older_monitor_inventory.h"
#include "platform/display/x11_display.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"

namespace {

std::string Query(const std::string& display) {
  return zvtest::RunCommand({"xrandr", "-display", display, "--query"}).out;
}

// The first place of `width`x`height` in the output's mode list.
int ModeIndex(display::DisplaySystem& system, uint32_t width, uint32_t height) {
  display::DisplayTopology topology;
  if (!system.GetTopology(topology) || topology.monitors.empty()) return -1;
  for (const auto& m : topology.monitors.front().modes)
    if (m.width == width && m.height == height) return m.index;
  return -1;
}

TEST(OlderResolutionX11, ChangeByModeIndexAndRestoreWithTheLastConnection) {
  zvtest::XvfbServer server{zvtest::XvfbServer::DummyDriver{}};
  ASSERT_TRUE(server.ok());
  auto system = display::X11DisplaySystem::Open(server.display());
  ASSERT_TRUE(system);
  zvtest::TempDir dir;
  const std::string ini = dir.File("ZAVSettings.ini");
  host::OlderMonitorInventory inventory(system.get(), ini);
  inventory.UpdateAllMonitorsInfo();
  inventory.SaveDefaultResolutionInfo();
  inventory.SaveMonitorRefreshRates();
  const int default_mode = ModeIndex(*system, 1920, 1080);
  ASSERT_GE(default_mode, 0);
  EXPECT_EQ(base::ReadIniString(ini, "General Settings", "ActualResolution", "", 256),
            std::to_string(default_mode) + "*DUMMY0;");
  ASSERT_NE(Query(server.display()).find("current 1920 x 1080"), std::string::npos);

  // The viewer's 200: a listed mode by its index, the size from the list.
  const int mode_720 = ModeIndex(*system, 1280, 720);
  ASSERT_GE(mode_720, 0);
  inventory.ApplyResolutionChange(0, 0, mode_720, 1);
  EXPECT_FALSE(inventory.resolution_changing());
  EXPECT_NE(Query(server.display()).find("current 1280 x 720"), std::string::npos) << Query(server.display());

  // An index that is not listed and a monitor that does not exist change nothing.
  inventory.ApplyResolutionChange(0, 0, 100000, 1);
  inventory.ApplyResolutionChange(1024, 768, ModeIndex(*system, 1024, 768), 65535);
  EXPECT_NE(Query(server.display()).find("current 1280 x 720"), std::string::npos);

  // Another connection is still open: nothing is put back and the default modes stay stored.
  base::WriteIniString(ini, "multiple_conn", "count", "1");
  inventory.RestoreDefaultResolution();
  EXPECT_NE(Query(server.display()).find("current 1280 x 720"), std::string::npos);
  EXPECT_EQ(base::ReadIniString(ini, "General Settings", "ActualResolution", "", 256),
            std::to_string(default_mode) + "*DUMMY0;");

  base::WriteIniString(ini, "multiple_conn", "count", "0");
  inventory.RestoreDefaultResolution();
  EXPECT_NE(Query(server.display()).find("current 1920 x 1080"), std::string::npos) << Query(server.display());
  EXPECT_EQ(base::ReadIniString(ini, "General Settings", "ActualResolution", "unset", 256), "");
}

}  // namespace
