#include "peers/session-service/monitor_text_describer.h"

#include <gtest/gtest.h>

#include "platform/display/fake_display.h"

namespace session_service {
namespace {

TEST(MonitorTextDescriber, DescribesTheSelectedMonitorAsTheHostWouldForTheProductViewer) {
  display::FakeDisplaySystem fake;
  fake.SetMonitors({display::FakeDisplaySystem::MakeMonitor("DISPLAY1", "MONITOR A", 0, 0, 1920, 1080,
                                                             {{800, 600}, {1920, 1080}})});
  host::AdapterStore store(&fake);
  const auto description = DescribeFromMonitorTexts(store);
  ASSERT_TRUE(description);
  EXPECT_FALSE(description->desktop_name.empty());
  // The encoder item is present for a type-11 viewer of 7.8.0.0.
  EXPECT_EQ(description->display_text.substr(0, 23), "1||1||1920*1080*0||0*0|");
  EXPECT_NE(description->display_text.find("1920*1080*"), std::string::npos);
  EXPECT_TRUE(SerializeScreenDescription(*description));
}

TEST(MonitorTextDescriber, NoMonitorGivesNoDescription) {
  display::FakeDisplaySystem fake;
  host::AdapterStore store(&fake);
  EXPECT_FALSE(DescribeFromMonitorTexts(store, 1));
}

}  // namespace
}  // namespace session_service
