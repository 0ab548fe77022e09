#include "host/app/older_monitor_inventory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ini.h"
#include "platform/display/fake_display.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

using display::FakeDisplaySystem;
using display::MonitorDesc;

MonitorDesc Monitor(const std::string& name, const std::string& friendly, int x, int y, uint32_t w, uint32_t h,
                    const std::vector<std::pair<uint32_t, uint32_t>>& modes, bool primary = false) {
  MonitorDesc m = FakeDisplaySystem::MakeMonitor(name, friendly, x, y, w, h, modes);
  m.primary = primary;
  return m;
}

struct Fixture {
  explicit Fixture(std::vector<MonitorDesc> monitors) : inventory(&system, dir.File("ZAVSettings.ini")) {
    system.SetMonitors(std::move(monitors));
  }
  std::string Ini(const std::string& section, const std::string& key) {
    return base::ReadIniString(dir.File("ZAVSettings.ini"), section, key, "", 4096);
  }
  zvtest::TempDir dir;
  FakeDisplaySystem system;
  host::OlderMonitorInventory inventory;
};

std::string Str(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(OlderMonitorInventory, TablesAndDefaultModes) {
  struct Case {
    const char* name;
    std::vector<MonitorDesc> monitors;
    std::vector<std::array<int, 4>> entries;  // x, y, width, height for entries 0, 1, 2 ...
    std::string actual_resolution;
  };
  const std::vector<Case> cases = {
      {"1366 stays",
       {Monitor("HDMI-1", "A", 0, 0, 1366, 768, {{1920, 1080}, {1366, 768}, {1366, 768}}, true)},
       {{0, 0, 1366, 768}, {0, 0, 1366, 768}},
       "1*HDMI-1;"},
      {"1365 becomes 1366 and has no default mode",
       {Monitor("HDMI-1", "A", 0, 0, 1365, 768, {{1920, 1080}, {1365, 768}}, true)},
       {{0, 0, 1366, 768}, {0, 0, 1366, 768}},
       ""},
      // Enumerated first, the second monitor still is monitor 2; left of the primary its x is negative.
      {"second monitor to the left",
       {Monitor("DP-2", "B", -1280, 0, 1280, 1024, {{1280, 1024}, {640, 480}}),
        Monitor("DP-1", "A", 0, 0, 1920, 1080, {{1920, 1080}, {1280, 1024}}, true)},
       {{-1280, 0, 3200, 1080}, {0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}},
       "0*DP-1;0*DP-2;"},
      // Below 800x600 a second monitor's current mode does not count; the primary's does.
      {"small modes",
       {Monitor("P", "", 0, 0, 640, 480, {{640, 480}}, true), Monitor("S", "", 640, 0, 640, 480, {{640, 480}})},
       {{0, 0, 1280, 480}, {0, 0, 640, 480}, {640, 0, 640, 480}},
       "0*P;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.monitors);
    f.inventory.UpdateAllMonitorsInfo();
    f.inventory.SaveDefaultResolutionInfo();
    f.inventory.SaveMonitorRefreshRates();
    EXPECT_EQ(f.inventory.monitor_count(), static_cast<int>(c.monitors.size()));
    for (size_t k = 0; k < c.entries.size(); ++k) {
      const host::OlderMonitorEntry e = f.inventory.entry(static_cast<int>(k));
      EXPECT_EQ((std::array<int, 4>{e.x, e.y, e.width, e.height}), c.entries[k]) << "entry " << k;
      EXPECT_EQ(e.depth, 32);
    }
    EXPECT_EQ(f.Ini("General Settings", "ActualResolution"), c.actual_resolution);
    EXPECT_EQ(f.Ini("ResList", "Monitor1RefreshRate"), "60");
  }
}

TEST(OlderMonitorInventory, ActualResolutionIsWrittenOnce) {
  Fixture f({Monitor("HDMI-1", "A", 0, 0, 1920, 1080, {{1920, 1080}}, true)});
  base::WriteIniString(f.dir.File("ZAVSettings.ini"), "General Settings", "ActualResolution", "3*HDMI-1;");
  f.inventory.UpdateAllMonitorsInfo();
  f.inventory.SaveDefaultResolutionInfo();
  EXPECT_EQ(f.Ini("General Settings", "ActualResolution"), "3*HDMI-1;");
  EXPECT_EQ(f.inventory.default_mode(1), 0);
}

// Relaunched after a sign-out, the default modes are not read again: the resolution-changing flag is
// raised and ActualResolution stays unwritten.
TEST(OlderMonitorInventory, SignOutRelaunchOnlyRaisesTheResolutionChangingFlag) {
  Fixture f({Monitor("HDMI-1", "A", 0, 0, 1920, 1080, {{1920, 1080}}, true)});
  f.inventory.UpdateAllMonitorsInfo();
  EXPECT_FALSE(f.inventory.resolution_changing());
  f.inventory.SaveDefaultResolutionInfo(true);
  EXPECT_TRUE(f.inventory.resolution_changing());
  EXPECT_EQ(f.Ini("General Settings", "ActualResolution"), "");
}

// The list read back item by item (a missing key or part gives zeros), the names into the default-mode
// slots; a count no list can have is refused.
TEST(OlderMonitorInventory, ReadResolutionFromIniReadsWhatTheCountSays) {
  Fixture f({Monitor("HDMI-1", "A", 0, 0, 1920, 1080, {{1920, 1080}}, true)});
  const std::string ini = f.dir.File("ZAVSettings.ini");
  base::WriteIniString(ini, "ResList", "res1", "1920*1080*4*1");
  base::WriteIniString(ini, "ResList", "res2", "1024*768");
  base::WriteIniString(ini, "ResList", "Monitor2Name", "DP-1");
  ASSERT_TRUE(f.inventory.ReadResolutionFromIni(3));
  const auto items = f.inventory.all_items();
  ASSERT_EQ(items.size(), 3u);
  const std::array<int, 4> want[] = {{1080, 1920, 4, 1}, {768, 1024, 0, 0}, {0, 0, 0, 0}};
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ((std::array<int, 4>{items[i].height, items[i].width, items[i].mode, items[i].monitor}), want[i]) << i;
  EXPECT_EQ(f.inventory.default_name(1), "");
  EXPECT_EQ(f.inventory.default_name(2), "DP-1");
  EXPECT_FALSE(f.inventory.ReadResolutionFromIni(host::kOlderMaxListItems + 1));
  EXPECT_EQ(f.inventory.all_items().size(), 3u);
}

TEST(OlderMonitorInventory, ListingRuleResListAndCache) {
  MonitorDesc first = Monitor("HDMI-1", "A", 0, 0, 1920, 1080, {{1920, 1080}, {1920, 1080}, {1024, 768}, {640, 480}}, true);
  first.modes[1].refresh_hz = 59;
  MonitorDesc second = Monitor("DP-1", "B", 1920, 0, 1024, 768, {{1024, 768}, {640, 480}});
  MonitorDesc shallow = Monitor("DP-2", "C", 2944, 0, 1024, 768, {{1024, 768}});
  shallow.depth = 16;
  Fixture f({first, second, shallow});
  f.inventory.UpdateAllMonitorsInfo();
  ASSERT_TRUE(f.inventory.GetScreenresolutions());
  EXPECT_EQ(host::OlderListText(f.inventory.all_items()), "1920*1080*0*1,1024*768*2*1,1024*768*0*2");
  EXPECT_EQ(f.Ini("ResCount", "Count"), "3");
  EXPECT_EQ(f.Ini("ResList", "res3"), "1024*768*0*2");
  EXPECT_EQ(f.Ini("ResList", "Monitor2Name"), "DP-1");

  EXPECT_EQ(f.inventory.CachedCount(2), -1);
  std::string text;
  int count = 0;
  ASSERT_TRUE(f.inventory.GetScreenresolutions(2, text, count, false));
  EXPECT_EQ(text, "1024*768*0*2");
  EXPECT_EQ(count, 1);
  // The one-monitor form overwrites the first keys; Count stays the all-monitor count.
  EXPECT_EQ(f.Ini("ResList", "res1"), "1024*768*0*2");
  EXPECT_EQ(f.Ini("ResCount", "Count"), "3");
  EXPECT_EQ(f.inventory.CachedCount(2), 1);
  EXPECT_FALSE(f.inventory.GetScreenresolutions(3, text, count, false));  // 16 bits per pixel: nothing
  EXPECT_EQ(f.inventory.CachedCount(3), 0);
  f.inventory.EmptyCache();
  EXPECT_EQ(f.inventory.CachedCount(2), -1);
}

TEST(OlderMonitorInventory, RemoteResolutionUpdates) {
  struct Case {
    std::string stored;
    int monitor;
    std::string entry, expected;
  } cases[] = {
      {"", 1, "7*1;", "7*1;"},
      {"3*1;5*2;2;", 1, "4*1;", "5*2;4*1;2;"},
      {"3*1;2*2;2", 1, "4*1;", "2*2;4*1;2"},
      {"3*1;2*2;2", 2, "", "3*1;2"},  // no matching mode: the earlier entry goes
      {"13*1;3*11;", 1, "5*1;", "3*11;5*1;"},
      // A malformed tail is kept once, after the new entry.
      {"7*1;5*2", 3, "1*3;", "7*1;1*3;5*2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::UpdatedRemoteResolution(c.stored, c.monitor, c.entry), c.expected) << c.stored << " / " << c.monitor;
  }
  // Recording through the inventory: monitor 1 at mode 2 (1280x720 is the third mode).
  Fixture f({Monitor("HDMI-1", "A", 0, 0, 1280, 720, {{1920, 1080}, {1600, 900}, {1280, 720}}, true),
             Monitor("DP-1", "B", 1280, 0, 1024, 768, {{1024, 768}})});
  base::WriteIniString(f.dir.File("ZAVSettings.ini"), "General Settings", "RemoteResolution", "0*1;0*2;2;");
  f.inventory.UpdateAllMonitorsInfo();
  std::string text;
  int count = 0;
  ASSERT_TRUE(f.inventory.GetScreenresolutions(1, text, count, true));
  EXPECT_EQ(f.Ini("General Settings", "RemoteResolution"), "0*2;2*1;2;");
}

TEST(OlderMonitorInventory, MessagesByteExact) {
  Fixture f({Monitor("HDMI-1", "A", 0, 0, 1920, 1080, {{1920, 1080}}, true),
             Monitor("DP-1", "B", 1920, 0, 1280, 1024, {{1280, 1024}})});
  f.inventory.UpdateAllMonitorsInfo();
  const std::string text = f.inventory.MonitorInfoText();
  EXPECT_EQ(text, "0*0*1920*1080||1920*0*1280*1024||A||B||");
  EXPECT_EQ(Str(host::OlderTextMessage(20, text)), std::string("\x14\x00\x00\x00\x27", 5) + text);

  for (auto [width, padding] : std::vector<std::pair<int, int>>{{1366, 10}, {1368, 0}, {1364, 12}, {1920, 0}, {1, 31}})
    EXPECT_EQ(host::OlderWidthPadding(width), padding) << width;
  EXPECT_EQ(Str(host::OlderMessage17(1366, 768)),
            std::string("\x11\x00\x00\x05\x56\x00\x00\x03\x00\x00\x00\x00\x0a", 13));
  const std::vector<uint8_t> m91 = host::OlderMessage91(std::string(1000, 'r'));
  ASSERT_EQ(m91.size(), 1005u);
  EXPECT_EQ(Str({m91.begin(), m91.begin() + 5}), std::string("\x5b\xe8\x03\x00\x00", 5));
  EXPECT_EQ(Str(host::OlderMachineNameTail("HOST")), std::string("\x00\x00\x00\x04HOST", 8));
  EXPECT_EQ(Str(host::OlderDimensionBlock({1366, 768, 10, 1280, 1024, 0})),
            std::string("\x4b\x00\x00\x05\x56\x00\x00\x03\x00\x00\x00\x00\x0a\x00\x00\x05\x00\x00\x00\x04\x00"
                        "\x00\x00\x00\x00",
                        25));
  EXPECT_EQ(host::OlderComputerName("ABCDEFGHIJKLMNO"), "Zovizuvo");  // 15 characters do not fit
  EXPECT_EQ(host::OlderComputerName("ABCDEFGHIJKLMN"), "ABCDEFGHIJKLMN");
  EXPECT_EQ(host::OlderComputerName(""), "Zovizuvo");
}

TEST(OlderMonitorInventory, FriendlyNameFallsBackAndStartUpAndSwitchTexts) {
  Fixture f({Monitor("HDMI-1", "", 0, 0, 1366, 768, {{1366, 768}, {1024, 768}}, true),
             Monitor("DP-1", "B", 1366, 0, 640, 480, {{640, 480}})});
  f.inventory.UpdateAllMonitorsInfo();
  EXPECT_EQ(f.inventory.MonitorInfoText(), "0*0*1366*768||1366*0*640*480||Generic PnP Monitor||B||");
  EXPECT_EQ(f.inventory.StartupText(1, 1366), "2||1||1366*768*10||1366*768*0*1,1024*768*1*1||");
  // Monitor 2 offers nothing listable: its list is NA.
  // Monitor 0 is the virtual screen, 1366 + 640 wide.
  EXPECT_EQ(f.inventory.MonitorSwitchText(0, 2, host::OlderMonitorInventory::ListLogs::kSignOut), "2||0||2006*768||1366*768*0*1,1024*768*1*1||NA||");
  EXPECT_EQ(f.inventory.MonitorSwitchText(2, 2, host::OlderMonitorInventory::ListLogs::kSignOut), "2||2||640*480||NA||");
  EXPECT_EQ(f.inventory.MonitorSwitchText(1, 2, host::OlderMonitorInventory::ListLogs::kDisplayChange), "2||1||1366*768*10||1366*768*0*1,1024*768*1*1||");
}

TEST(OlderMonitorInventory, MonitorNumbersOutsideTheTableAreRefused) {
  std::vector<MonitorDesc> monitors;
  for (int i = 0; i < 101; ++i)
    monitors.push_back(Monitor("OUT-" + std::to_string(i), "", i * 1024, 0, 1024, 768, {{1024, 768}}, i == 0));
  Fixture f(monitors);
  f.inventory.UpdateAllMonitorsInfo();
  EXPECT_EQ(f.inventory.monitor_count(), 101);
  f.inventory.MonitorInfoText();
  EXPECT_EQ(f.inventory.geometry().size(), 100u);
  std::string text;
  int count = 0;
  // Monitor 100 has its table entry and its cache row; 101 is counted but has neither.
  ASSERT_TRUE(f.inventory.GetScreenresolutions(100, text, count, false));
  EXPECT_EQ(text, "1024*768*0*100");
  EXPECT_TRUE(f.inventory.GetCachedScreenResolutions(100, text, count));
  EXPECT_EQ(count, 1);
  for (int refused : {101, 65535, -1}) {
    EXPECT_FALSE(f.inventory.GetScreenresolutions(refused, text, count, true)) << refused;
    EXPECT_EQ(f.inventory.MonitorSwitchText(refused, 101, host::OlderMonitorInventory::ListLogs::kSignOut), "") << refused;
  }
  EXPECT_FALSE(f.inventory.GetScreenresolutions(0, text, count, true));  // all monitors have no one list
  EXPECT_TRUE(f.Ini("General Settings", "RemoteResolution").empty());
}

}  // namespace

namespace {

// Message 91's list when the monitors list nothing: the kept count is read (it is the 0 the listing
// just wrote) and the monitors are listed once more. Read back, missing parts of an item count as 0.
TEST(OlderMonitorInventory, StartUpListFallsBackToTheKeptList) {
  zvtest::LogCapture logs;
  Fixture f({Monitor("HDMI-1", "A", 0, 0, 640, 480, {{640, 480}}, true)});
  f.inventory.UpdateAllMonitorsInfo();
  f.inventory.ListAllForStartUp();
  EXPECT_TRUE(logs.Contains("MONITOR : ReadResolutionFromIni() : count = 0"));
  EXPECT_EQ(logs.Count("RESOLUTION : Get resolution details and update to INI."), 2u);

  base::WriteIniString(f.dir.File("ZAVSettings.ini"), "ResList", "res1", "1024*768*3*2");
  base::WriteIniString(f.dir.File("ZAVSettings.ini"), "ResList", "res2", "800*600");
  ASSERT_TRUE(f.inventory.ReadResolutionFromIni(3));
  EXPECT_EQ(host::OlderListText(f.inventory.all_items()), "1024*768*3*2,800*600*0*0,0*0*0*0");
  EXPECT_TRUE(logs.Contains("MONITOR : INI Values : Monitor 1 : Width : 1024, Height : 768, Mode : 3 , Screen No : 2"));
}

TEST(OlderMonitorInventory, ChangeNotRequiredForTheDefaultModeAtItsSize) {
  Fixture f({Monitor("HDMI-1", "A", 0, 0, 1920, 1080, {{1280, 720}, {1920, 1080}}, true),
             Monitor("DP-1", "B", 1920, 0, 1024, 768, {{1280, 1024}, {1024, 768}})});
  f.inventory.UpdateAllMonitorsInfo();
  f.inventory.SaveDefaultResolutionInfo();
  ASSERT_EQ(f.inventory.default_mode(1), 1);
  ASSERT_EQ(f.inventory.default_mode(2), 1);
  // The encoders' flag follows: cleared when nothing changes, raised for a change and cleared after it.
  std::vector<bool> flag;
  f.inventory.SetResolutionChangingSink([&flag](bool changing) { flag.push_back(changing); });
  f.inventory.ApplyResolutionChange(0, 0, 1, 1);         // start-up re-applying the default mode
  f.inventory.ApplyResolutionChange(768, 1024, 1, 2);    // monitor 2 at its default mode and size
  f.inventory.ApplyResolutionChange(0, 0, 5, 1);         // not a listed index
  f.inventory.ApplyResolutionChange(0, 0, 0, 3);         // no monitor 3
  EXPECT_TRUE(f.system.ModeChangeCalls().empty());
  f.inventory.ApplyResolutionChange(1024, 1280, 0, 2);
  const auto calls = f.system.ModeChangeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].device_name, "DP-1");
  EXPECT_EQ(calls[0].request.width, 1280u);
  EXPECT_EQ(calls[0].request.height, 1024u);
  EXPECT_FALSE(calls[0].test_only);
  EXPECT_FALSE(f.inventory.resolution_changing());
  EXPECT_EQ(flag, (std::vector<bool>{false, false, false, false, true, false}));
}

// A mode the driver refuses is asked once more at the requested size with the current settings' rate.
TEST(OlderMonitorInventory, ARefusedModeIsRetriedAtTheCurrentRate) {
  Fixture f({Monitor("HDMI-1", "A", 0, 0, 1920, 1080, {{1280, 720}, {1920, 1080}}, true)});
  f.inventory.UpdateAllMonitorsInfo();
  f.inventory.SaveDefaultResolutionInfo();
  f.system.SetNextChangeResult(display::kDispChangeBadMode);
  zvtest::LogCapture log;
  f.inventory.ApplyResolutionChange(720, 1280, 0, 1);
  const auto calls = f.system.ModeChangeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].device_name, "HDMI-1");
  EXPECT_EQ(calls[1].request.width, 1280u);
  EXPECT_EQ(calls[1].request.height, 720u);
  EXPECT_EQ(calls[1].request.refresh_hz, 60u);
  EXPECT_FALSE(calls[1].test_only);
  EXPECT_TRUE(log.Contains("RESOLUTION_CHANGE ::: Display change Failed, applying again"));
  EXPECT_TRUE(log.Contains("RESOLUTION_CHANGE : Display change Successfully."));
}

