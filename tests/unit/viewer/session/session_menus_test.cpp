// The session's menus part on its own: the held items, the View menu's answers before it is built and
// a session list that comes before the Actions menu, over a fake session.
#include "viewer/session/session_menus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/render/view_scale.h"
#include "viewer/session/session_context.h"
#include "viewer/windows/session_window_host.h"

namespace {

namespace menu = viewer::menu;

class FakeSession final : public viewer::ISessionMenusHost {
 public:
  std::shared_ptr<viewer::ZAVMsgHandler> GetHandler() override {
    ++handler_asks;
    return nullptr;
  }
  void OnWebSocketClose(int32_t) override {}
  bool IsReconnecting() const override { return false; }
  bool WasRenamed() const override { return false; }
  std::string GetHostDescription() override { return "host"; }
  std::string HostSection() const override { return "host"; }
  int handler_asks = 0;
};

viewer::SessionEnvironment Environment(base::Clock* clock) {
  viewer::SessionEnvironment env;
  env.clock = clock;
  return env;
}

// Made in the session's order: the part first, then the context that holds its toolbar.
struct Menus {
  FakeSession session;
  base::FakeClock clock{1'000'000, true};
  viewer::SessionWindowState state;
  viewer::SessionMenus menus;
  viewer::SessionContext ctx;
  Menus() : menus(ctx, session, &clock), ctx(Environment(&clock), menus.tool_bar(), state) {}
};

TEST(SessionMenus, TheClipboardItemsAreHeldTogetherAndOthersEachByItself) {
  struct Case {
    const char* name;
    std::vector<int> held;
    std::vector<std::pair<int, bool>> asked;
  };
  const Case cases[] = {
      {"nothing held", {}, {{menu::kStickyNote, false}, {menu::kClipboardLocalToRemote, false}}},
      {"keystrokes hold every clipboard item",
       {menu::kClipboardAsKeystrokes},
       {{menu::kClipboardLocalToRemote, true}, {menu::kClipboardRemoteToLocal, true},
        {menu::kClipboardAsKeystrokes, true}, {menu::kRestart, false}}},
      {"remote to local holds the same key",
       {menu::kClipboardRemoteToLocal},
       {{menu::kClipboardAsKeystrokes, true}, {menu::kClipboardLocalToRemote, true}}},
      {"restart alone, held twice",
       {menu::kRestart, menu::kRestart},
       {{menu::kRestart, true}, {menu::kRestartSafeMode, false}, {menu::kClipboardLocalToRemote, false}}},
  };
  for (const Case& c : cases) {
    Menus m;
    for (int id : c.held) m.menus.DisableAndHold(nullptr, {id});
    for (const auto& [id, held] : c.asked) EXPECT_EQ(m.menus.IsItemHeldDisabled(id), held) << c.name << " " << id;
  }
}

TEST(SessionMenus, BeforeTheViewMenuIsBuiltTheViewItemsAnswerFromTheViewState) {
  struct Case {
    int view_state;
    int item;
    bool checked;
  };
  const Case cases[] = {
      {viewer::kViewOriginal, viewer::kMenuOriginal, true}, {viewer::kViewBestFit, viewer::kMenuOriginal, false},
      {viewer::kViewBestFit, viewer::kMenuBestFit, true},   {viewer::kViewOriginal, viewer::kMenuBestFit, false},
      {3, viewer::kMenuBestFit, false},                     {3, viewer::kMenuOriginal, false},
      {3, menu::kShowRemoteCursor, true},
  };
  for (const Case& c : cases) {
    Menus m;
    m.ctx.view_state.store(c.view_state);
    EXPECT_EQ(m.menus.IsViewMenuItemChecked(c.item), c.checked) << c.view_state << " " << c.item;
  }
}

TEST(SessionMenus, AListBeforeTheActionsMenuWaitsOnceForTheMenuSetUp) {
  Menus m;
  const std::vector<std::string> list = {"[11]user (Console)", "[12]rdp-2"};
  m.menus.SetRDPMenuItem(list);
  EXPECT_EQ(m.menus.GetRDPSessionCount(), 2);
  EXPECT_EQ(m.clock.Sleeps(), std::vector<int64_t>{400});  // a first list waits for the menu
  EXPECT_EQ(m.menus.TakePendingRdpEntries(), list);
  EXPECT_TRUE(m.menus.TakePendingRdpEntries().empty());
}

TEST(SessionMenus, ASessionIdThatIsNotADecimalNumberIsNotSent) {
  for (const char* id : {"", "console", "12x", "99999999999", " 3"}) {
    Menus m;
    m.menus.SendSelectedRDPSession(id);
    EXPECT_EQ(m.session.handler_asks, 0) << '"' << id << '"';
  }
}

}  // namespace
