// The first picture's value-only rules: the Android sound restriction and the schedule's defaults.
#include <gtest/gtest.h>

#include "viewer/commands/first_frame_rules.h"

namespace viewer {
namespace {

TEST(FirstFrameRules, AndroidSoundRestriction) {
  struct Case {
    int32_t os, build;
    const char* detail;
    bool restricted;
  };
  const Case cases[] = {
      {4, 118, "33", true},    // build too old
      {4, 119, "29", false},   // the first build and version that play sound
      {4, 119, "28.1", true},  // Android 9
      {4, 200, "", true},      // no version number reads as 0
      {4, 200, "x29", true},
      {4, 200, "99999999999", false},  // a huge number does not overflow
      {1, 100, "10.0", false},         // only Android hosts
      {2, 1, "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AndroidSoundRestricted(c.os, c.build, c.detail), c.restricted) << c.os << " " << c.build << " " << c.detail;
  EXPECT_EQ(AndroidVersionNumber("29.0.1"), 29);
}

TEST(FirstFrameRules, ScheduleDefaultsOnlyOnceAndOnlyWhenNothingFixedThem) {
  EXPECT_TRUE(ScheduledDefaultsApply(true, false, false, false, false));
  EXPECT_FALSE(ScheduledDefaultsApply(false, false, false, false, false));  // not a scheduler host
  EXPECT_FALSE(ScheduledDefaultsApply(true, true, false, false, false));    // concurrent access
  EXPECT_FALSE(ScheduledDefaultsApply(true, false, true, false, false));    // a later connection
  EXPECT_FALSE(ScheduledDefaultsApply(true, false, false, true, false));    // blank host screen fixed
  EXPECT_FALSE(ScheduledDefaultsApply(true, false, false, false, true));    // block remote input fixed
}

}  // namespace
}  // namespace viewer