// The restore puts each stored entry's mode and device name back in its slot, an entry without a
// name too, and changes only the named ones.
TEST(OlderMonitorInventory, TheRestoreFillsTheDefaultSlotsFromTheStoredValue) {
  Fixture f({Monitor("HDMI-1", "A", 0, 0, 1280, 720, {{1920, 1080}, {1280, 720}}, true),
             Monitor("DP-1", "B", 1280, 0, 1024, 768, {{1024, 768}})});
  const std::string ini = f.dir.File("ZAVSettings.ini");
  base::WriteIniString(ini, "multiple_conn", "count", "0");
  base::WriteIniString(ini, "General Settings", "ActualResolution", "0*HDMI-1;3*;");
  f.inventory.RestoreDefaultResolution();
  EXPECT_EQ(f.inventory.default_mode(1), 0);
  EXPECT_EQ(f.inventory.default_name(1), "HDMI-1");
  EXPECT_EQ(f.inventory.default_mode(2), 3);
  EXPECT_EQ(f.inventory.default_name(2), "");
  const auto calls = f.system.ModeChangeCalls();
  ASSERT_EQ(calls.size(), 2u);  // the test, then the change, for HDMI-1 alone
  EXPECT_EQ(calls[1].device_name, "HDMI-1");
  EXPECT_EQ(calls[1].request.width, 1920u);
  EXPECT_EQ(f.Ini("General Settings", "ActualResolution"), "");
}

