// The placement keys a tear-down writes, on the view-layout part alone.
#include "viewer/session/session_view_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace viewer {
namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

PlacementRecord Record(int32_t l, int32_t t, int32_t r, int32_t b) {
  PlacementRecord p;
  p.ltrb = {l, t, r, b};
  return p;
}

TEST(SessionViewLayoutTest, KeysToSaveFollowTheModeInUse) {
  struct Case {
    const char* name;
    std::optional<PlacementRecord> monitors, frame;
    std::string prefix, host_desc;
    bool multiple_windows, maximized;
    Keys want;
  };
  const Case cases[] = {
      {"nothing placed writes nothing", std::nullopt, std::nullopt, "Office PC-Multi", "Office PC", false, true, {}},
      {"the frame alone: its keys with the maximised state",
       std::nullopt,
       Record(10, 20, 810, 620),
       "Office PC-Multi",
       "Office PC",
       false,
       true,
       {{"Office PC-isMaximized-1", "1"},
        {"Office PC-Left-1", "10"},
        {"Office PC-Right-1", "810"},
        {"Office PC-Top-1", "20"},
        {"Office PC-Bottom-1", "620"}}},
      {"one window per monitor: the maximised state goes with the monitors' record",
       Record(0, 0, 1920, 1080),
       Record(10, 20, 810, 620),
       "Office PC-Multi",
       "Office PC",
       true,
       false,
       {{"Office PC-Multi-isMaximized-1", "0"},
        {"Office PC-Multi-Left-1", "0"},
        {"Office PC-Multi-Right-1", "1920"},
        {"Office PC-Multi-Top-1", "0"},
        {"Office PC-Multi-Bottom-1", "1080"},
        {"Office PC-Left-1", "10"},
        {"Office PC-Right-1", "810"},
        {"Office PC-Top-1", "20"},
        {"Office PC-Bottom-1", "620"}}},
      {"a partly set record is written whole",
       std::nullopt,
       Record(5, kUnsetPlacement, kUnsetPlacement, kUnsetPlacement),
       "",
       "PC",
       false,
       false,
       {{"PC-isMaximized-1", "0"},
        {"PC-Left-1", "5"},
        {"PC-Right-1", std::to_string(kUnsetPlacement)},
        {"PC-Top-1", std::to_string(kUnsetPlacement)},
        {"PC-Bottom-1", std::to_string(kUnsetPlacement)}}},
      {"a host description cannot shape the settings file",
       std::nullopt,
       Record(1, 2, 3, 4),
       "",
       "a]\n[b=c",
       false,
       false,
       {{"a___b_c-isMaximized-1", "0"},
        {"a___b_c-Left-1", "1"},
        {"a___b_c-Right-1", "3"},
        {"a___b_c-Top-1", "2"},
        {"a___b_c-Bottom-1", "4"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionViewLayout layout;
    if (c.monitors) layout.SetPlacement(1, *c.monitors);
    if (c.frame) layout.SetPlacement(2, *c.frame);
    layout.SetMultipleWindowKeyPrefix(c.prefix);
    layout.SetFrameMaximized(c.maximized);
    EXPECT_EQ(layout.KeysToSave(c.host_desc, c.multiple_windows), c.want);
  }
}

// The record the commands read back is the one last placed, each index on its own.
TEST(SessionViewLayoutTest, EachRecordKeepsItsLastPlacement) {
  SessionViewLayout layout;
  EXPECT_FALSE(layout.placement(1).AnySet());
  EXPECT_FALSE(layout.placement(2).AnySet());
  layout.SetPlacement(2, Record(1, 2, 3, 4));
  layout.SetPlacement(2, Record(5, 6, 7, 8));
  EXPECT_FALSE(layout.placement(1).AnySet());
  EXPECT_EQ(layout.placement(2).ltrb, (std::array<int32_t, 4>{5, 6, 7, 8}));
}

}  // namespace
}  // namespace viewer
