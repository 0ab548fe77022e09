// A monitor window's keyboard: the viewer's own Ctrl+Alt shortcuts act on the session (posted to the
// session frame), other keys and the hook's system commands reach the host, and the Ctrl/Alt state
// goes when the window loses the keyboard.
#include <gtest/gtest.h>

#include <memory>

#include "base/ini.h"
#include "platform/input/key_layout.h"
#include "platform/ui/ui.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/windows/monitor_frame_fixture.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/windows/window_frame_handler.h"

namespace viewer {
namespace {

using namespace ui;
using Msgs = std::vector<std::string>;

using MonitorFrameKeys = MonitorFrameFixture;

TEST_F(MonitorFrameKeys, CtrlAltDigitSwitchesTheSessionUnlessThatMonitorIsShown) {
  Key(WM_KEYDOWN, VK_CONTROL);
  Key(WM_KEYDOWN, VK_MENU);
  EXPECT_EQ(Key(WM_KEYDOWN, '1'), 0);
  EXPECT_EQ(Posted(), (std::vector<WPARAM>{51002}));
  EXPECT_EQ(link_.Messages().size(), 2u);  // Ctrl and Alt only
  // Monitor 2 already shown: the digit goes to the host instead.
  CheckItem(session_bar_.view_menu(), 51003, true);
  EXPECT_EQ(Key(WM_KEYDOWN, '2'), 1);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(link_.Messages().size(), 3u);
}

TEST_F(MonitorFrameKeys, CtrlAltFIsTheSessionWindowsFullScreenAndStillSendsF) {
  Key(WM_KEYDOWN, VK_CONTROL);
  Key(WM_KEYDOWN, VK_MENU);
  Key(WM_KEYDOWN, 'F');
  EXPECT_EQ(Posted(), (std::vector<WPARAM>{40022}));
  EXPECT_FALSE(window_->IsFullScreen());
  const Msgs m = link_.Messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[2], "04 05 01 46 00 00 00 00 46");
}

TEST_F(MonitorFrameKeys, ShortcutsOffSendEverything) {
  session_.key_facts.zav_shortcuts = false;
  Key(WM_KEYDOWN, VK_CONTROL);
  Key(WM_KEYDOWN, VK_MENU);
  EXPECT_EQ(Key(WM_KEYDOWN, '1'), 1);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(link_.Messages().size(), 3u);
}

// Alt held as a system key and '/' send the whiteboard settings while the whiteboard is open and the
// viewer's shortcuts are on.
TEST_F(MonitorFrameKeys, AltSlashSendsTheWhiteboardSettingsWhileTheWhiteboardIsOpen) {
  struct Case {
    const char* name;
    bool system_alt, shortcuts, whiteboard;
    WPARAM ch;
    bool sent;
  } cases[] = {
      {"Alt+/ with the whiteboard open", true, true, true, '/', true},
      {"another character", true, true, true, 'a', false},
      {"whiteboard closed", true, true, false, '/', false},
      {"shortcuts off", true, false, true, '/', false},
      {"no Alt", false, true, true, '/', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_.key_facts.zav_shortcuts = c.shortcuts;
    session_.key_facts.whiteboard_open = c.whiteboard;
    Key(c.system_alt ? WM_SYSKEYDOWN : WM_SYSKEYUP, VK_MENU);
    session_.Clear();
    Key(c.system_alt ? WM_SYSCHAR : WM_CHAR, c.ch);
    EXPECT_EQ(session_.calls(), c.sent ? Msgs{"SendWhiteboardBroadcastSettings"} : Msgs{});
    Key(WM_SYSKEYUP, VK_MENU);
  }
}

TEST_F(MonitorFrameKeys, LosingTheKeyboardForgetsCtrlAndAlt) {
  Key(WM_KEYDOWN, VK_CONTROL);
  Key(WM_KEYDOWN, VK_MENU);
  SendMessage(window_->frame(), WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(window_->ctrl_alt_down());
  EXPECT_EQ(Key(WM_KEYDOWN, '1'), 1);
  EXPECT_TRUE(Posted().empty());
}

TEST_F(MonitorFrameKeys, HookCommandsReachTheHost) {
  struct Case {
    const char* name;
    int os;
    WPARAM code;
    Msgs tails;  // the keysym of each key message sent
  } cases[] = {
      {"Windows key on a Windows host", 1, 605, {"00 00 FF EB"}},
      {"right Windows key up", 1, 609, {"00 00 FF EC"}},
      {"Windows key on a Linux host is Alt", 6, 605, {"00 00 FF E9"}},
      {"menu key", 1, 607, {"00 00 FF 67"}},
      {"F10", 1, 138, {"00 00 FF C7"}},
      {"Ctrl pair", 1, 104, {"00 00 FF E3", "00 00 FF E4"}},
      {"Mac select all", 2, 50301, {"00 00 FF 60"}},
      {"select all elsewhere", 1, 50301, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetHost(c.os);
    const size_t before = link_.Messages().size();
    EXPECT_EQ(SendMessage(window_->frame(), WM_SYSCOMMAND, c.code, 0), 0);
    const Msgs m = link_.Messages();
    ASSERT_EQ(m.size() - before, c.tails.size());
    for (size_t i = 0; i < c.tails.size(); ++i) EXPECT_EQ(m[before + i].substr(m[before + i].size() - 11), c.tails[i]);
  }
}

// A maximise names the render type in use, not a fixed one.
TEST_F(MonitorFrameKeys, AMaximiseLogsTheRenderTypeInUse) {
  for (int type : {0, 2}) {
    zvtest::LogCapture logs;
    session_.render_type = type;
    SendMessage(window_->frame(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(logs.Contains("DIRECTX" + std::to_string(type) + " : SC_MAXIMIZE : Initiated")) << logs.Text();
    SendMessage(window_->frame(), WM_SYSCOMMAND, SC_RESTORE, 0);
  }
}

TEST_F(MonitorFrameKeys, KeyCZeroLeavesSystemKeysLocal) {
  base::WriteIniString(session_.settings_path, "General Settings", "KeyC", "0");
  Key(WM_SYSKEYDOWN, VK_F4);
  EXPECT_TRUE(link_.Messages().empty());
  base::WriteIniString(session_.settings_path, "General Settings", "KeyC", "1");
  Key(WM_SYSKEYDOWN, VK_F4);
  EXPECT_EQ(link_.Messages().size(), 1u);
}

}  // namespace
}  // namespace viewer
