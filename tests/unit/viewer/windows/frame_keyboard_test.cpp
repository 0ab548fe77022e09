#include <gtest/gtest.h>

#include <algorithm>

#include "base/ini.h"
#include "platform/ui/ui.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/windows/session_frame_fixture.h"
#include "viewer/windows/session_windows.h"

namespace {

using namespace ui;
using Msgs = std::vector<std::string>;

class FrameKeyboardTest : public zvtest::SessionFrameFixture {
 protected:
  void SetUp() override {
    SessionFrameFixture::SetUp();
    // The pointer inside the frame, whatever other tests left: a session change then asks for no taskbar.
    SetCursorPos(0, 0);
  }

  LRESULT Key(UINT msg, WPARAM vk, bool ext = false) {
    const bool up = msg == WM_KEYUP || msg == WM_SYSKEYUP;
    const LPARAM lp = static_cast<LPARAM>(0x00000001u | (ext ? 0x01000000u : 0) | (up ? 0xC0000000u : 0));
    return SendMessage(frame_, msg, vk, lp);
  }
};

TEST_F(FrameKeyboardTest, CtrlAltFSwitchesFullScreenAndStillSendsF) {
  Key(WM_KEYDOWN, VK_CONTROL);
  Key(WM_KEYDOWN, VK_MENU);
  Key(WM_KEYDOWN, 'F');
  EXPECT_EQ(host_.calls, std::vector<std::string>{"OnFullScreenButton"});
  const Msgs m = host_.link.Messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[2], "04 05 01 46 00 00 00 00 46");
}

