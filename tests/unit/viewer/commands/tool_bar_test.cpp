// The toolbar object's menus: which are loaded when, what a query on an unbuilt View menu answers,
// and how the View menu follows the host's monitors.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/ui/menu.h"
#include "platform/ui/ui.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/commands/recording_option_handler.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/tool_bar.h"

namespace viewer {
namespace {

bool Present(ui::HMENU m, int id) { return MenuItemState(m, id) != ui::kMenuQueryFailed; }

// A listed resolution's item is 10001 + its index and a monitor's 51001 + its number; nothing before
// the first has an item.
TEST(MenuIds, ResolutionAndMonitorItemsByIndex) {
  const struct {
    int index, resolution, monitor;
  } cases[] = {{-1, -1, -1}, {0, 10001, 51001}, {2, 10003, 51003}, {5, 10006, 51006}};
  for (const auto& c : cases) {
    EXPECT_EQ(menu::ResolutionMenuId(c.index), c.resolution) << c.index;
    EXPECT_EQ(menu::MonitorMenuId(c.index), c.monitor) << c.index;
  }
}

TEST(ToolBar, ActionsAndUtilitiesAtInitialisationViewAtFirstShow) {
  zvtest::RecordingOptionHandler h;
  ToolBar bar;
  bar.SetViewerEventCallback(&h);
  EXPECT_EQ(bar.actions_menu(), nullptr);
  bar.InitializeToolBar(nullptr, nullptr, nullptr);
  ASSERT_NE(bar.actions_menu(), nullptr);
  ASSERT_NE(bar.utilities_menu(), nullptr);
  EXPECT_TRUE(Present(bar.actions_menu(), menu::kRestartSafeMode));  // inside the Restart popup
  EXPECT_TRUE(Present(bar.utilities_menu(), menu::kPauseRecording));
  EXPECT_EQ(bar.view_menu(), nullptr);
  EXPECT_EQ(bar.ViewMenuState(menu::kOriginal), ui::kMenuQueryFailed);

  bar.ShowToolBar();
  ASSERT_TRUE(bar.view_menu_built());
  EXPECT_TRUE(IsMenuItemChecked(bar.view_menu(), menu::kBestFit));
  EXPECT_FALSE(IsMenuItemChecked(bar.view_menu(), menu::kOriginal));
  EXPECT_EQ(ui::GetMenuState(bar.actions_menu(), menu::kBlockRemoteInput, ui::MF_BYCOMMAND) & ui::MF_GRAYED, ui::MF_GRAYED);
}

TEST(ToolBar, ReducedActionsMenuForOsCode3AndAdminItemInAdminMode) {
  zvtest::RecordingOptionHandler h;
  h.answers.GetHostOSType = 3;
  ToolBar bar;
  bar.SetViewerEventCallback(&h);
  bar.InitializeToolBar(nullptr, nullptr, nullptr);
  EXPECT_EQ(ui::GetMenuItemCount(bar.actions_menu()), 2);

  h.answers.GetHostOSType = 1;
  h.answers.IsInAdminMode = 1;
  h.answers.IsBlankHostScreen = true;
  bar.InitializeToolBar(nullptr, nullptr, nullptr);
  EXPECT_FALSE(Present(bar.actions_menu(), menu::kReconnectAsAdmin));
  EXPECT_TRUE(IsMenuItemChecked(bar.actions_menu(), menu::kBlankHostScreen));
}

TEST(ToolBar, MonitorItemsFollowTheHostsMonitorCount) {
  struct Case {
    int monitors;
    std::vector<int> present, absent;
  };
  const Case cases[] = {
      {1, {menu::kMonitor1}, {menu::kMonitor2, menu::kAllMonitorsOneWindow, menu::kAllMonitorsMultipleWindow}},
      {3, {menu::kMonitor1, menu::kMonitor1 + 2, menu::kAllMonitorsOneWindow, menu::kAllMonitorsMultipleWindow},
       {menu::kMonitor1 + 3, menu::kMonitor1 + 5}},
  };
  for (const Case& c : cases) {
    zvtest::RecordingOptionHandler h;
    h.answers.GetCurrentMonitorType = 1;
    ToolBar bar;
    bar.SetViewerEventCallback(&h);
    bar.SetHostMonitorCount(c.monitors);
    bar.ShowToolBar();
    for (int id : c.present) EXPECT_TRUE(Present(bar.view_menu(), id)) << c.monitors << " monitors, " << id;
    for (int id : c.absent) EXPECT_FALSE(Present(bar.view_menu(), id)) << c.monitors << " monitors, " << id;
  }
}

TEST(ToolBar, CurrentMonitorHoldsTheResolutionSubmenu) {
  zvtest::RecordingOptionHandler h;
  h.answers.GetCurrentMonitorType = 2;
  h.answers.GetResolutionList = {"1920*1080", "1280*720", "1024*768"};
  h.answers.GetCurrentResolution = "1280*720";
  ToolBar bar;
  bar.SetViewerEventCallback(&h);
  bar.SetHostMonitorCount(2);
  bar.ShowToolBar();
  EXPECT_TRUE(IsMenuItemChecked(bar.view_menu(), menu::kFirstResolutionItem + 1));
  EXPECT_FALSE(IsMenuItemChecked(bar.view_menu(), menu::kFirstResolutionItem));
  EXPECT_FALSE(Present(bar.view_menu(), menu::kMonitor2));  // now a popup named "Monitor 2"
  EXPECT_EQ(bar.resolutions().size(), 3u);

  // Back to monitor 1: the submenu moves and monitor 2 is an item again.
  h.answers.GetCurrentMonitorType = 1;
  bar.UpdateMonitorMenuChecks();
  EXPECT_TRUE(Present(bar.view_menu(), menu::kMonitor2));
  EXPECT_FALSE(Present(bar.view_menu(), menu::kMonitor1));
  EXPECT_TRUE(IsMenuItemChecked(bar.view_menu(), menu::kFirstResolutionItem + 1));
}

// How the View menu adapts to the host and to the view-only policies of the settings file.
TEST(ToolBar, ViewMenuPerHostAndPolicy) {
  constexpr ui::UINT kAbsent = ui::kMenuQueryFailed;
  struct Case {
    const char* name;
    int os;
    bool wayland, cli, instant;
    const char* settings;  // [General Settings] lines
    ui::UINT cursor_state, view_only_state;  // check and grey bits, or absent
    int items_lost;        // against a plain Windows host's View menu
  };
  const Case cases[] = {
      {"windows host", 1, false, false, false, "", 0, 0, 0},
      {"wayland linux host: cursor item and its separator gone", 6, true, false, false, "", kAbsent, 0, 2},
      {"command-line linux host: cursor item grey", 6, false, true, false, "", ui::MF_GRAYED, 0, 0},
      {"os code 3: no cursor item, no Monitor 1", 3, false, false, false, "", kAbsent, 0, 2},
      {"instant session: no View Only", 1, false, false, true, "", 0, kAbsent, 1},
      {"ViewOnlyWeb: checked and grey", 1, false, false, false, "ViewOnlyWeb=1\n", 0, ui::MF_CHECKED | ui::MF_GRAYED, 0},
      {"ViewOnlyPolicyFlag: checked", 1, false, false, false, "ViewOnlyPolicyFlag=1\n", 0, ui::MF_CHECKED, 0},
      {"instant with ViewOnlyWeb: still absent", 1, false, false, true, "ViewOnlyWeb=1\n", 0, kAbsent, 1},
  };
  zvtest::TempDir dir;
  int plain_count = -1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ini = dir.File("settings.ini");
    std::ofstream(ini, std::ios::trunc) << "[General Settings]\n" << c.settings;
    zvtest::RecordingOptionHandler h;
    h.answers.GetHostOSType = c.os;
    h.answers.IsWaylandHost = c.wayland;
    h.answers.IsCliHost = c.cli;
    h.answers.IsInstantSession = c.instant;
    h.answers.GetSettingsIniPath = ini;
    ToolBar bar;
    bar.SetViewerEventCallback(&h);
    bar.InitializeToolBar(nullptr, nullptr, nullptr);
    bar.ShowToolBar();
    ui::HMENU m = bar.view_menu();
    ASSERT_NE(m, nullptr);
    const int count = ui::GetMenuItemCount(m);
    if (plain_count < 0) plain_count = count;
    EXPECT_EQ(plain_count - count, c.items_lost);
    auto bits = [&](int id) {
      const ui::UINT s = MenuItemState(m, id);
      return s == kAbsent ? s : s & (ui::MF_CHECKED | ui::MF_GRAYED);
    };
    EXPECT_EQ(bits(menu::kShowRemoteCursor), c.cursor_state);
    EXPECT_EQ(bits(menu::kViewOnly), c.view_only_state);
    // Language texts stand in for the resource texts, English when no library gave them.
    EXPECT_EQ(ui::GetMenuString(m, menu::kAutoQuality, ui::MF_BYCOMMAND), "Auto");
  }
}

TEST(RemoveMenuItemsByText, RemovesEveryItemWithListedTextPopupsIncluded) {
  ToolBar bar;
  bar.InitializeToolBar(nullptr, nullptr, nullptr);
  ui::HMENU m = bar.actions_menu();
  RemoveMenuItemsByText(m, {"Restart", "Force Quit", "No such text"});
  EXPECT_FALSE(Present(m, menu::kForceQuit));
  EXPECT_FALSE(Present(m, menu::kRestart));
  EXPECT_FALSE(Present(m, menu::kRestartSafeMode));  // went with its popup
  EXPECT_TRUE(Present(m, menu::kLockNow));
}

// Items as letters, separators as '-': what is left after DropStraySeparators.
std::string Shape(ui::HMENU m) {
  std::string out;
  for (int pos = 0; pos < ui::GetMenuItemCount(m); ++pos) {
    if (ui::GetMenuState(m, static_cast<ui::UINT>(pos), ui::MF_BYPOSITION) & ui::MF_SEPARATOR)
      out += '-';
    else
      out += ui::GetMenuString(m, static_cast<ui::UINT>(pos), ui::MF_BYPOSITION);
  }
  return out;
}

TEST(DropStraySeparators, KeepsOnlySeparatorsBetweenItems) {
  struct Case {
    std::string items, left;
  };
  const std::vector<Case> cases = {{"ab-c-", "ab-c"}, {"-a-b", "a-b"}, {"a--b", "a-b"}, {"a---b--", "a-b"},
                                   {"---", ""},       {"a-b", "a-b"},  {"", ""},         {"-", ""}};
  for (const Case& c : cases) {
    ui::HMENU m = ui::CreatePopupMenu();
    ui::UINT id = 100;
    for (char ch : c.items) {
      if (ch == '-')
        ui::AppendMenu(m, ui::MF_SEPARATOR, 0, "");
      else
        ui::AppendMenu(m, ui::MF_STRING, id++, std::string(1, ch));
    }
    DropStraySeparators(m);
    EXPECT_EQ(Shape(m), c.left) << c.items;
    ui::DestroyMenu(m);
  }
}

// Opening the Utilities menu reads the pause policy again: "1" greys Pause Recording, anything else
// (a missing value included) leaves it as it was.
TEST(ToolBar, PauseRecordPolicyGreysPauseRecordingWhenTheMenuOpens) {
  const std::pair<const char*, bool> cases[] = {{"PauseRecordPolicy=1\n", true}, {"PauseRecordPolicy=0\n", false},
                                                {"PauseRecordPolicy=10\n", false}, {"", false}};
  zvtest::TempDir dir;
  for (const auto& [settings, grey] : cases) {
    SCOPED_TRACE(settings);
    const std::string ini = dir.File("settings.ini");
    std::ofstream(ini, std::ios::trunc) << "[General Settings]\n" << settings;
    zvtest::RecordingOptionHandler h;
    h.answers.GetSettingsIniPath = ini;
    ToolBar bar;
    bar.SetViewerEventCallback(&h);
    bar.InitializeToolBar(nullptr, nullptr, nullptr);
    ui::HMENU m = bar.utilities_menu();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(MenuItemState(m, menu::kPauseRecording) & ui::MF_GRAYED, 0u);
    bar.ShowUtilitiesMenu();  // no bar window: the menu is prepared but not run
    EXPECT_EQ((MenuItemState(m, menu::kPauseRecording) & ui::MF_GRAYED) != 0, grey);
  }
}

// The Utilities menu's last entry is Sticky Note: nothing follows its closing separator.
TEST(DropStraySeparators, TheUtilitiesMenuEndsWithAnItem) {
  ToolBar bar;
  bar.InitializeToolBar(nullptr, nullptr, nullptr);
  ui::HMENU m = bar.utilities_menu();
  const int n = ui::GetMenuItemCount(m);
  ASSERT_GT(n, 0);
  EXPECT_EQ(ui::GetMenuItemID(m, n - 1), static_cast<ui::UINT>(menu::kStickyNote));
  EXPECT_EQ(Shape(m), "ChatWhiteboard-Record Now!Sticky Note");
}

}  // namespace
}  // namespace viewer
