#include "viewer/video/decode_decisions.h"

#include <gtest/gtest.h>

namespace viewer {
namespace {

TEST(DecodeDecisionsTest, GoodFrameNeedsOneMatchingDimension) {
  struct Case { bool decoded; int w, h; bool good; } cases[] = {
      {true, 1920, 1080, true}, {true, 1920, 1000, true}, {true, 1000, 1080, true},
      {true, 1000, 1000, false}, {false, 1920, 1080, false}, {true, 0, 0, false}};
  for (const auto& c : cases) EXPECT_EQ(IsGoodFrame(c.decoded, c.w, c.h, 1920, 1080), c.good) << c.w << "x" << c.h;
}

TEST(DecodeDecisionsTest, BadFrameReinitialisesOnMismatchResetOrFiveErrors) {
  struct Case { int w, h; bool reset; int errors; bool reinit; int rw, rh; } cases[] = {
      {1920, 1080, false, 4, false, 0, 0},      // sizes match, four errors: key frame only
      {1920, 1080, false, 5, true, 1920, 1080}, // the fifth error re-creates
      {1920, 1080, true, 0, true, 1920, 1080},  // decoder asked for a reset
      {1280, 720, false, 0, true, 1280, 720},   // the host changed size
      {0, 0, false, 0, true, 1920, 1080},       // no picture: the encoder's size
  };
  for (const auto& c : cases) {
    const auto a = DecideBadFrame(c.w, c.h, 1920, 1080, c.reset, c.errors);
    EXPECT_EQ(a.reinitialize, c.reinit) << c.w << " " << c.errors;
    if (c.reinit) {
      EXPECT_EQ(a.width, c.rw);
      EXPECT_EQ(a.height, c.rh);
    }
  }
}

TEST(DecodeDecisionsTest, IntelResults) {
  struct Case { int result, resets; bool processed; int w, h; IntelStep step; int resets_after; } cases[] = {
      {0, 0, false, 1920, 1080, IntelStep::kUseFrame, 0},
      {0, 0, false, 0, 0, IntelStep::kZeroSize, 0},
      {4, 0, false, 0, 0, IntelStep::kSwitchToFfmpeg, 0},
      {4, 0, true, 0, 0, IntelStep::kZeroSize, 0},
      {3, 0, false, 0, 0, IntelStep::kUseFrame, 1},
      {3, 1, false, 0, 0, IntelStep::kGiveUp, 2},   // the second reset request ends Intel decoding
      {1, 2, false, 1920, 1080, IntelStep::kGiveUp, 2},
      {1, 1, false, 1920, 1080, IntelStep::kUseFrame, 1},
  };
  for (const auto& c : cases) {
    const auto d = DecideIntelResult(c.result, c.resets, c.processed, c.w, c.h);
    EXPECT_EQ(d.step, c.step) << c.result << "/" << c.resets;
    EXPECT_EQ(d.reset_count, c.resets_after);
  }
}

TEST(DecodeDecisionsTest, SixteenthFrameWithoutResolutionEndsTheSession) {
  NoResolutionCounter counter;
  for (int i = 1; i <= 15; ++i) EXPECT_FALSE(counter.Tick()) << i;
  EXPECT_TRUE(counter.Tick());
  EXPECT_EQ(counter.count(), 0);
}

TEST(DecodeDecisionsTest, LargeScreenCrop) {
  const protocol::HostIdentity win7696{protocol::HostOs::kWindows, 7696, 10, 0, 0};
  const protocol::HostIdentity win7695{protocol::HostOs::kWindows, 7695, 10, 0, 0};
  EXPECT_TRUE(IsLargeScreenCropRequired(true, win7696, 3840, 2160, 1));
  EXPECT_TRUE(IsLargeScreenCropRequired(true, win7696, 3840, 1080, 2));
  EXPECT_FALSE(IsLargeScreenCropRequired(true, win7696, 3840, 2160, 3));
  EXPECT_FALSE(IsLargeScreenCropRequired(true, win7695, 3840, 2160, 1));
  EXPECT_FALSE(IsLargeScreenCropRequired(false, win7696, 3840, 2160, 1));
  EXPECT_FALSE(IsLargeScreenCropRequired(true, win7696, 2560, 1440, 1));
}

}  // namespace
}  // namespace viewer
