#include <gtest/gtest.h>

#include "viewer/windows/display_placement.h"

namespace {

using viewer::DisplayPlacement;
using viewer::DisplayPlacementInput;

TEST(DisplayPlacementTest, Table) {
  struct Case {
    const char* name;
    DisplayPlacementInput in;
    DisplayPlacement expected;
  };
  auto in = [](int cw, int ch, int rw, int rh) {
    DisplayPlacementInput i;
    i.client_width = cw;
    i.client_height = ch;
    i.remote_width = rw;
    i.remote_height = rh;
    return i;
  };
  DisplayPlacementInput android = in(1000, 732, 1080, 1920);
  android.android = true;
  android.caption_height = 32;
  DisplayPlacementInput original = in(1000, 700, 1920, 1080);
  original.original_view = true;
  DisplayPlacementInput full_small_margin = in(1920, 1080, 1920, 1200);
  full_small_margin.full_screen = full_small_margin.first_size_done = true;
  DisplayPlacementInput full_big_margin = in(1920, 1080, 1280, 1024);
  full_big_margin.full_screen = full_big_margin.first_size_done = true;
  DisplayPlacementInput sizing = full_small_margin;
  sizing.apply_fill_rule = false;
  const std::vector<Case> cases = {
      {"wide remote in a taller client: letterbox top and bottom", in(1000, 700, 1920, 1080), {0, 69, 1000, 562, false}},
      {"tall remote in a wide client: pillarbox", in(1600, 700, 1280, 1024), {362, 0, 875, 700, false}},
      {"Android with its caption bar", android, {303, 32, 393, 700, false}},
      {"Original view takes the whole area", original, {0, 0, 1000, 700, false}},
      {"full screen with margins under 8 % fills", full_small_margin, {0, 0, 1920, 1080, true}},
      {"full screen with a wide margin keeps the fit", full_big_margin, {285, 0, 1350, 1080, true}},
      {"no fill rule while sizing", sizing, {96, 0, 1728, 1080, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(viewer::PlaceDisplay(c.in), c.expected) << c.name;
}

TEST(InitialPlacementTest, HostResAndEvenContent) {
  EXPECT_EQ(viewer::ParseHostRes("1920*1080").width, 1920);
  EXPECT_EQ(viewer::ParseHostRes("1920*1080").height, 1080);
  EXPECT_EQ(viewer::ParseHostRes("1280").height, 0);
  EXPECT_EQ(viewer::ParseHostRes("x*y").width, 0);
  EXPECT_EQ(viewer::EvenContentSize(1367, 701).width, 1366);
  EXPECT_EQ(viewer::EvenContentSize(1367, 701).height, 700);
}

TEST(InitialPlacementTest, SavedRectangleTable) {
  const std::vector<ui::RECT> monitors = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
  struct Case {
    const char* name;
    viewer::SavedPlacement saved;
    bool android;
    std::optional<ui::RECT> expected;
  };
  const std::vector<Case> cases = {
      {"nothing saved", {}, false, std::nullopt},
      {"saved on the first monitor", {100, 50, 1100, 750, false}, false, ui::RECT{100, 50, 1100, 750}},
      {"corner on the second monitor", {2000, 10, 2800, 610, false}, false, ui::RECT{2000, 10, 2800, 610}},
      {"corner too near the right edge", {1700, 10, 2500, 610, false}, false, std::nullopt},
      {"corner within 16 pixels above the top", {100, -16, 900, 584, false}, false, ui::RECT{100, -16, 900, 584}},
      {"corner off every monitor", {-3000, 10, -2000, 610, false}, false, std::nullopt},
      {"maximised: 80 % of it, 10 % in", {0, 0, 1000, 705, true}, false, ui::RECT{100, 70, 900, 634}},
      // The corner is worked out in fractions and cut towards zero: just above the top, -5.5 is -5.
      {"maximised just above the top", {100, -16, 1100, 89, true}, false, ui::RECT{200, -5, 1000, 79}},
      {"Android is never moved", {100, 50, 1100, 750, false}, true, std::nullopt},
      {"no right edge saved", {100, 50, std::nullopt, 750, false}, false, std::nullopt},
      {"no bottom edge saved", {100, 50, 1100, std::nullopt, false}, false, std::nullopt},
      {"inverted rectangle", {1100, 50, 100, 750, false}, false, std::nullopt},
      {"maximised with its corner off every monitor", {-3000, 0, -2000, 705, true}, false, std::nullopt},
      {"maximised with an edge missing", {0, 0, std::nullopt, 705, true}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto m = viewer::InitialWindowMove(c.saved, monitors, c.android);
    ASSERT_EQ(m.has_value(), c.expected.has_value()) << c.name;
    if (m) {
      EXPECT_EQ(m->rect, *c.expected) << c.name;
    }
  }
  EXPECT_EQ(viewer::ParsePlacementValue("-50000"), std::nullopt);
  EXPECT_EQ(viewer::ParsePlacementValue(""), std::nullopt);
  EXPECT_EQ(viewer::ParsePlacementValue("-120"), -120);
}

}  // namespace
