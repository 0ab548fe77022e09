// The remote cursor part's shape on its own: which cursor the client area shows after the host's
// shapes come and go, and which shapes it destroys on the way.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/ui/surface.h"
#include "platform/ui/ui.h"
#include "viewer/session/session_remote_cursor.h"

namespace viewer {
namespace {

ui::HCURSOR MakeCursor() { return ui::CreateCursorFromPicture(ui::Surface(4, 4), ui::POINT{1, 1}); }

TEST(RemoteCursorShape, TheClientAreaShowsTheLastValidShapeAndReplacedShapesAreDestroyed) {
  enum Op { kValid, kInvalid, kFree };
  struct Step {
    Op op;
    int cursor;  // index of the case's cursors; -1: none
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int shown;                  // -1: the local cursor
    std::array<bool, 2> alive;  // the two cursors after the steps
  } cases[] = {
      {"a valid shape is shown", {{kValid, 0}}, 0, {true, true}},
      {"a new shape replaces the old, which goes", {{kValid, 0}, {kValid, 1}}, 1, {false, true}},
      {"the same shape again is kept", {{kValid, 0}, {kValid, 0}}, 0, {true, true}},
      {"not valid hides the shape but keeps it", {{kValid, 0}, {kInvalid, -1}}, -1, {true, true}},
      {"a shape hidden and set again is shown", {{kValid, 0}, {kInvalid, -1}, {kValid, 0}}, 0, {true, true}},
      {"a cursor that comes as not valid is not taken", {{kValid, 0}, {kInvalid, 1}}, -1, {true, true}},
      {"nothing held and not valid: the local cursor", {{kInvalid, -1}}, -1, {true, true}},
      {"freed: the shape goes and the local cursor is shown", {{kValid, 0}, {kFree, -1}}, -1, {false, true}},
  };
  for (const Case& c : cases) {
    const std::array<ui::HCURSOR, 2> cursors{MakeCursor(), MakeCursor()};
    ASSERT_NE(cursors[0], nullptr);
    ASSERT_NE(cursors[1], nullptr);
    RemoteCursorShape shape;
    for (const Step& s : c.steps) {
      ui::HCURSOR cursor = s.cursor < 0 ? nullptr : cursors[s.cursor];
      if (s.op == kFree) shape.Free();
      else shape.Set(s.op == kValid, cursor);
    }
    EXPECT_EQ(shape.ForClient(), c.shown < 0 ? nullptr : cursors[c.shown]) << c.name;
    // Destroying reports whether the cursor still existed.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ui::DestroyCursor(cursors[i]), c.alive[i]) << c.name << " cursor " << i;
  }
}

TEST(RemoteCursorShape, TheHeldShapeGoesWithItsHolder) {
  ui::HCURSOR cursor = MakeCursor();
  ASSERT_NE(cursor, nullptr);
  {
    RemoteCursorShape shape;
    shape.Set(true, cursor);
    shape.Set(false, nullptr);
  }
  EXPECT_FALSE(ui::DestroyCursor(cursor));
}

}  // namespace
}  // namespace viewer