TEST_F(FrameKeyboardTest, CtrlAltDigitSwitchesMonitorUnlessAlreadyShown) {
  Key(WM_KEYDOWN, VK_CONTROL);
  Key(WM_KEYDOWN, VK_MENU);
  EXPECT_EQ(Key(WM_KEYDOWN, '2'), 0);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"UpdateMonitorMenuChecks 51003", "OnAllMonitorsinOne 51003"}));
  EXPECT_EQ(host_.link.Messages().size(), 2u);  // Ctrl and Alt only
  host_.checked.insert(51003);
  host_.calls.clear();
  EXPECT_EQ(Key(WM_KEYDOWN, '2'), 1);
  EXPECT_TRUE(host_.calls.empty());
  EXPECT_EQ(host_.link.Messages().size(), 3u);  // now the digit goes to the host
  EXPECT_EQ(Key(WM_KEYDOWN, '7'), 1);           // not a shortcut
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(FrameKeyboardTest, AltSlashSendsTheWhiteboardSettingsWhileTheWhiteboardIsOpenAndShortcutsAreOn) {
  struct Case {
    const char* name;
    bool open, shortcuts;
    bool sent;
  };
  const Case cases[] = {
      {"open, shortcuts on", true, true, true},
      {"closed", false, true, false},
      {"shortcuts off", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.calls.clear();
    host_.whiteboard_open = c.open;
    host_.state.keyboard_shortcuts_enabled = c.shortcuts;
    Key(WM_SYSKEYDOWN, VK_MENU);
    SendMessage(frame_, WM_SYSCHAR, '/', 0x20000001);
    Key(WM_SYSKEYUP, VK_MENU);
    const bool sent = std::count(host_.calls.begin(), host_.calls.end(), "SendWhiteboardBroadcastSettings") == 1;
    EXPECT_EQ(sent, c.sent);
  }
}

TEST_F(FrameKeyboardTest, SystemShortcutsZeroLeavesSystemKeysLocal) {
  base::WriteIniString(host_.state.settings_path, "General Settings", "SystemShortcuts", "0");
  Key(WM_SYSKEYDOWN, VK_F4);
  EXPECT_TRUE(host_.link.Messages().empty());
  base::WriteIniString(host_.state.settings_path, "General Settings", "SystemShortcuts", "1");
  Key(WM_SYSKEYDOWN, VK_F4);
  EXPECT_EQ(host_.link.Messages(), Msgs{"04 05 01 C1 FF 00 00 FF C1"});
}

TEST_F(FrameKeyboardTest, PrintScreenAndHookKeys) {
  struct Case {
    const char* name;
    int32_t os;
    bool pipe;
    WPARAM code;
    Msgs bytes;
    std::vector<std::string> calls;
    int32_t platform = 0;  // host platform of the version exchange; 0: the OS code's own
  };
  const std::vector<Case> cases = {
      {"Print Screen to a Linux host: press and its release", 6, true, 611,
       {"04 04 01 00 00 00 00 FF 61", "04 04 00 00 00 00 00 FF 61"}, {}},
      {"Print Screen to a Windows host: the launcher takes the screenshot", 1, true, 611, {}, {"pipe 2024 Desk|1"}},
      {"Print Screen to a Windows host without a launcher", 1, false, 611,
       {"04 05 01 00 00 00 00 FF 61", "04 05 00 00 00 00 00 FF 61"}, {}},
      {"volume up press", 1, true, 2040, {"04 05 01 00 00 10 08 FF 13"}, {}},
      // The hook swallows the letter's release, so the command's key is released with its press.
      {"Mac copy to a Mac host", 2, true, 50302, {"04 05 01 CB FF 00 00 FF CB", "04 05 00 CB FF 00 00 FF CB"}, {}},
      {"Mac copy to a Windows host sends nothing", 1, true, 50302, {}, {}},
      {"left Windows key down to a Mac host is Alt_L", 2, true, 605, {"04 05 01 E9 FF 00 00 FF E9"}, {}},
      // The Mac rules follow the host platform of the version exchange, not the OS code.
      {"Mac copy where only the OS code says Mac sends nothing", 2, true, 50302, {}, {}, 1},
      {"left Windows key where only the OS code says Mac is Super_L", 2, true, 605, {"04 04 01 00 00 00 00 FF EB"}, {}, 1},
      {"left Windows key where the platform says Mac is Alt_L", 1, true, 605, {"04 05 01 E9 FF 00 00 FF E9"}, {}, 2},
  };
  for (const Case& c : cases) {
    zvtest::FakeSessionWindowHost host;
    host.SetHost(c.os, 7800);
    if (c.platform) {
      host.state.host_kind = c.platform;
      host.sender().SetMacHostMode(c.platform);
    }
    host.has_pipe = c.pipe;
    host.state.host_description = "Desk";
    bool handled = false;
    EXPECT_EQ(viewer::HandleFrameKeyboard(host, frame_, WM_SYSCOMMAND, c.code, 0, &handled), 0) << c.name;
    EXPECT_TRUE(handled) << c.name;
    EXPECT_EQ(host.link.Messages(), c.bytes) << c.name;
    EXPECT_EQ(host.calls, c.calls) << c.name;
  }
}

TEST_F(FrameKeyboardTest, SessionUnlockReleasesEscapeItPresses) {
  host_.state.send_key_combinations = true;
  SendMessage(frame_, WM_WTSSESSION_CHANGE, 8, 0);
  EXPECT_EQ(host_.link.Messages(), (Msgs{"04 05 00 6C 00 00 00 FF EB", "04 05 00 00 00 00 00 FF 1B",
                                         "04 05 01 00 00 00 00 FF 1B", "04 05 00 00 00 00 00 FF 1B"}));
  // The picture then goes the GDI road.
  EXPECT_EQ(host_.calls, std::vector<std::string>{"SetRenderType 0"});
}

// Every session change also runs the taskbar step: a pointer at or below the frame's height on a
// Windows host of 7620 or above asks the host to show its taskbar.
TEST_F(FrameKeyboardTest, SessionChangeAsksForTheTaskbarWhenThePointerIsPastTheFramesHeight) {
  RECT r{};
  GetWindowRect(frame_, &r);
  const struct {
    const char* name;
    int os, build;
    bool connected;
    int cursor_y;
    bool sends;
  } cases[] = {
      {"past the height", 1, 7620, true, r.Height(), true},
      {"above it", 1, 7620, true, r.Height() - 1, false},
      {"older host", 1, 7619, true, r.Height(), false},
      {"Mac host", 2, 7800, true, r.Height(), false},
      {"not connected", 1, 7800, false, r.Height(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::FakeSessionWindowHost host;
    host.SetHost(c.os, c.build);
    host.state.connected = c.connected;
    SetWindowLongPtr(frame_, GWLP_USERDATA, reinterpret_cast<intptr_t>(static_cast<viewer::ISessionWindowHost*>(&host)));
    SetCursorPos(0, c.cursor_y);
    SendMessage(frame_, WM_WTSSESSION_CHANGE, 3, 0);
    EXPECT_EQ(host.link.Messages(), c.sends ? Msgs{"82"} : Msgs{});
    SetWindowLongPtr(frame_, GWLP_USERDATA, reinterpret_cast<intptr_t>(static_cast<viewer::ISessionWindowHost*>(&host_)));
  }
}

TEST_F(FrameKeyboardTest, ImeResultIsSentAsItsUtf16Units) {
  host_.ime_result.emplace(1, char16_t{0x4E2D});
  SendMessage(frame_, 0x010F, 0, 0x800);
  EXPECT_EQ(host_.link.Messages(), (Msgs{"04 05 01 00 00 00 00 4E 2D", "04 05 00 00 00 00 00 4E 2D"}));
}

TEST_F(FrameKeyboardTest, DeactivationReleasesHeldModifiersOnlyWhenConnected) {
  host_.state.connected = false;
  SendMessage(frame_, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(host_.calls, std::vector<std::string>{"event TBDeActiveEvent"});
  EXPECT_EQ(host_.state.window_active, 0);
}

// Moves and sizes of the frame reach the host's lock helper through "TBWindowSizeChangeEvent" only
// on a Windows host above 7644 whose session logs in for the user; a move also needs lock reports.
TEST_F(FrameKeyboardTest, MovesAndSizesSignalTheSizeChangeEventForTheLockHelper) {
  const struct {
    const char* name;
    int os, build;
    bool auto_login, win_lock;
    int on_size, on_move;
  } cases[] = {
      {"lock reports on", 1, 7645, true, true, 1, 1},
      {"no lock reports: sizes only", 1, 7645, true, false, 1, 0},
      {"version 7644", 1, 7644, true, true, 0, 0},
      {"no credentials", 1, 7800, false, true, 0, 0},
      {"Mac host", 2, 7800, true, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::FakeSessionWindowHost host;
    host.SetHost(c.os, c.build);
    host.auto_login = c.auto_login;
    host.win_lock = c.win_lock;
    SetWindowLongPtr(frame_, GWLP_USERDATA, reinterpret_cast<intptr_t>(static_cast<viewer::ISessionWindowHost*>(&host)));
    const auto events = [&] { return std::count(host.calls.begin(), host.calls.end(), "event TBWindowSizeChangeEvent"); };
    SendMessage(frame_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600));
    EXPECT_EQ(events(), c.on_size);
    SendMessage(frame_, WM_MOVE, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(events(), c.on_size + c.on_move);
    SetWindowLongPtr(frame_, GWLP_USERDATA, reinterpret_cast<intptr_t>(static_cast<viewer::ISessionWindowHost*>(&host_)));
  }
}

}  // namespace

namespace {

TEST_F(FrameKeyboardTest, KeysAndCharactersHandTheSendKeyCombinationsSettingToTheSender) {
  const struct {
    UINT msg;
    WPARAM wp;
  } messages[] = {{WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}, {WM_CHAR, 'a'}};
  for (const auto& m : messages) {
    for (bool on : {true, false, true}) {
      SCOPED_TRACE(testing::Message() << m.msg << " " << on);
      host_.state.send_key_combinations = on;
      if (m.msg == WM_CHAR) SendMessage(frame_, m.msg, m.wp, 1);
      else Key(m.msg, m.wp);
      EXPECT_EQ(host_.sender().send_key_combinations(), on);
    }
  }
}

}  // namespace