// Start-up with a previous session's RemoteResolution: which modes are applied again (by mode index on
// their monitor) and which monitor is selected.
TEST(OlderMonitorInventory, StartUpReappliesModesAndSelectsTheMonitor) {
  struct Case {
    int monitors;
    std::vector<std::string> entries;
    bool relaunch_state;
    int launch_type;
    std::vector<std::string> changes;  // device WxH
    int selected;
    size_t wrong_lines = 0;  // "Wrong screen number" lines
  };
  const Case cases[] = {
      {2, {"3*1", "2*2", "2"}, false, 0, {"HDMI-1 1024x768", "DP-1 800x600"}, 2},
      {2, {"3*1", "2*2"}, false, 0, {"HDMI-1 1024x768", "DP-1 800x600"}, 1},  // last entry with "*"
      {2, {"3*1", "-1"}, false, 0, {"HDMI-1 1024x768"}, 0},
      {1, {"3*1", "2"}, false, 0, {"HDMI-1 1024x768"}, 1},  // one monitor: 2 gives 1
      {2, {"3*1", "2*2", "2"}, true, 1, {}, 2},             // relaunched: nothing re-applied
      {2, {"3*1", "2*2", "2"}, false, 2, {}, 1},            // launch type 2: the list is not read
      {2, {"3*1", "2*5", "7"}, false, 0, {"HDMI-1 1024x768"}, 1, 1},  // no monitor 5, none 7
      {2, {"3*0", "3*-1", "2*2"}, false, 0, {"DP-1 800x600"}, 1},     // 0 and below: no monitor, no line
      {2, {"-4"}, false, 0, {}, 1},
      {2, {}, false, 0, {}, 1},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& e : c.entries) trace += e + ";";
    SCOPED_TRACE(::testing::Message() << c.monitors << " monitors [" << trace << "] state " << c.relaunch_state
                                      << " type " << c.launch_type);
    std::vector<MonitorDesc> monitors = {
        Monitor("HDMI-1", "A", 0, 0, 1920, 1080, {{1920, 1080}, {1600, 900}, {1280, 720}, {1024, 768}}, true)};
    if (c.monitors == 2) {
      monitors.push_back(Monitor("DP-1", "B", 1920, 0, 1280, 1024, {{1280, 1024}, {1024, 768}, {800, 600}}));
    }
    Fixture f(monitors);
    zvtest::LogCapture logs;
    const int selected = f.inventory.StartUp(c.entries, c.relaunch_state, c.launch_type);
    EXPECT_EQ(logs.Count("MONITOR : Wrong screen number"), c.wrong_lines);
    std::vector<std::string> changes;
    for (const auto& call : f.system.ModeChangeCalls()) {
      if (call.test_only) continue;
      changes.push_back(call.device_name + " " + std::to_string(call.request.width) + "x" +
                        std::to_string(call.request.height));
    }
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(selected, c.selected);
  }
}

}  // namespace
