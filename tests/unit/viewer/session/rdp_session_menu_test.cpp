#include "viewer/session/rdp_session_menu.h"

#include <gtest/gtest.h>

namespace {

using viewer::PlanRdpSessionMenu;
using viewer::RdpMenuPlan;

TEST(RdpSessionMenu, TheSessionIdIsWhatTheBracketsHold) {
  struct Case {
    const char* entry;
    const char* id;
  } cases[] = {{"[11]user (Console)", "11"}, {"[12]rdp-2", "12"}, {"[]x", ""}, {"[7", "7"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(viewer::RdpSessionIdOf(c.entry), c.id) << c.entry;
}

// Which item is checked, which session becomes selected, which ids the commands choose.
TEST(RdpSessionMenu, ANewMenuChecksTheConsoleAndAnOldOneTheSelectedSession) {
  const std::vector<std::string> list = {"[11]user (Console)", "[12]rdp-2", "[13]rdp-3"};
  struct Case {
    const char* name;
    bool existed;
    const char* selected_before;
    std::vector<bool> checked;
    const char* selected_after;
    size_t log_lines;
    bool host_server;
  } cases[] = {
      {"new menu", false, "", {true, false, false}, "11", 4, true},
      {"new menu, a session chosen before", false, "13", {true, false, false}, "11", 4, true},
      {"existing menu, nothing chosen", true, "", {true, false, false}, "", 0, false},
      {"existing menu, 12 chosen", true, "12", {false, true, false}, "12", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RdpMenuPlan plan = PlanRdpSessionMenu(list, c.existed, c.selected_before);
    ASSERT_EQ(plan.items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(plan.items[i].id, 25001 + static_cast<int>(i));
      EXPECT_EQ(plan.items[i].text, list[i]);
      EXPECT_EQ(plan.items[i].checked, c.checked[i]) << i;
      EXPECT_FALSE(plan.items[i].greyed);
    }
    EXPECT_EQ(plan.session_ids, (std::map<int, std::string>{{25001, "11"}, {25002, "12"}, {25003, "13"}}));
    EXPECT_EQ(plan.selected, c.selected_after);
    EXPECT_EQ(plan.log_lines.size(), c.log_lines);
    EXPECT_EQ(plan.host_server_machine, c.host_server);
    EXPECT_TRUE(plan.apply_state);
  }
}

TEST(RdpSessionMenu, ALoneNoActiveSessionInAnExistingMenuIsGreyAndChangesNothingElse) {
  const RdpMenuPlan gone = PlanRdpSessionMenu({"[NoActiveSession]"}, true, "12");
  ASSERT_EQ(gone.items.size(), 1u);
  EXPECT_TRUE(gone.items[0].greyed);
  EXPECT_FALSE(gone.apply_state);
  EXPECT_TRUE(gone.session_ids.empty());
  // In a new menu it is an entry like any other.
  const RdpMenuPlan first = PlanRdpSessionMenu({"[NoActiveSession]"}, false, "");
  EXPECT_FALSE(first.items[0].greyed);
  EXPECT_TRUE(first.apply_state);
}

}  // namespace
