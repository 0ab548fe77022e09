// The Android caption bar's numbers: its height, the buttons' places and hits, and when the
// navigation keys fire.
#include <gtest/gtest.h>

#include "viewer/windows/android_caption_bar.h"

namespace viewer {
namespace {

TEST(AndroidCaptionBar, HeightFollowsTheLocalModes) {
  EXPECT_EQ(CaptionBarHeight(1920, 1080), 32);
  EXPECT_EQ(CaptionBarHeight(1921, 1080), 64);
  EXPECT_EQ(CaptionBarHeight(1920, 1200), 64);
}

TEST(AndroidCaptionBar, PlacesOnA600PixelBar) {
  const CaptionBarLayout l = LayoutCaptionBar(600, 32);
  EXPECT_EQ(l.gap, 5);
  EXPECT_EQ(l.left[0], 173);
  EXPECT_EQ(l.left[6], 395);
  const CaptionBarLayout wide = LayoutCaptionBar(1000, 64);
  EXPECT_EQ(wide.gap, 10);
  EXPECT_EQ(wide.left[0], (1000 - 448 - 60) / 2);
  // Narrower than the buttons: the first starts left of the frame, truncated toward zero.
  EXPECT_EQ(LayoutCaptionBar(253, 32).left[0], 0);
  EXPECT_EQ(LayoutCaptionBar(251, 32).left[0], -1);
}

TEST(AndroidCaptionBar, HitsAreStrictSidewaysAndInclusiveVertically) {
  const CaptionBarLayout l = LayoutCaptionBar(600, 32);
  struct Case {
    int x, y;
    std::optional<CaptionButton> expected;
  };
  const Case cases[] = {
      {173, 10, std::nullopt},                  // the left edge itself
      {174, 10, CaptionButton::kClose},
      {204, 0, CaptionButton::kClose},          // top edge
      {204, 32, CaptionButton::kClose},         // bottom edge
      {205, 10, std::nullopt},                  // right edge
      {204, 33, std::nullopt},
      {396, 16, CaptionButton::kRecents},
      {173 + 4 * 37 + 1, 16, CaptionButton::kBack},
  };
  for (const Case& c : cases) EXPECT_EQ(CaptionBarHit(l, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(AndroidCaptionBar, NavigationKeys) {
  EXPECT_TRUE(NavigationKeysFire(false, 4, 38));
  EXPECT_FALSE(NavigationKeysFire(false, 4, 37));
  EXPECT_TRUE(NavigationKeysFire(false, 1, 37));
  EXPECT_FALSE(NavigationKeysFire(true, 4, 38));
  EXPECT_EQ(NavigationKeysym(CaptionButton::kBack), 0xFF1Bu);
  EXPECT_EQ(NavigationKeysym(CaptionButton::kHome), 400u);
  EXPECT_EQ(NavigationKeysym(CaptionButton::kRecents), 500u);
  EXPECT_EQ(NavigationKeysym(CaptionButton::kView), std::nullopt);
}

}  // namespace
}  // namespace viewer
