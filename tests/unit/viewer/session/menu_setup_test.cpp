// The connection's menu set-up against snapshots: the three menus (items present, checked, grey),
// the toolbar's button flags and the session flags, per kind of host and session. A snapshot is
// rewritten with ZV_UPDATE_SNAPSHOTS=1 and then read by a person before it is committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/ui/menu.h"
#include "platform/ui/ui.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/command_session.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"

namespace viewer {
namespace {

using zvtest::CommandSession;
using zvtest::HostKind;

void DumpMenu(std::ostringstream& out, ui::HMENU menu, const std::string& indent) {
  const int count = ui::GetMenuItemCount(menu);
  for (int pos = 0; pos < count; ++pos) {
    const auto p = static_cast<ui::UINT>(pos);
    const ui::UINT state = ui::GetMenuState(menu, p, ui::MF_BYPOSITION);
    if (state & ui::MF_SEPARATOR) {
      out << indent << "----\n";
      continue;
    }
    out << indent << ((state & ui::MF_CHECKED) ? "[x] " : "[ ] ") << ui::GetMenuString(menu, p, ui::MF_BYPOSITION);
    if (!(state & ui::MF_POPUP)) out << " (" << ui::GetMenuItemID(menu, pos) << ")";
    if (state & (ui::MF_GRAYED | ui::MF_DISABLED)) out << " grey";
    out << "\n";
    if (state & ui::MF_POPUP) DumpMenu(out, ui::GetSubMenu(menu, pos), indent + "    ");
  }
}

std::string Snapshot(CommandSession& s) {
  ZAVClientConnection& z = *s;
  ToolBar& bar = z.menus().tool_bar();
  std::ostringstream out;
  out << "View\n";
  DumpMenu(out, bar.view_menu(), "  ");
  out << "Actions\n";
  DumpMenu(out, bar.actions_menu(), "  ");
  out << "Utilities\n";
  DumpMenu(out, bar.utilities_menu(), "  ");
  out << "buttons: file transfer " << bar.show_file_transfer << ", sound " << bar.show_sound << ", ctrl+alt+del "
      << bar.show_ctrl_alt_del << ", collapsed " << bar.collapsed << ", monitors " << bar.host_monitor_count() << "\n";
  out << "sound available " << z.parts().permissions.sound_available().load() << ", key combinations "
      << z.parts().permissions.send_key_combinations().load() << ", quality speed/quality/auto " << z.IsBetterSpeed()
      << z.IsBetterQuality() << z.IsAutoQuality() << "\n";
  out << "held:";
  for (int id : {menu::kBlankHostScreen, menu::kBlockRemoteInput, menu::kLockNow, menu::kLockOnSessionEnd,
                 menu::kSignOut, menu::kRestart, menu::kRestartSafeMode, menu::kStickyNote,
                 menu::kClipboardLocalToRemote, menu::kWhiteboard})
    if (z.menus().IsItemHeldDisabled(id)) out << " " << id;
  out << "\n";
  return out.str();
}

struct Case {
  const char* name;
  HostKind host;
};

class MenuSetup : public ::testing::TestWithParam<Case> {};

TEST_P(MenuSetup, MatchesItsSnapshot) {
  const Case& c = GetParam();
  CommandSession s(c.host);
  s.Connect();
  const std::string got = Snapshot(s);
  const std::string path = std::string(ZV_MENU_SNAPSHOTS) + "/" + c.name + ".txt";
  if (const char* update = std::getenv("ZV_UPDATE_SNAPSHOTS"); update && std::string(update) == "1") {
    std::ofstream(path) << got;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << c.name;
}

HostKind Kind(const char* os, const char* version, const char* detail, bool instant = false, bool web = false) {
  HostKind k;
  k.os = os;
  k.version = version;
  k.os_detail = detail;
  k.instant = instant;
  k.web = web;
  return k;
}

INSTANTIATE_TEST_SUITE_P(Hosts, MenuSetup,
                         ::testing::Values(Case{"windows_7700_on_10", Kind("1", "7.7.0.0", "10.0")},
                                           Case{"mac_7629_support", Kind("2", "7.6.2.9", "13.1", true)},
                                           Case{"mac_7630_support", Kind("2", "7.6.3.0", "13.1", true)},
                                           Case{"linux_4181_cli", Kind("6", "4.1.8.1", "ubuntu-cli")},
                                           Case{"linux_4182_cli", Kind("6", "4.1.8.2", "ubuntu-cli")},
                                           Case{"linux_4182_wayland", Kind("6", "4.1.8.2", "ubuntu-wayland")},
                                           Case{"linux_4182_pi", Kind("6", "4.1.8.2", "raspbian-pi")},
                                           Case{"linux_4182_ub16", Kind("6", "4.1.8.2", "linux-ub16")},
                                           Case{"android", Kind("4", "1.2.0", "")},
                                           Case{"code_5", Kind("5", "7.7.0.0", "")},
                                           Case{"windows_instant", Kind("1", "7.7.0.0", "10.0", true)},
                                           Case{"windows_7720_on_10", Kind("1", "7.7.2.0", "10.0")},
                                           Case{"windows_7720_web_launched", Kind("1", "7.7.2.0", "10.0", false, true)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MenuSetupRules, LeavingViewOnlyKeepsHeldItemsGrey) {
  // A host older than Windows 6.1: Sign Out, Restart and Safe Mode are held.
  CommandSession s(Kind("1", "7.7.0.0", "6.0"));
  s->OnViewOnly();
  s.Connect();
  ui::HMENU actions = s->menus().tool_bar().actions_menu();
  EXPECT_TRUE(ui::GetMenuState(actions, menu::kLockNow, ui::MF_BYCOMMAND) & ui::MF_GRAYED);
  s->OnViewOnly();
  s->menus().EnableUnheldItems();
  EXPECT_FALSE(ui::GetMenuState(actions, menu::kLockNow, ui::MF_BYCOMMAND) & ui::MF_GRAYED);
  for (int id : {menu::kSignOut, menu::kRestart, menu::kRestartSafeMode})
    EXPECT_TRUE(ui::GetMenuState(actions, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND) & ui::MF_GRAYED) << id;
}

TEST(MenuSetupRules, SavedChoicesAndPolicies) {
  CommandSession s(Kind("1", "7.7.0.0", "10.0"), [](zvtest::SessionFixture& fx) {
    fx.Set("00-11-22-33-44-55", "copy_paste", "2");
    fx.Set("00-11-22-33-44-55", "ClipboardSyncH2V", "0");
    fx.Set("00-11-22-33-44-55", "IsVisible", "1");
    fx.Set("General Settings", "KeyC", "0");
  });
  s.Connect();
  EXPECT_TRUE(s->parts().permissions.clipboard_policy().load());
  EXPECT_FALSE(s->parts().permissions.clipboard_h2v().load());
  EXPECT_FALSE(s->parts().permissions.clipboard_v2h().load());
  EXPECT_EQ(s.fx.Get("00-11-22-33-44-55", "ClipboardSyncH2V"), "1");  // rewritten while the policy holds
  EXPECT_TRUE(s->menus().tool_bar().collapsed);
  EXPECT_FALSE(s->parts().permissions.send_key_combinations().load());
  EXPECT_EQ(s.fx.Get("General Settings", "KeyC"), "0");
}

// A File Transfer button the set-up hides is repainted on the bar that is up; one it leaves alone is
// not. The host's version goes to the log without its dots.
TEST(MenuSetupRules, AHiddenFileTransferButtonIsRepainted) {
  struct Case {
    const char* name;
    const char* vpn;
    const char* ft_allowed;
    bool shown, repainted;
  } cases[] = {{"nothing hides it", "0", "1", true, false},
               {"VPN", "1", "1", false, true},
               {"not allowed", "0", "0", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSession s(Kind("1", "7.7.0.0", "10.0"), [&](zvtest::SessionFixture& fx) {
      fx.Set("General Settings", "VPN", c.vpn);
      fx.Set("DesktopIconClick", "Username", "alice");
      fx.Set("alice", "FTAllowed", c.ft_allowed);
    });
    // The bar's windows need an owner.
    ui::WNDCLASS wc;
    wc.lpszClassName = "ToolBarOwnerWindow";
    wc.lpfnWndProc = ui::DefWindowProc;
    ui::RegisterClass(wc);
    ui::HWND owner = ui::CreateWindowEx(0, "ToolBarOwnerWindow", "", ui::WS_OVERLAPPEDWINDOW | ui::WS_VISIBLE, 0, 0,
                                        800, 600, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    s->menus().tool_bar().InitializeToolBar(nullptr, owner, owner);
    s->menus().tool_bar().ShowToolBar();
    s.Connect();
    ui::HWND bar = s->menus().tool_bar().main_bar();
    ASSERT_NE(bar, nullptr);
    ui::UpdateWindow(bar);
    ui::RECT dirty{};
    ASSERT_FALSE(ui::GetUpdateRect(bar, &dirty, false));
    zvtest::LogCapture log;
    s->SetInitialMenuItems(false);
    EXPECT_EQ(s->menus().tool_bar().show_file_transfer.load(), c.shown);
    EXPECT_EQ(ui::GetUpdateRect(bar, &dirty, false), c.repainted);
    EXPECT_TRUE(log.Contains(" : 7700\r\n")) << log.Text();
  }
}

// The account's policy values and the admin mode, each against a Windows host that would otherwise keep
// the item: what the user may no longer do is greyed (and held, so leaving view-only mode keeps it grey)
// or gone, and the flags the commands consult say so.
TEST(MenuSetupRules, PoliciesAndAdminModeTakeTheirItems) {
  struct Case {
    const char* name;
    const char* section;  // "alice" is the policy section, "host" the host's
    const char* key;
    const char* value;
    bool admin;
  } cases[] = {{"reboot not allowed", "alice", "RemoteReboot", "0", false},
               {"remote input block hidden", "alice", "web_block_remote_input", "0", false},
               {"recording not allowed", "alice", "session_recording", "0", false},
               {"file transfer blocked", "host", "file_transfer", "2", false},
               {"admin mode", "alice", "RemoteReboot", "1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostKind kind = Kind("1", "7.7.0.0", "10.0");
    kind.admin = c.admin;
    CommandSession s(kind, [&](zvtest::SessionFixture& fx) {
      fx.Set("DesktopIconClick", "Username", "alice");
      fx.Set(std::string(c.section) == "host" ? zvtest::kHost : c.section, c.key, c.value);
    });
    // The set-up alone, without the connection's own start-up policies after it.
    s->SetInitialMenuItems(false);
    ZAVClientConnection& z = *s;
    ui::HMENU actions = z.menus().tool_bar().actions_menu();
    ui::HMENU utilities = z.menus().tool_bar().utilities_menu();
    const auto grey = [](ui::HMENU m, int id) {
      return (ui::GetMenuState(m, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND) & ui::MF_GRAYED) != 0;
    };
    const auto present = [](ui::HMENU m, int id) {
      return ui::GetMenuState(m, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND) != static_cast<ui::UINT>(-1);
    };
    const std::string name = c.name;
    const bool no_reboot = name == "reboot not allowed";
    for (int id : {menu::kRestart, menu::kRestartSafeMode}) {
      EXPECT_EQ(grey(actions, id), no_reboot) << id;
      EXPECT_EQ(z.menus().IsItemHeldDisabled(id), no_reboot) << id;
    }
    EXPECT_EQ(present(actions, menu::kBlockRemoteInput), name != "remote input block hidden");
    const bool no_recording = name == "recording not allowed";
    EXPECT_EQ(z.parts().permissions.recording_allowed().load(), !no_recording);
    EXPECT_EQ(grey(utilities, menu::kStartRecording), no_recording);
    EXPECT_EQ(z.parts().permissions.ft_policy().load(), name == "file transfer blocked");
    EXPECT_EQ(present(actions, menu::kReconnectAsAdmin), !c.admin);
  }
}

TEST(MenuSetupRules, ClipboardDirectionsMissingCountAsOnZeroTurnsOff) {
  CommandSession s(Kind("1", "7.7.0.0", "10.0"),
                   [](zvtest::SessionFixture& fx) { fx.Set("00-11-22-33-44-55", "ClipboardSyncV2H", "0"); });
  s.Connect();
  EXPECT_TRUE(s->parts().permissions.clipboard_h2v().load());
  EXPECT_FALSE(s->parts().permissions.clipboard_v2h().load());
  EXPECT_FALSE(IsMenuItemChecked(s->menus().tool_bar().actions_menu(), menu::kClipboardLocalToRemote));
}

}  // namespace
}  // namespace viewer

namespace viewer {
namespace {

TEST(MenuSetupRules, SavedShortcutModesHoldAcrossReconnections) {
  CommandSession s(Kind("1", "7.7.0.0", "10.0"), [](zvtest::SessionFixture& fx) {
    fx.Set("00-11-22-33-44-55", "ZAVKeyboardShortcutEnabled", "0");
    fx.Set("00-11-22-33-44-55", "EnableSystemShortcuts", "1");
  });
  s.Connect();
  for (int run = 0; run < 2; ++run) {  // the set-up of a second connection changes nothing
    if (run == 1) s->SetInitialMenuItems(false);
    ui::HMENU actions = s->menus().tool_bar().actions_menu();
    EXPECT_FALSE(IsMenuItemChecked(actions, menu::kZavShortcuts)) << run;
    EXPECT_TRUE(IsMenuItemChecked(actions, menu::kSystemShortcuts)) << run;
    EXPECT_EQ(s.fx.Get("00-11-22-33-44-55", "ZAVKeyboardShortcutEnabled"), "0") << run;
    EXPECT_EQ(s.fx.Get("00-11-22-33-44-55", "EnableSystemShortcuts"), "1") << run;
    EXPECT_EQ(s.fx.Get("General Settings", "SystemShortcuts"), "0") << run;
  }
}

// The saved monitor choice is read at each set-up: a choice saved since the session began decides the line.
TEST(MenuSetupRules, TheSavedMonitorChoiceIsReadAtEachRun) {
  CommandSession s(Kind("1", "7.7.0.0", "10.0"));
  s.Connect();
  for (const char* saved : {"0", "-1", "2"}) {
    SCOPED_TRACE(saved);
    s.fx.Set("00-11-22-33-44-55", "RemoteResolution", std::string("1920x1080;") + saved + ";");
    zvtest::LogCapture log;
    s->SetInitialMenuItems(false);
    const bool set = std::string(saved) != "2";
    EXPECT_EQ(log.Contains(" : Setting initial Menu Items\r\n"), set) << log.Text();
    EXPECT_EQ(log.Contains(" : Initial Menu Items NOT SET\r\n"), !set) << log.Text();
  }
}

}  // namespace
}  // namespace viewer
