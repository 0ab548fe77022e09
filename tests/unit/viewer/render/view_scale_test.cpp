#include "viewer/render/view_scale.h"

#include <gtest/gtest.h>

namespace viewer {
namespace {

TEST(FramebufferWidthTest, WidthsNotAMultipleOfEightFold) {
  EXPECT_EQ(FramebufferWidth(1366), 1356);
  EXPECT_EQ(FramebufferWidth(1920), 1920);
  EXPECT_EQ(FramebufferWidth(1280), 1280);
  EXPECT_EQ(FramebufferWidth(1030), 1030 * 2 - 1056);
}

TEST(GreatestCommonDivisorTest, Euclid) {
  EXPECT_EQ(GreatestCommonDivisor(100, 100), 100);
  EXPECT_EQ(GreatestCommonDivisor(90, 100), 10);
  EXPECT_EQ(GreatestCommonDivisor(7, 0), 7);
  EXPECT_EQ(GreatestCommonDivisor(12, 18), 6);
}

// Monitor 1920 x 1080, border 4, caption 23, menu 20: W = 1892, H = 997 (ORIGINAL: 1017).
struct ModeCase {
  const char* name;
  int mode, view_state;
  bool full_screen;
  int width, height;
  ViewFlags start;
  int num, den;
  bool original_size, original_view, auto_scale;
  bool nine_tenths;
};

class ViewModeTable : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ViewModeTable, ScaleAndFlags) {
  const ModeCase& c = GetParam();
  ViewModeInput in;
  in.mode = c.mode;
  in.view_state = c.view_state;
  in.video_width = c.width;
  in.video_height = c.height;
  in.monitor_width = 1920;
  in.monitor_height = 1080;
  in.border = 4;
  in.caption = 23;
  in.menu = 20;
  ViewFlags start = c.start;
  start.full_screen = c.full_screen;
  const ViewModeDecision d = DecideViewMode(in, start);
  ASSERT_TRUE(d.handled);
  EXPECT_EQ(d.flags.scale_numerator, c.num);
  EXPECT_EQ(d.flags.scale_denominator, c.den);
  EXPECT_EQ(d.flags.original_size, c.original_size);
  EXPECT_EQ(d.flags.original_view, c.original_view);
  EXPECT_EQ(d.flags.auto_scale, c.auto_scale);
  EXPECT_EQ(d.sized_at_nine_tenths, c.nine_tenths);
}

const ViewFlags kStart{100, 100, false, false, false, false};
const ViewFlags kNineTenths{9, 10, false, false, false, false};
const ViewFlags kOriginalStart{100, 100, false, true, true, false};

INSTANTIATE_TEST_SUITE_P(
    Modes, ViewModeTable,
    ::testing::Values(
        ModeCase{"BestFitLargeHostShrinks", 4, 4, false, 2560, 1440, kStart, 695, 1000, false, false, true, false},
        ModeCase{"BestFitFitsAsIs", 4, 4, false, 1366, 768, kOriginalStart, 1, 1, false, false, true, false},
        ModeCase{"BestFitSmallHostTo800", 4, 4, false, 640, 480, kStart, 1250, 1000, false, false, true, false},
        ModeCase{"BestFitZeroSize", 4, 4, false, 0, 0, kStart, 1, 1, false, false, true, false},
        ModeCase{"BestFit800x600", 4, 4, false, 800, 600, kStart, 1, 1, false, false, true, false},
        ModeCase{"BestFitFullScreenTallHost", 4, 4, true, 2560, 1440, kStart, 7500, 10000, false, false, true, true},
        ModeCase{"BestFitFullScreenAlreadyNineTenths", 4, 4, true, 1366, 768, kNineTenths, 1, 1, false, false, true,
                 false},
        ModeCase{"OriginalSmallHostStretches", 5, 5, false, 1366, 768, kStart, 1, 1, false, true, false, false},
        ModeCase{"OriginalLargeHostOneToOne", 5, 5, false, 2560, 1440, kStart, 1, 1, true, true, false, false},
        ModeCase{"OriginalFullScreen", 5, 5, true, 2560, 1440, kStart, 1, 1, true, false, false, true},
        ModeCase{"NormalIsOneToOne", 3, 3, false, 1366, 768, kStart, 100, 100, false, false, true, false},
        ModeCase{"FullScreenBestFitToWidth", 2, 4, false, 1366, 768, kStart, 1892, 1366, false, false, true, false},
        ModeCase{"FullScreenOriginal", 2, 5, false, 2560, 1440, kStart, 1, 1, true, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewModeTest, OtherModesChangeNothing) {
  ViewModeInput in;
  in.mode = 7;
  EXPECT_FALSE(DecideViewMode(in, kStart).handled);
}

struct SourceCase {
  const char* name;
  ui::RECT paint;
  int scroll_x, scroll_y, num, den;
  bool original;
  int video_width;
  SourceRect want;
};
class PaintSourceTable : public ::testing::TestWithParam<SourceCase> {};
TEST_P(PaintSourceTable, Rect) {
  const SourceCase& c = GetParam();
  EXPECT_EQ(PaintSource(c.paint, c.scroll_x, c.scroll_y, c.num, c.den, c.original, c.video_width), c.want);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, PaintSourceTable,
    ::testing::Values(SourceCase{"OriginalEvenWidth", {0, 0, 800, 600}, 10, 20, 3, 4, true, 1920, {10, 20, 800, 600}},
                      SourceCase{"OriginalOddWidthWidens", {0, 0, 800, 600}, 0, 0, 1, 1, true, 1366, {0, 0, 806, 600}},
                      SourceCase{"ScaledHalf", {10, 10, 110, 60}, 0, 0, 1, 2, false, 1366, {20, 20, 200, 100}},
                      SourceCase{"ScaleTruncates", {0, 0, 7, 7}, 1, 1, 3, 2, false, 1920, {0, 0, 4, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace viewer
