#include <gtest/gtest.h>

#include "platform/ui/menu.h"
#include "platform/ui/ui.h"
#include "tests/unit/platform/ui/ui_test_support.h"

namespace {

using namespace ui;

// The toolbar's View menu as the viewer builds it: view sizes, quality and the monitor choices.
HMENU BuildViewMenu() {
  HMENU bar = LoadMenuIndirect({{"View", 0, 0,
                                 {{"Best Fit", 40024, MF_CHECKED, {}},
                                  {"Original", 40101, 0, {}},
                                  {"", 0, MF_SEPARATOR, {}},
                                  {"Monitors", 0, 0,
                                   {{"All Monitor (One Window)", 51001, MF_CHECKED, {}},
                                    {"Monitor 1", 51002, 0, {}},
                                    {"All Monitor (Multiple Window)", 51009, 0, {}}}},
                                  {"Show Remote Cursor", 40122, 0, {}}}}});
  return GetSubMenu(bar, 0);
}

TEST(MenuTest, StateQueriesAndChangesFollowTheViewerUses) {
  HMENU view = BuildViewMenu();
  ASSERT_TRUE(view);
  struct Case {
    const char* what;
    HMENU menu;
    UINT item, flags;
    UINT expect_state;
  } cases[] = {
      // A frame's own menu and a toolbar menu not built yet: all bits set, so "checked" tests pass.
      {"null menu by command", nullptr, 40024, MF_BYCOMMAND, kMenuQueryFailed},
      {"null menu by position", nullptr, 0, MF_BYPOSITION, kMenuQueryFailed},
      {"checked item", view, 40024, MF_BYCOMMAND, MF_CHECKED},
      {"plain item", view, 40101, MF_BYCOMMAND, 0},
      {"item inside a popup, by command", view, 51001, MF_BYCOMMAND, MF_CHECKED},
      {"missing item", view, 40999, MF_BYCOMMAND, kMenuQueryFailed},
      {"separator by position", view, 2, MF_BYPOSITION, MF_SEPARATOR},
      {"popup by position: item count in bits 8-15", view, 3, MF_BYPOSITION, (3u << 8) | MF_POPUP},
      {"position past the end", view, 9, MF_BYPOSITION, kMenuQueryFailed},
  };
  for (const auto& c : cases) EXPECT_EQ(GetMenuState(c.menu, c.item, c.flags), c.expect_state) << c.what;
  EXPECT_TRUE(GetMenuState(nullptr, 40024, MF_BYCOMMAND) & MF_CHECKED);

  // Check marks and greying; the previous state comes back.
  EXPECT_EQ(CheckMenuItem(view, 40024, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(CheckMenuItem(view, 40101, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(GetMenuState(view, 40101, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  EXPECT_EQ(EnableMenuItem(view, 40122, MF_BYCOMMAND | MF_DISABLED), 0u);
  EXPECT_EQ(GetMenuState(view, 40122, MF_BYCOMMAND), MF_DISABLED);
  EXPECT_EQ(EnableMenuItem(view, 40122, MF_BYCOMMAND | MF_ENABLED), MF_DISABLED);
  EXPECT_TRUE(CheckMenuRadioItem(view, 51001, 51009, 51009, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuState(view, 51001, MF_BYCOMMAND), 0u);
  EXPECT_EQ(GetMenuState(view, 51009, MF_BYCOMMAND), MF_CHECKED);
  // Changes to an absent menu do nothing and say so.
  EXPECT_EQ(CheckMenuItem(nullptr, 40024, MF_CHECKED), kMenuQueryFailed);
  EXPECT_EQ(EnableMenuItem(nullptr, 40050, MF_GRAYED), kMenuQueryFailed);
  EXPECT_EQ(GetMenuString(view, 40101, MF_BYCOMMAND), "Original");
  EXPECT_EQ(GetMenuItemID(view, 0), 40024u);
  EXPECT_EQ(GetMenuItemID(view, 3), kMenuQueryFailed);
}

TEST(MenuTest, RdpSessionListIsReplacedAtPositionZero) {
  HMENU host = CreatePopupMenu();
  AppendMenu(host, MF_STRING, 40115, "Disconnect RDP");
  auto add_list = [&](std::vector<std::pair<std::string, bool>> entries, bool grey_only) {
    if (GetMenuItemCount(host) > 1) {
      EXPECT_TRUE(DeleteMenu(host, 0, MF_BYPOSITION));
    }
    HMENU list = CreatePopupMenu();
    EXPECT_TRUE(InsertMenu(host, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(list), "RDP Session List"));
    UINT id = 25001;
    for (auto& [text, checked] : entries) {
      AppendMenu(list, (grey_only ? MF_GRAYED : 0) | (checked ? MF_CHECKED : 0), id++, text);
    }
    return list;
  };
  HMENU first = add_list({{"[1](Console)", true}, {"[2]user", false}}, false);
  EXPECT_EQ(GetMenuItemCount(host), 2);
  EXPECT_EQ(GetMenuState(host, 25001, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(GetMenuState(host, 25002, MF_BYCOMMAND), 0u);
  HMENU second = add_list({{"[NoActiveSession]", false}}, true);
  EXPECT_FALSE(IsMenu(first));  // the replaced popup went with its item
  EXPECT_EQ(GetSubMenu(host, 0), second);
  EXPECT_EQ(GetMenuState(host, 25001, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(GetMenuState(host, 25002, MF_BYCOMMAND), kMenuQueryFailed);
  EXPECT_EQ(GetMenuString(host, 0, MF_BYPOSITION), "RDP Session List");
  DestroyMenu(host);
  EXPECT_FALSE(IsMenu(second));
}

class ScriptedChooser : public PopupMenuChooser {
 public:
  explicit ScriptedChooser(UINT cmd) : cmd_(cmd) {}
  UINT Choose(HMENU, int, int, HWND) override { return cmd_; }

 private:
  UINT cmd_;
};

TEST(MenuTest, TrackPopupMenuReturnsOrPostsTheChosenCommand) {
  HMENU view = BuildViewMenu();
  EnableMenuItem(view, 40122, MF_BYCOMMAND | MF_GRAYED);
  struct Case {
    UINT choice;
    UINT expect;
  } cases[] = {{40101, 40101}, {51002, 51002}, {40122, 0}, {12345, 0}, {0, 0}};
  for (const auto& c : cases) {
    ScriptedChooser chooser(c.choice);
    SetPopupMenuChooser(&chooser);
    EXPECT_EQ(TrackPopupMenu(view, TPM_RETURNCMD, 0, 0, nullptr), c.expect) << c.choice;
  }
  std::vector<WPARAM> commands;
  HWND owner = uitest::MakeWindow([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_COMMAND) commands.push_back(wp);
    return DefWindowProc(h, msg, wp, lp);
  });
  ScriptedChooser chooser(40024);
  SetPopupMenuChooser(&chooser);
  EXPECT_EQ(TrackPopupMenu(view, TPM_LEFTALIGN, 0, 0, owner), 1u);
  uitest::Pump();
  EXPECT_EQ(commands, (std::vector<WPARAM>{40024}));
  SetPopupMenuChooser(nullptr);
  DestroyWindow(owner);
}

TEST(MenuTest, WindowMenuBarChangesTheClientArea) {
  HWND h = uitest::MakeWindow(nullptr);
  EXPECT_EQ(GetMenu(h), nullptr);
  EXPECT_EQ(GetMenuState(GetMenu(h), 40022, MF_BYCOMMAND), kMenuQueryFailed);
  RECT before, after;
  GetClientRect(h, &before);
  HMENU bar = CreateMenu();
  AppendMenu(bar, MF_STRING, 40022, "Full Screen");
  ASSERT_TRUE(SetMenu(h, bar));
  GetClientRect(h, &after);
  EXPECT_EQ(after.Height(), before.Height() - 20);
  SetMenu(h, nullptr);  // the frame's menu set-up detaches it
  EXPECT_EQ(GetMenu(h), nullptr);
  DestroyWindow(h);
  DestroyMenu(bar);
}

}  // namespace
