// A monitor window's keyboard: the viewer's own Ctrl+Alt shortcuts act on the session (posted to the
// session frame), other keys and the hook's system commands reach the host, and the Ctrl/Alt state
// goes when the window loses the keyboard.
#include <gtest/gtest.h>

#include <memory>

#include "base/ini.h"
#include "platform/input/key_layout.h"
#include "platform/ui/ui.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/input/recording_host.h"
#include "tests/unit/viewer/windows/recording_session.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/windows/window_frame_handler.h"

namespace viewer {
namespace {

using namespace ui;
using Msgs = std::vector<std::string>;

class MonitorFrameKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    layout_ = platform::input::CreateXkbKeyLayout("us");
    sender_ = std::make_unique<InputEventSender>(&link_.handler, layout_.get(), nullptr);
    SetHost(1);
    session_.connected = true;
    session_.sender = sender_.get();
    session_.key_facts.zav_shortcuts = true;
    session_.settings_path = dir_.path() + "/ZAVSettings.ini";
    WNDCLASS wc;
    wc.lpszClassName = "ZvMonitorKeysSessionFrame";
    wc.lpfnWndProc = &DefWindowProc;
    RegisterClass(wc);
    session_.frame = CreateWindowEx(0, wc.lpszClassName, "session", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(session_.frame, nullptr);
    session_bar_.EnsureViewMenu();
    session_.session_bar = &session_bar_;
    window_ = std::make_unique<WindowFrameHandler>(session_, "Host", 2, MonitorArea{640, 0, 640, 480, "B"}, 0, 0,
                                                   POINT{0, 0});
    ASSERT_TRUE(window_->CreateMonitorWindows());
    // The window's own set-up posts nothing the tests look for.
    MSG m;
    while (PeekMessage(&m, session_.frame, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {}
  }
  void TearDown() override {
    window_.reset();
    DestroyWindow(session_.frame);
  }
  void SetHost(int os) {
    session_.key_facts.host_os = os;
    protocol::HostIdentity id;
    id.os = static_cast<protocol::HostOs>(os);
    id.build = 7800;
    link_.handler.SetHostVersionInfo(id);
    sender_->SetHostInfo(7800, os);
    sender_->SetMacHostMode(os);
  }
  LRESULT Key(UINT msg, WPARAM vk) {
    const bool up = msg == WM_KEYUP || msg == WM_SYSKEYUP;
    return SendMessage(window_->frame(), msg, vk, static_cast<LPARAM>(0x00000001u | (up ? 0xC0000000u : 0)));
  }
  // Commands the monitor window posted to the session frame.
  std::vector<WPARAM> Posted() {
    std::vector<WPARAM> out;
    MSG m;
    while (PeekMessage(&m, session_.frame, WM_COMMAND, WM_COMMAND, PM_REMOVE))
      if (m.message == WM_COMMAND) out.push_back(m.wParam);
    return out;
  }

  zvtest::TempDir dir_;
  zvtest::RecordingHostLink link_;
  std::unique_ptr<platform::input::KeyLayout> layout_;
  std::unique_ptr<InputEventSender> sender_;
  RecordingSession session_;
  ToolBar session_bar_;
  std::unique_ptr<WindowFrameHandler> window_;
};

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
