// The Original view's scroll steps and their clamping.
#include <gtest/gtest.h>

#include "viewer/windows/frame_scroll.h"

namespace viewer {
namespace {

TEST(FrameScroll, StepsAndClamping) {
  struct Case {
    const char* name;
    int code, thumb;
    ScrollAxis axis;
    bool moves;
    int position;
  };
  const Case cases[] = {
      {"line left at 0 does nothing", 0, 0, {0, 3000, 1000}, false, 0},
      {"line right", 1, 0, {0, 3000, 1000}, true, 2},
      {"page right stops at range - page", 3, 0, {1990, 3000, 1000}, true, 2000},
      {"page left", 2, 0, {1000, 3000, 1000}, true, 750},
      {"a page of 3 steps 0", 3, 0, {10, 3000, 3}, false, 10},
      {"thumb track to the current position", 5, 500, {500, 3000, 1000}, false, 500},
      {"thumb position", 4, 1200, {500, 3000, 1000}, true, 1200},
      {"thumb beyond the end", 5, 2500, {500, 3000, 1000}, true, 2000},
      {"end scroll", 8, 0, {500, 3000, 1000}, false, 500},
      {"top", 6, 0, {500, 3000, 1000}, false, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollAxis h = c.axis, v{0, 0, 0};
    EXPECT_EQ(ScrollDisplayBy(h, v, FrameScrollStep(c.code, c.thumb, h), 0), c.moves);
    EXPECT_EQ(h.position, c.position);
    EXPECT_EQ(v.position, 0);
  }
}

}  // namespace
}  // namespace viewer
