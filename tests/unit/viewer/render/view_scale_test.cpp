#include "viewer/render/view_scale.h"
#include "viewer/render/view_window_layout.h"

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
  SourceRect want;
};
class PaintSourceTable : public ::testing::TestWithParam<SourceCase> {};
TEST_P(PaintSourceTable, Rect) {
  const SourceCase& c = GetParam();
  EXPECT_EQ(PaintSource(c.paint, c.scroll_x, c.scroll_y, c.num, c.den, c.original), c.want);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, PaintSourceTable,
    ::testing::Values(SourceCase{"OriginalIgnoresTheScale", {0, 0, 800, 600}, 10, 20, 3, 4, true, {10, 20, 800, 600}},
                      // A width that is not a multiple of 8 is copied as it is, never squeezed.
                      SourceCase{"OriginalOddWidthStaysOneToOne", {0, 0, 800, 600}, 0, 0, 1, 1, true, {0, 0, 800, 600}},
                      SourceCase{"ScaledHalf", {10, 10, 110, 60}, 0, 0, 1, 2, false, {20, 20, 200, 100}},
                      SourceCase{"ScaleTruncates", {0, 0, 7, 7}, 1, 1, 3, 2, false, {0, 0, 4, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FitCase {
  const char* name;
  ui::RECT client;
  int width, height;
  ui::RECT want;
};
class FitDestinationTable : public ::testing::TestWithParam<FitCase> {};
TEST_P(FitDestinationTable, Rect) {
  const FitCase& c = GetParam();
  EXPECT_EQ(FitDestination(c.client, c.width, c.height), c.want);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, FitDestinationTable,
    ::testing::Values(FitCase{"PictureAndItsMarginIsOneToOne", {0, 0, 1366, 771}, 1366, 768, {0, 0, 1366, 768}},
                      FitCase{"PictureAloneIsOneToOne", {0, 0, 1366, 768}, 1366, 768, {0, 0, 1366, 768}},
                      FitCase{"MoreThanTheMarginStretches", {0, 0, 1366, 772}, 1366, 768, {0, 0, 1366, 772}},
                      FitCase{"OtherWidthStretches", {0, 0, 1000, 771}, 1366, 768, {0, 0, 1000, 771}},
                      FitCase{"SmallerThanThePictureStretches", {0, 0, 1366, 700}, 1366, 768, {0, 0, 1366, 700}}),
    [](const auto& info) { return std::string(info.param.name); });

struct OriginalCase {
  const char* name;
  ui::RECT client;
  int scroll_x, scroll_y, width, height;
  OriginalCopy want;
};
class OriginalSizeCopyTable : public ::testing::TestWithParam<OriginalCase> {};
TEST_P(OriginalSizeCopyTable, Copy) {
  const OriginalCase& c = GetParam();
  EXPECT_EQ(OriginalSizeCopy(c.client, c.scroll_x, c.scroll_y, c.width, c.height), c.want);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, OriginalSizeCopyTable,
    ::testing::Values(OriginalCase{"WindowLargerThanPicture", {0, 0, 1920, 1080}, 0, 0, 1366, 768, {{0, 0, 1366, 768}, 0, 0}},
                      OriginalCase{"PictureAndMargin", {0, 0, 1366, 771}, 0, 0, 1366, 768, {{0, 0, 1366, 768}, 0, 0}},
                      OriginalCase{"ScrolledInsideThePicture", {0, 0, 800, 600}, 100, 50, 1366, 768, {{0, 0, 800, 600}, 100, 50}},
                      OriginalCase{"ScrolledToTheEdge", {0, 0, 800, 600}, 1000, 500, 1366, 768, {{0, 0, 366, 268}, 1000, 500}},
                      OriginalCase{"ScrolledPastThePicture", {0, 0, 800, 600}, 1366, 0, 1366, 768, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace viewer

namespace viewer {
namespace {

// Monitor 1600 x 900, border 8: the windowed width is 1564. The full-screen frame's client is 1598 x 898.
struct FullScreenFitCase {
  const char* name;
  int mode, view_state;
  int video_width, video_height;
  int room_width, room_height;
  int want_width, want_height;
};
class FullScreenFitTable : public ::testing::TestWithParam<FullScreenFitCase> {};
TEST_P(FullScreenFitTable, PictureFillsTheFrameOnTheLimitingAxis) {
  const FullScreenFitCase& c = GetParam();
  ViewModeInput in;
  in.mode = c.mode;
  in.view_state = c.view_state;
  in.video_width = c.video_width;
  in.video_height = c.video_height;
  in.monitor_width = 1600;
  in.monitor_height = 900;
  in.border = 8;
  in.caption = 23;
  in.menu = 20;
  ViewFlags start{100, 100, true, false, false, false};
  const ViewModeDecision d = DecideViewMode(in, start);
  ASSERT_TRUE(d.handled);
  const ViewFlags fitted = FitFullScreenFrame(d.flags, c.room_width, c.room_height, c.video_width, c.video_height);
  const PictureSize p = ScaledPicture(c.video_width, c.video_height, fitted);
  EXPECT_EQ(p.width, c.want_width);
  EXPECT_EQ(p.height, c.want_height);
}
INSTANTIATE_TEST_SUITE_P(
    Frames, FullScreenFitTable,
    ::testing::Values(
        // Nearly the frame's aspect ratio: the height limits by a hair.
        FullScreenFitCase{"SameAspectFillsHeight", 2, 4, 1366, 768, 1598, 898, 1597, 898},
        // A wider host: the width limits, bars above and below.
        FullScreenFitCase{"WideHostFillsWidth", 2, 4, 2560, 1080, 1598, 898, 1598, 674},
        // A taller host: the height limits.
        FullScreenFitCase{"TallHostFillsHeight", 2, 4, 1280, 1024, 1598, 898, 1122, 898},
        // Best fit chosen while already in full screen.
        FullScreenFitCase{"BestFitInFullScreen", 4, 4, 1366, 768, 1598, 898, 1597, 898},
        // Original stays 1:1.
        FullScreenFitCase{"OriginalStaysOneToOne", 2, 5, 1366, 768, 1598, 898, 1366, 768}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace viewer
