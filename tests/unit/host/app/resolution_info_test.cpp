#include "host/app/resolution_info.h"

#include <gtest/gtest.h>

#include "base/ini.h"
#include "platform/display/fake_display.h"
#include "tests/support/temp_dir.h"

namespace {

using display::FakeDisplaySystem;

TEST(DecodeResolutionInfo, Cases) {
  struct Case {
    const char* text;
    bool ok;
    int32_t active;
    std::vector<std::array<int32_t, 4>> requests;  // width, height, refresh, monitor
  };
  const std::vector<Case> cases = {
      {"2", true, 2, {}},
      {"0", true, 0, {}},
      {"1920*1080*60*1;2560*1440*2;2", true, 2, {{1920, 1080, 60, 1}, {2560, 1440, 0, 2}}},
      {"1920*1080*1", true, 1, {{1920, 1080, 0, 1}}},  // completed with monitor 1
      {"1920*1080;2", false, 7, {}},                   // two fields
      {"1920*1080*60*1*5;2", false, 7, {}},            // five fields
      {"1920*x*1;2", false, 7, {}},
      {"1920*1080*1;z", false, 7, {}},
      {"", false, 7, {}},
  };
  for (const Case& c : cases) {
    std::vector<host::ResolutionRequest> requests;
    int32_t active = -5;
    EXPECT_EQ(host::DecodeResolutionInfo(c.text, requests, active, 7), c.ok) << c.text;
    EXPECT_EQ(active, c.active) << c.text;
    ASSERT_EQ(requests.size(), c.requests.size()) << c.text;
    for (size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].width, c.requests[i][0]);
      EXPECT_EQ(requests[i].height, c.requests[i][1]);
      EXPECT_EQ(requests[i].mode, c.requests[i][2]);
      EXPECT_EQ(requests[i].monitor_number, static_cast<uint32_t>(c.requests[i][3]));
    }
  }
}

TEST(MonitorInfoText, FormatAndParse) {
  host::MonitorInfo info;
  info.width = 1920, info.height = 1080, info.depth = 32, info.x = -1920, info.y = 0, info.refresh_rate = 60;
  host::CopyName(info.device_name, sizeof(info.device_name), "\\\\.\\DISPLAY1");
  EXPECT_EQ(host::MonitorInfoToString(info), "1920|1080|32|\\\\.\\DISPLAY1|-1920|0|60");
  host::MonitorInfo back;
  ASSERT_TRUE(host::StringToMonitorInfo(host::MonitorInfoToString(info), back));
  EXPECT_EQ(back.x, -1920);
  EXPECT_STREQ(back.device_name, "\\\\.\\DISPLAY1");
  for (const char* bad : {"1920|1080|32|D|0|0", "1920|1080|32", "a|1080|32|D|0|0|60", "1920|99999999999|32|D|0|0|60"}) {
    EXPECT_FALSE(host::StringToMonitorInfo(bad, back)) << bad;
  }
}

TEST(RemoteResolution, ActiveMonitorIsRewritten) {
  EXPECT_EQ(host::ReplaceActiveMonitor("1920*1080*1;2560*1440*2;2", 1), "1920*1080*1;1;2");
  EXPECT_EQ(host::ReplaceActiveMonitor("1920*1080*1;2", 3), "1920*1080*1;2");  // one ";": unchanged
  zvtest::TempDir dir;
  const std::string ini = dir.File("ZAVSettings.ini");
  base::WriteIniString(ini, "General Settings", "RemoteResolution", "1920*1080*60*1;1280*1024*2;2;");
  host::UpdateRemoteResolutionMonitor(ini, 1);
  EXPECT_EQ(base::ReadIniString(ini, "General Settings", "RemoteResolution"), "1920*1080*60*1;1280*1024*2;1;");
}

struct SavedResolution : ::testing::Test {
  SavedResolution() {
    auto a = FakeDisplaySystem::MakeMonitor("DISPLAY1", "A", 0, 0, 1920, 1080, {{1920, 1080}, {1280, 1024}});
    auto b = FakeDisplaySystem::MakeMonitor("DISPLAY2", "B", 1920, 0, 1366, 768, {{1366, 768}, {1024, 768}});
    fake.SetMonitors({a, b});
  }
  void SetViewerCount(const std::u16string& count) {
    ASSERT_TRUE(base::WriteIniStringWide(host_desc, "multiple_yta_conn", "count", count));
  }
  FakeDisplaySystem fake;
  zvtest::TempDir dir;
  std::string ini = dir.File("ZAVSettings.ini");
  std::string host_desc = dir.File("HostDesc.ini");
};

TEST_F(SavedResolution, RoundTripsThroughTheSettingsFile) {
  host::AdapterStore store(&fake);
  EXPECT_EQ(host::SaveDefaultResolutionInfo(store, ini), "1920|1080|32|DISPLAY1|0|0|60*1366|768|32|DISPLAY2|1920|0|60");
  EXPECT_EQ(base::ReadIniString(ini, "General Settings", "ActualResolution", "", 2048),
            "1920|1080|32|DISPLAY1|0|0|60*1366|768|32|DISPLAY2|1920|0|60");

  // The session changes both monitors; the last viewer leaves.
  ASSERT_TRUE(store.SetScreenResolution({1024, 1280, 0, 1}));
  ASSERT_TRUE(store.SetScreenResolution({768, 1024, 0, 2}));
  SetViewerCount(u"0");
  EXPECT_EQ(host::ResetDefaultResolution(store, ini, host_desc), 2);
  const auto monitors = fake.Monitors();
  EXPECT_EQ(monitors[0].rect.width, 1920);
  EXPECT_EQ(monitors[1].rect.width, 1366);
  EXPECT_EQ(base::ReadIniString(ini, "General Settings", "ActualResolution", "<none>"), "");
}

TEST_F(SavedResolution, KeptWhileViewersRemain) {
  host::AdapterStore store(&fake);
  host::SaveDefaultResolutionInfo(store, ini);
  ASSERT_TRUE(store.SetScreenResolution({1024, 1280, 0, 1}));
  SetViewerCount(u"1");
  EXPECT_EQ(host::ResetDefaultResolution(store, ini, host_desc), 0);
  EXPECT_EQ(fake.Monitors()[0].rect.width, 1280);
  EXPECT_NE(base::ReadIniString(ini, "General Settings", "ActualResolution", "", 2048), "");
}

TEST_F(SavedResolution, UnreadablePieceRestoresNothingForItsMonitor) {
  host::AdapterStore store(&fake);
  ASSERT_TRUE(store.SetScreenResolution({1024, 1280, 0, 1}));
  ASSERT_TRUE(store.SetScreenResolution({768, 1024, 0, 2}));
  base::WriteIniString(ini, "General Settings", "ActualResolution", "garbage*1366|768|32|DISPLAY2|1920|0|60");
  SetViewerCount(u"0");
  EXPECT_EQ(host::ResetDefaultResolution(store, ini, host_desc), 1);
  EXPECT_EQ(fake.Monitors()[0].rect.width, 1280);
  EXPECT_EQ(fake.Monitors()[1].rect.width, 1366);
}

}  // namespace
