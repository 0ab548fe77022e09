#include "common/monitors/monitor_texts.h"

#include <gtest/gtest.h>

#include "tests/unit/host/capture/monitor_fixture.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

using display::FakeDisplaySystem;
using host::AdapterStore;

struct TwoMonitorHost : ::testing::Test {
  TwoMonitorHost() {
    fake.SetMonitors({zvtest::MonitorA(), zvtest::MonitorB()});
    store = std::make_unique<AdapterStore>(&fake);
    store->SetViewerTypeAndVersion(11, 7700);
  }
  FakeDisplaySystem fake;
  std::unique_ptr<AdapterStore> store;
};

TEST_F(TwoMonitorHost, WorkedExampleTextsComeOutByteForByte) {
  EXPECT_EQ(host::GetMonitorsResolutionListStr(*store, 1),
            "2||1||1920*1080*0||0*0||800*600*4*1,1024*768*9*1,1280*1024*17*1,1920*1080*25*1||");
  EXPECT_EQ(host::GetMonitorsResolutionListStr(*store, 2), "2||2||1366*768*10||0*0||800*600*2*2,1024*768*6*2,1366*768*11*2||");
  EXPECT_EQ(host::GetMonitorsResolutionListStr(*store, 0),
            "2||0||3286*1080*10||0*0||800*600*4*1,1024*768*9*1,1280*1024*17*1,1920*1080*25*1||"
            "800*600*2*2,1024*768*6*2,1366*768*11*2||");
  EXPECT_EQ(host::GetMonitorsResolutionListStr(*store, 100),
            "0*0*1920*1080||1920*312*1366*768||MONITOR A||MONITOR B||");
  EXPECT_EQ(host::BuildMonitorNameListStr(*store), "1-MONITOR A|2-MONITOR B|");
}

TEST_F(TwoMonitorHost, OlderViewersGetNoEncoderItem) {
  for (auto [type, build] : {std::pair{11, 7695}, std::pair{12, 8000}, std::pair{5, 7700}}) {
    store->SetViewerTypeAndVersion(type, build);
    EXPECT_EQ(host::GetMonitorsResolutionListStr(*store, 2), "2||2||1366*768*10||800*600*2*2,1024*768*6*2,1366*768*11*2||")
        << type << " " << build;
  }
}

TEST_F(TwoMonitorHost, ChangeNoticeAfterPlugAndUnplug) {
  // Start from one monitor, plug B in.
  fake.SetMonitors({zvtest::MonitorA()});
  store->ClearAdapterData("test");
  ASSERT_EQ(store->GetOutputScreenCount(), 1);
  store->SaveTopologySnapshot("\\\\.\\DISPLAY1", "", 1);
  store->ClearAdapterData("System display settings changed.");
  fake.Plug(zvtest::MonitorB());
  ASSERT_EQ(store->GetOutputScreenCount(), 2);
  EXPECT_EQ(host::BuildMonitorChangeInfoStr(*store), "2||1||");
  EXPECT_EQ(host::BuildMonitorChangeInfoStr(*store), "2||0||");  // the notice consumes the change

  store->SaveTopologySnapshot("\\\\.\\DISPLAY1", "", 1);
  store->ClearAdapterData("System display settings changed.");
  fake.Unplug("\\\\.\\DISPLAY2");
  ASSERT_EQ(store->GetOutputScreenCount(), 1);
  EXPECT_EQ(host::BuildMonitorChangeInfoStr(*store), "1||0||");
}

TEST_F(TwoMonitorHost, InvalidScreenIdsGiveEmptyText) {
  for (int id : {3, 99, 101, -1}) EXPECT_EQ(host::GetMonitorsResolutionListStr(*store, id), "") << id;
}

// A monitor the host does not have ends the text at once; any other refused id still closes the log.
TEST_F(TwoMonitorHost, InvalidMonitorEndsBeforeTheDoneLine) {
  struct Case {
    int id;
    const char* reason;
    size_t done_lines;
  };
  const Case cases[] = {{3, "MONITOR_INFO : Invalid monitor index", 0},
                        {-1, "MONITOR_INFO : received screenId is invalid : -1", 1},
                        {1, "MONITOR_INFO : Sending Monitor No : 1 resolution Info", 1}};
  for (const Case& c : cases) {
    zvtest::LogCapture log;
    host::GetMonitorsResolutionListStr(*store, c.id);
    EXPECT_TRUE(log.Contains(c.reason)) << c.id;
    EXPECT_EQ(log.Count("MONITOR_INFO : GetMonitorsResolutionListStr : Done."), c.done_lines) << c.id;
  }
}

TEST(MonitorTexts, LargeMonitorCarriesReportedEncoderSize) {
  FakeDisplaySystem fake;
  fake.SetMonitors({FakeDisplaySystem::MakeMonitor("UHD", "Big", 0, 0, 3840, 2160, {{1920, 1080}, {3840, 2160}})});
  AdapterStore store(&fake);
  bool is_new = false;
  store.UpdateEncoderSize(1920, 1080, is_new);
  store.SetViewerTypeAndVersion(11, 7700);
  EXPECT_EQ(host::GetMonitorsResolutionListStr(store, 1), "1||1||3840*2160*0||1920*1080||1920*1080*0*1,3840*2160*1*1||");
  store.SetViewerTypeAndVersion(5, 7700);
  EXPECT_EQ(host::GetMonitorsResolutionListStr(store, 1), "1||1||3840*2160*0||1920*1080*0*1,3840*2160*1*1||");
}

