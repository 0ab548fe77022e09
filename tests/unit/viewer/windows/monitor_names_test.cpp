// The host's monitor names in the monitor windows' menus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/ui_constants.h"
#include "viewer/windows/monitor_names.h"

namespace {

using viewer::RenameMonitorItems;
using viewer::SplitMonitorNames;

TEST(MonitorNames, PiecesEndAtEachBar) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"A|B|", {"A", "B"}},
      {"A|B", {"A"}},  // text after the last bar is no name
      {"A", {}},
      {"", {}},
      {"|Dell U2720Q|", {"", "Dell U2720Q"}},
      {"Écran|", {"Écran"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitMonitorNames(c.text), c.names) << c.text;
}

// Two monitor windows' View menus, each holding "Monitor 1" to "Monitor 3" in a submenu; monitor 2
// checked and monitor 3 greyed in the first.
class MonitorItems : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int w = 0; w < 2; ++w) {
      ui::HMENU bar = ui::CreateMenu(), monitors = ui::CreatePopupMenu();
      for (int i = 1; i <= 3; ++i)
        ui::AppendMenu(monitors, (w == 0 && i == 2 ? ui::MF_CHECKED : 0) | (w == 0 && i == 3 ? ui::MF_GRAYED : 0),
                       static_cast<ui::UINT_PTR>(51001 + i), "Monitor " + std::to_string(i));
      ui::AppendMenu(bar, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(monitors), "View");
      menus.push_back(bar);
    }
  }
  void TearDown() override {
    for (ui::HMENU m : menus) ui::DestroyMenu(m);
  }
  std::vector<std::string> Texts(ui::HMENU m) {
    std::vector<std::string> out;
    for (int i = 1; i <= 3; ++i) out.push_back(ui::GetMenuString(m, static_cast<ui::UINT>(51001 + i), ui::MF_BYCOMMAND));
    return out;
  }
  std::vector<ui::HMENU> menus;
};

TEST_F(MonitorItems, NamedMonitorsOfTheHostAreRenamedInEveryWindow) {
  struct Case {
    const char* text;
    int host_monitors;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"A|B|", 2, {"A", "B", "Monitor 3"}},
      {"A|B|C|", 2, {"A", "B", "Monitor 3"}},  // only the host's monitors
      {"A|", 3, {"A", "Monitor 2", "Monitor 3"}},  // fewer names: the rest keep their texts
      {"A", 3, {"Monitor 1", "Monitor 2", "Monitor 3"}},
  };
  for (const Case& c : cases) {
    TearDown();
    menus.clear();
    SetUp();
    const std::vector<std::string> names = SplitMonitorNames(c.text);
    RenameMonitorItems(menus, names, c.host_monitors);
    for (ui::HMENU m : menus) EXPECT_EQ(Texts(m), c.want) << c.text;
  }
  // The states stay: monitor 2 checked, monitor 3 greyed.
  RenameMonitorItems(menus, {"A", "B", "C"}, 3);
  EXPECT_EQ(Texts(menus[0]), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(ui::GetMenuState(menus[0], 51003, ui::MF_BYCOMMAND) & ui::MF_CHECKED);
  EXPECT_TRUE(ui::GetMenuState(menus[0], 51004, ui::MF_BYCOMMAND) & ui::MF_GRAYED);
  EXPECT_FALSE(ui::GetMenuState(menus[1], 51003, ui::MF_BYCOMMAND) & ui::MF_CHECKED);
}

}  // namespace
