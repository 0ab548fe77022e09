// The speed test's arithmetic and its quality levels, and which hosts take a measured level.
#include "viewer/connection/speed_test.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SpeedTest, LevelsForTheMeasuredDownload) {
  struct Case {
    uint32_t size;
    double elapsed_ms;
    double mbps;
    char level;
  };
  const Case cases[] = {
      {2'500'000, 5'000, 4.0, '6'},  {2'500'000, 6'250, 3.2, '4'},  {2'500'000, 10'000, 2.0, '3'},
      {2'500'000, 20'000, 1.0, '3'}, {2'500'000, 9'999, 2.0002, '4'}, {1'000'000, 100, 80.0, '6'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes in " + std::to_string(c.elapsed_ms) + " ms");
    EXPECT_NEAR(viewer::DownloadSpeedMbps(c.size, c.elapsed_ms), c.mbps, 1e-3);
    EXPECT_EQ(viewer::QualityLevelForSpeed(viewer::DownloadSpeedMbps(c.size, c.elapsed_ms)), c.level);
  }
  // No measurable time: an infinite speed, the best level.
  EXPECT_TRUE(std::isinf(viewer::DownloadSpeedMbps(2'500'000, 0)));
  EXPECT_EQ(viewer::QualityLevelForSpeed(viewer::DownloadSpeedMbps(2'500'000, 0)), '6');
}

TEST(SpeedTest, OnlyNewerWindowsHostsAreMeasured) {
  EXPECT_TRUE(viewer::HostTakesSpeedTest(1, 7683));
  EXPECT_TRUE(viewer::HostTakesSpeedTest(1, 7800));
  EXPECT_FALSE(viewer::HostTakesSpeedTest(1, 7682));
  EXPECT_FALSE(viewer::HostTakesSpeedTest(2, 7800));
  EXPECT_FALSE(viewer::HostTakesSpeedTest(6, 7800));
}

}  // namespace