// Either side at 4K makes the monitor large: an ultrawide 3840 wide or a 2160-high panel carries the
// encoder size too, a monitor below both carries 0 by 0.
TEST(MonitorTexts, EncoderSizeItemFollowsEitherSideOfTheMonitor) {
  struct Case {
    uint32_t width, height;
    const char* encoder_item;
  };
  const Case cases[] = {
      {3840, 1600, "1920*1080||"}, {2880, 2160, "1920*1080||"}, {3840, 2160, "1920*1080||"},
      {3839, 2159, "0*0||"},       {2560, 1440, "0*0||"},
  };
  for (const Case& c : cases) {
    FakeDisplaySystem fake;
    fake.SetMonitors({FakeDisplaySystem::MakeMonitor("M", "M", 0, 0, c.width, c.height, {{c.width, c.height}})});
    AdapterStore store(&fake);
    bool is_new = false;
    store.UpdateEncoderSize(1920, 1080, is_new);
    store.SetViewerTypeAndVersion(11, 7700);
    const std::string size = std::to_string(c.width) + "*" + std::to_string(c.height);
    const std::string expected = "1||1||" + size + "*" + std::to_string(host::StridePad(c.width)) + "||" +
                                 c.encoder_item + size + "*0*1||";
    EXPECT_EQ(host::GetMonitorsResolutionListStr(store, 1), expected) << size;
  }
}

TEST(MonitorTexts, MonitorLeftOfPrimaryHasNegativeLeftAndMonitorWithoutModesIsNA) {
  FakeDisplaySystem fake;
  fake.SetMonitors({FakeDisplaySystem::MakeMonitor("P", "Main", 0, 0, 1920, 1080, {}),
                    FakeDisplaySystem::MakeMonitor("L", "Left", -1280, 0, 1280, 1024, {})});
  AdapterStore store(&fake);
  EXPECT_EQ(host::GetMonitorsResolutionListStr(store, 100), "0*0*1920*1080||-1280*0*1280*1024||Main||Left||");
  store.SetViewerTypeAndVersion(5, 0);
  EXPECT_EQ(host::GetMonitorsResolutionListStr(store, 2), "2||2||1280*1024*0||NA||");
}

TEST(MonitorTexts, NoMonitors) {
  FakeDisplaySystem fake;
  AdapterStore store(&fake);
  EXPECT_EQ(host::GetMonitorsResolutionListStr(store, 0), "");
  EXPECT_EQ(host::BuildMonitorChangeInfoStr(store), "0||0||");
  EXPECT_EQ(host::BuildMonitorNameListStr(store), "");
}

TEST(MonitorTexts, NeverDescribesMoreMonitorsThanTheRecordHolds) {
  FakeDisplaySystem fake;
  std::vector<display::MonitorDesc> monitors;
  for (int i = 0; i < 12; ++i) {
    monitors.push_back(FakeDisplaySystem::MakeMonitor("M" + std::to_string(i + 1), "F" + std::to_string(i + 1),
                                                      i * 1024, 0, 1024, 768, {{1024, 768}}));
  }
  fake.SetMonitors(monitors);
  AdapterStore store(&fake);
  store.SetViewerTypeAndVersion(5, 0);
  const std::string all = host::GetMonitorsResolutionListStr(store, 0);
  EXPECT_EQ(all.rfind("10||0||", 0), 0u) << all;
  EXPECT_EQ(all.find("*11"), std::string::npos);
  EXPECT_EQ(host::GetMonitorsResolutionListStr(store, 11), "");
  const std::string names = host::BuildMonitorNameListStr(store);
  EXPECT_NE(names.find("10-F10|"), std::string::npos);
  EXPECT_EQ(names.find("11-"), std::string::npos);
}

TEST(MonitorTexts, StridePad) {
  struct Case { uint32_t width, pad; };
  for (const Case& c : {Case{1920, 0}, Case{1366, 10}, Case{1368, 0}, Case{1025, 31}, Case{3286, 10}, Case{0, 0}}) {
    EXPECT_EQ(host::StridePad(c.width), c.pad) << c.width;
  }
}

TEST(MonitorTexts, ComputerNameMustFitItsBuffer) {
  EXPECT_EQ(host::FitComputerName("HOST-01", true), "HOST-01");
  EXPECT_EQ(host::FitComputerName("ABCDEFGHIJKLMN", true), "ABCDEFGHIJKLMN");  // 14 fit
  EXPECT_EQ(host::FitComputerName("ABCDEFGHIJKLMNO", true), "Zovizuvo");       // 15 do not
  EXPECT_EQ(host::FitComputerName("HOST", false), "Zovizuvo");
}

}  // namespace
