#include "host/encoders/encoder_display_params.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(EncoderDisplayParamsTest, WorkedValues) {
  struct Case {
    uint32_t cw, ch;
    uint32_t fw, fh, aw, ah;
    int32_t mbw, mbh;
    uint32_t amw, amh;
  };
  const Case cases[] = {
      {800, 600, 1024, 768, 1024, 1024, 64, 48, 64, 64},
      {1920, 1080, 1920, 1080, 2048, 2048, 120, 68, 128, 128},
      {1366, 768, 1920, 1080, 2048, 2048, 120, 68, 128, 128},
      {2560, 1440, 2560, 1600, 4096, 2048, 160, 100, 256, 128},
      {3840, 2160, 3840, 2160, 4096, 4096, 240, 135, 256, 256},
      {1920, 1200, 2048, 1536, 2048, 2048, 128, 96, 128, 128},  // both dimensions count
      {4000, 1000, 4096, 2160, 4096, 4096, 256, 135, 256, 256},
      {0, 0, 1024, 768, 1024, 1024, 64, 48, 64, 64},
      {1024, 768, 1024, 768, 1024, 1024, 64, 48, 64, 64},  // exactly a standard size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cw << "x" << c.ch);
    EncoderDisplayParams p;
    ASSERT_TRUE(FitEncodeSize(p, c.cw, c.ch));
    EXPECT_EQ(p.frameWidth, c.fw);
    EXPECT_EQ(p.frameHeight, c.fh);
    EXPECT_EQ(p.contentWidth, c.cw);
    EXPECT_EQ(p.contentHeight, c.ch);
    EXPECT_EQ(p.alignedWidth, c.aw);
    EXPECT_EQ(p.alignedHeight, c.ah);
    EXPECT_EQ(p.widthInMacroblocks, c.mbw);
    EXPECT_EQ(p.heightInMacroblocks, c.mbh);
    EXPECT_EQ(p.alignedWidthInMacroblocks, c.amw);
    EXPECT_EQ(p.alignedHeightInMacroblocks, c.amh);
  }
}

TEST(EncoderDisplayParamsTest, NoFitLeavesTheRecordUntouched) {
  EncoderDisplayParams p;
  ASSERT_TRUE(FitEncodeSize(p, 800, 600));
  EXPECT_FALSE(FitEncodeSize(p, 5120, 1440));
  EXPECT_FALSE(FitEncodeSize(p, 1000, 2161));
  EXPECT_EQ(p.frameWidth, 1024u);
  EXPECT_EQ(p.contentWidth, 800u);
}

TEST(EncoderDisplayParamsTest, ChooseLimitsTheSourceByTheMaximum) {
  struct Case {
    uint32_t sw, sh, mw, mh, cw, ch, fw, fh;
  };
  const Case cases[] = {
      {3840, 2160, 1920, 1080, 1920, 1080, 1920, 1080},
      {3840, 2160, 1366, 768, 1366, 768, 1920, 1080},
      {1366, 768, 1366, 768, 1366, 768, 1920, 1080},
      {2560, 1440, 0, 0, 2560, 1440, 2560, 1600},   // no maximum
      {1280, 720, 1920, 1080, 1280, 720, 1920, 1080},  // a larger maximum does not grow the content
  };
  for (const Case& c : cases) {
    EncoderDisplayParams p;
    ASSERT_TRUE(ChooseEncodeSize(p, c.sw, c.sh, c.mw, c.mh));
    EXPECT_EQ(p.contentWidth, c.cw);
    EXPECT_EQ(p.contentHeight, c.ch);
    EXPECT_EQ(p.frameWidth, c.fw);
    EXPECT_EQ(p.frameHeight, c.fh);
  }
}

}  // namespace
}  // namespace host

namespace host {
namespace {

TEST(OffersModeAbove1080pTest, NeedsAWideModeAndATallMode) {
  struct Case {
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> monitors;  // modes per monitor
    bool above;
  };
  const Case cases[] = {
      {{{{1920, 1080}, {1366, 768}}}, false},
      {{{{3840, 2160}}}, true},
      {{{{1921, 1081}}}, true},
      {{{{2560, 1080}}}, false},                // wide, not tall
      {{{{1920, 1200}}}, false},                // tall, not wide
      {{{{2560, 1080}, {1920, 1200}}}, true},   // one wide mode and another tall one
      {{{{2560, 1080}}, {{1600, 1200}}}, true}, // across monitors
      {{}, false},
  };
  for (const Case& c : cases) {
    display::DisplayTopology t;
    for (const auto& modes : c.monitors) {
      display::MonitorDesc m;
      for (const auto& [w, h] : modes) m.modes.push_back({0, w, h, 60});
      t.monitors.push_back(m);
    }
    EXPECT_EQ(OffersModeAbove1080p(t), c.above) << testing::PrintToString(c.monitors);
  }
}

}  // namespace
}  // namespace host
