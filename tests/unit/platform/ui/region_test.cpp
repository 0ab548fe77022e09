// Regions as the window shapes need them: rounded corners cut where a pixel's centre leaves the
// corner ellipse, rows with the same spans sharing one band, intersections of both.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/ui/region.h"

namespace {

using ui::RECT;
using ui::Region;

int Area(const Region& r) {
  int a = 0;
  for (const RECT& x : r.rects()) a += x.Width() * x.Height();
  return a;
}

TEST(RegionTest, RoundedCornersCutByTheEllipse) {
  struct Case {
    int corner;
    int x, y;
    bool inside;
  };
  // A 600 x 70 banner. Corner 20: a circle of radius 10 centred at (10, 10); corner 10: radius 5.
  const Case cases[] = {
      {20, 0, 0, false},  {20, 2, 2, false},  {20, 3, 3, true},    {20, 0, 10, true},   {20, 10, 0, true},
      {20, 599, 69, false}, {20, 597, 67, false}, {20, 596, 66, true}, {20, 300, 0, true}, {20, 599, 35, true},
      {10, 0, 0, false},  {10, 1, 1, true},   {10, 2, 2, true},    {10, 598, 68, true}, {10, 599, 69, false},
      {0, 0, 0, true},    {0, 599, 69, true}, {0, 600, 0, false},  {0, 0, 70, false},
  };
  for (const Case& c : cases) {
    const Region r = Region::RoundRect(0, 0, 600, 70, c.corner, c.corner);
    EXPECT_EQ(r.Contains(c.x, c.y), c.inside) << "corner " << c.corner << " at " << c.x << "," << c.y;
  }
  // The corners are symmetric: each of the four cuts the same number of pixels.
  const Region r = Region::RoundRect(0, 0, 600, 70, 20, 20);
  const int cut = 600 * 70 - Area(r);
  EXPECT_GT(cut, 0);
  EXPECT_EQ(cut % 4, 0);
  // Rows with the same span share one band: the straight middle is a single rectangle (from row 7,
  // whose end pixels' centres already lie inside the corner circles, to row 62).
  EXPECT_TRUE(std::find(r.rects().begin(), r.rects().end(), RECT{0, 7, 600, 63}) != r.rects().end());
  EXPECT_EQ(r.Bounds(), (RECT{0, 0, 600, 70}));
}

TEST(RegionTest, PixelsMakeBandsAndIntersect) {
  // Two squares side by side over rows 2-4, then one of them over rows 5-6.
  const Region p = Region::FromPixels(RECT{0, 0, 10, 10}, [](int x, int y) {
    return (y >= 2 && y < 5 && ((x >= 1 && x < 3) || (x >= 6 && x < 8))) || (y >= 5 && y < 7 && x >= 6 && x < 8);
  });
  EXPECT_EQ(p.rects(), (std::vector<RECT>{{1, 2, 3, 5}, {6, 2, 8, 5}, {6, 5, 8, 7}}));
  const Region q = Region::FromRect(RECT{2, 4, 7, 9});
  EXPECT_EQ(p.Intersect(q).rects(), (std::vector<RECT>{{2, 4, 3, 5}, {6, 4, 7, 5}, {6, 5, 7, 7}}));
  EXPECT_TRUE(p.Intersect(Region::FromRect(RECT{3, 0, 6, 10})).empty());
  EXPECT_EQ(p.Offset(10, -2).rects().front(), (RECT{11, 0, 13, 3}));
  EXPECT_TRUE(Region::RoundRect(5, 5, 5, 9, 2, 2).empty());
}

}  // namespace
