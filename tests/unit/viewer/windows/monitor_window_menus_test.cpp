#include "viewer/windows/monitor_window_menus.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/menu.h"
#include "platform/ui/ui_constants.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/tool_bar.h"

namespace viewer {
namespace {

using enum MenuOf;

MonitorMenuFacts Host(int32_t os, int32_t build, int32_t major = 10) {
  MonitorMenuFacts f;
  f.host.os = os;
  f.host.version = build;
  f.host.windows_major = os == kHostWindows ? major : 0;
  f.caps = ComputeHostCapabilities(f.host);
  return f;
}

TEST(MonitorWindowMenus, WindowsHostBuild7700OnWindows10) {
  const MonitorMenuPlan p = PlanMonitorMenus(Host(kHostWindows, 7700));
  EXPECT_FALSE(p.Removed(kActions, menu::kRedirectMic));
  EXPECT_FALSE(p.Removed(kActions, menu::kRemoteStylus));
  EXPECT_TRUE(p.Removed(kActions, menu::kShareScreen));  // below 7713
  EXPECT_TRUE(p.Removed(kActions, menu::kForceQuit));
  EXPECT_TRUE(p.Removed(kActions, menu::kRemapCmdShortcuts));
  EXPECT_FALSE(p.Removed(kActions, menu::kReconnectAsAdmin));
  EXPECT_TRUE(p.Removed(kActions, menu::kSendKeyCombinations));
  EXPECT_FALSE(p.show_ctrl_alt_del.has_value());
}

TEST(MonitorWindowMenus, MacHostBuild7750) {
  const MonitorMenuPlan p = PlanMonitorMenus(Host(kHostMac, 7750));
  EXPECT_FALSE(p.Removed(kActions, menu::kShareScreen));
  EXPECT_FALSE(p.Removed(kActions, menu::kRemapCmdShortcuts));
  EXPECT_TRUE(p.Removed(kActions, menu::kReconnectAsAdmin));
  EXPECT_FALSE(p.Removed(kActions, menu::kForceQuit));
  EXPECT_EQ(p.show_ctrl_alt_del, std::optional<bool>(false));
  EXPECT_TRUE(p.Disabled(kView, menu::kShowRemoteCursor));
  EXPECT_TRUE(p.Disabled(kActions, menu::kRestartSafeMode));
}

// The rules that part Mac and Linux hosts from the others: no Ctrl+Alt+Del button, no safe mode, no
// reconnect as administrator; Force Quit only where the host is neither Windows nor Linux; Block
// Remote Input enabled for every host but an old Windows one.
TEST(MonitorWindowMenus, MacAndLinuxHostsLoseTheWindowsOnlyItems) {
  struct Case {
    int32_t os, build;
    bool windows_only_items_go, force_quit_goes, block_input_enabled;
  } cases[] = {
      {kHostWindows, 7800, false, true, true}, {kHostWindows, 760, false, true, false},
      {kHostMac, 7800, true, false, true},     {kHostLinux, 4200, true, true, true},
      {kHostAndroid, 7800, false, false, true}, {kHostIos, 7800, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "os " << c.os << " build " << c.build);
    const MonitorMenuPlan p = PlanMonitorMenus(Host(c.os, c.build));
    EXPECT_EQ(p.show_ctrl_alt_del == std::optional<bool>(false), c.windows_only_items_go);
    EXPECT_EQ(p.Disabled(kActions, menu::kRestartSafeMode), c.windows_only_items_go);
    EXPECT_EQ(p.Removed(kActions, menu::kReconnectAsAdmin), c.windows_only_items_go);
    EXPECT_EQ(p.Removed(kActions, menu::kForceQuit), c.force_quit_goes);
    EXPECT_EQ(p.Last(kActions, menu::kBlockRemoteInput, {MenuOp::kEnable, MenuOp::kDisable}) == MenuOp::kEnable,
              c.block_input_enabled);
  }
}

TEST(MonitorWindowMenus, CommandLineLinuxHostShowsFileTransferUnlessThePolicyForbids) {
  MonitorMenuFacts f = Host(kHostLinux, 4200);
  f.host.os_detail = "ubuntu-22-cli";
  f.caps = ComputeHostCapabilities(f.host);
  EXPECT_EQ(PlanMonitorMenus(f).show_file_transfer, std::optional<bool>(true));
  f.ft_allowed = "0";
  const MonitorMenuPlan p = PlanMonitorMenus(f);
  EXPECT_EQ(p.show_file_transfer, std::optional<bool>(false));
  for (int id : {menu::kClipboardLocalToRemote, menu::kClipboardRemoteToLocal, menu::kClipboardAsKeystrokes})
    EXPECT_TRUE(p.Disabled(kActions, id)) << id;
  // A Linux host below 4182 keeps the button as the session has it.
  MonitorMenuFacts older = Host(kHostLinux, 4181);
  older.host.os_detail = "ubuntu-22-cli";
  older.caps = ComputeHostCapabilities(older.host);
  EXPECT_FALSE(PlanMonitorMenus(older).show_file_transfer.has_value());
}

TEST(MonitorWindowMenus, AutoQualityOnOldHosts) {
  struct Case {
    int32_t os, build;
    bool prefer_speed, auto_greyed;
  } cases[] = {{kHostMac, 727, true, false}, {kHostWindows, 727, true, true}, {kHostWindows, 727, false, true},
               {kHostWindows, 728, true, false}};
  for (const Case& c : cases) {
    MonitorMenuFacts f = Host(c.os, c.build);
    f.prefer_speed = c.prefer_speed;
    const MonitorMenuPlan p = PlanMonitorMenus(f);
    SCOPED_TRACE(std::to_string(c.os) + " " + std::to_string(c.build));
    EXPECT_EQ(p.Disabled(kView, menu::kAutoQuality), c.auto_greyed);
    if (c.auto_greyed) {
      EXPECT_EQ(p.Checked(kView, menu::kBetterSpeed), c.prefer_speed);
      EXPECT_EQ(p.Checked(kView, menu::kBetterQuality), !c.prefer_speed);
    }
  }
}

TEST(MonitorWindowMenus, InstantSessionOnWindows7700WithoutAdminMode) {
  MonitorMenuFacts f = Host(kHostWindows, 7700);
  f.host.instant = true;
  f.caps = ComputeHostCapabilities(f.host);
  const MonitorMenuPlan p = PlanMonitorMenus(f);
  EXPECT_TRUE(p.Removed(kView, menu::kViewOnly));
  EXPECT_TRUE(p.delete_restart_submenu);
  EXPECT_TRUE(p.Removed(kActions, menu::kBlankHostScreen));
  EXPECT_EQ(p.show_ctrl_alt_del, std::optional<bool>(false));
  EXPECT_TRUE(p.Disabled(kActions, menu::kLockNow));
  EXPECT_TRUE(p.Disabled(kActions, menu::kLockOnSessionEnd));
  EXPECT_FALSE(p.Removed(kActions, menu::kReconnectAsAdmin));
  EXPECT_TRUE(p.Removed(kActions, menu::kRedirectMic));  // instant sessions never redirect the mic
}

TEST(MonitorWindowMenus, ViewOnlyAndShortcutsHoldEvenWhenTheWaitWasCutShort) {
  MonitorMenuFacts f = Host(kHostWindows, 7700);
  f.view_only = true;
  f.system_shortcuts = true;
  f.menus_ready = false;
  const MonitorMenuPlan p = PlanMonitorMenus(f);
  EXPECT_TRUE(p.disable_view);
  EXPECT_TRUE(p.Checked(kView, menu::kViewOnly));
  EXPECT_TRUE(p.Disabled(kActions, menu::kTakeScreenshot));
  EXPECT_TRUE(p.Disabled(kUtilities, menu::kStickyNote));
  EXPECT_TRUE(p.Checked(kActions, menu::kSystemShortcuts));
  EXPECT_FALSE(p.Checked(kActions, menu::kZavShortcuts));
  // Without the session's menus nothing else is touched.
  EXPECT_FALSE(p.detach_menu_bar);
  EXPECT_FALSE(p.Removed(kActions, menu::kShareScreen));
}

TEST(MonitorWindowMenus, SessionCheckMarksAndRecordingCarryOver) {
  MonitorMenuFacts f = Host(kHostWindows, 7700);
  f.mic_checked = true;
  f.block_input_checked = true;
  f.clipboard_h2v = true;
  f.recording = true;
  f.recording_paused = true;
  f.stylus_setting = "1";
  f.web_block_remote_input = "1";
  MonitorMenuPlan p = PlanMonitorMenus(f);
  EXPECT_TRUE(p.Checked(kActions, menu::kRedirectMic));
  EXPECT_TRUE(p.Checked(kActions, menu::kBlockRemoteInput));
  EXPECT_TRUE(p.Checked(kActions, menu::kRemoteStylus));
  EXPECT_TRUE(p.Checked(kActions, menu::kClipboardRemoteToLocal));
  EXPECT_FALSE(p.Checked(kActions, menu::kClipboardLocalToRemote));
  EXPECT_TRUE(p.Checked(kUtilities, menu::kPauseRecording));
  EXPECT_NE(p.changes.end(), std::find(p.changes.begin(), p.changes.end(),
                                       MenuChange{kUtilities, MenuOp::kSetText, menu::kStartRecording, 102}));
  f.recording = false;
  f.web_block_remote_input = "0";
  p = PlanMonitorMenus(f);
  EXPECT_TRUE(p.Disabled(kUtilities, menu::kPauseRecording));
  EXPECT_NE(p.changes.end(), std::find(p.changes.begin(), p.changes.end(),
                                       MenuChange{kUtilities, MenuOp::kSetText, menu::kStartRecording, 178}));
  EXPECT_TRUE(p.Removed(kActions, menu::kBlockRemoteInput));
}

TEST(MonitorWindowMenus, AppliedToAToolBarsMenus) {
  ToolBar own, session;
  own.InitializeToolBar(nullptr, nullptr, nullptr);
  session.InitializeToolBar(nullptr, nullptr, nullptr);
  session.CreateViewerMenu();  // built when first opened
  ASSERT_NE(own.actions_menu(), nullptr);
  ASSERT_NE(session.view_menu(), nullptr);
  ASSERT_NE(ui::GetMenuState(own.actions_menu(), menu::kShareScreen, ui::MF_BYCOMMAND), ui::kMenuQueryFailed);
  MonitorMenuFacts f = Host(kHostMac, 7750);
  f.host.instant = true;
  f.caps = ComputeHostCapabilities(f.host);
  f.recording = true;
  const MonitorMenuPlan p = PlanMonitorMenus(f);
  ApplyMonitorMenuPlan(p, own, &session, nullptr, nullptr, [](int n) { return "text " + std::to_string(n); });
  EXPECT_EQ(ui::GetMenuState(own.actions_menu(), menu::kReconnectAsAdmin, ui::MF_BYCOMMAND), ui::kMenuQueryFailed);
  EXPECT_NE(ui::GetMenuState(own.actions_menu(), menu::kShareScreen, ui::MF_BYCOMMAND), ui::kMenuQueryFailed);
  EXPECT_EQ(ui::GetMenuString(own.utilities_menu(), menu::kStartRecording, ui::MF_BYCOMMAND), "text 102");
  EXPECT_TRUE(IsMenuItemChecked(session.view_menu(), menu::kAllMonitorsMultipleWindow));
  EXPECT_FALSE(IsMenuItemChecked(session.view_menu(), menu::kMonitor1));
  EXPECT_FALSE(own.show_ctrl_alt_del.load());
  EXPECT_FALSE(own.show_sound.load());  // an instant session on a Mac host
  for (int pos = 0; pos < ui::GetMenuItemCount(own.actions_menu()); ++pos)
    EXPECT_NE(ui::GetMenuString(own.actions_menu(), static_cast<ui::UINT>(pos), ui::MF_BYPOSITION), "Restart");
}

TEST(MonitorWindowMenus, SoundButtonTakesTheSessionsSoundState) {
  for (bool on : {true, false}) {
    ToolBar own;
    own.InitializeToolBar(nullptr, nullptr, nullptr);
    own.ShowSoundState(!on);
    MonitorMenuFacts f = Host(kHostWindows, 7700);
    f.sound_on = on;
    const MonitorMenuPlan p = PlanMonitorMenus(f);
    EXPECT_EQ(p.sound_state, std::optional<bool>(on));
    ApplyMonitorMenuPlan(p, own, nullptr, nullptr, nullptr, {});
    EXPECT_EQ(own.sound_on.load(), on);
  }
  // Without the session's menus the button is left as it is.
  MonitorMenuFacts f = Host(kHostWindows, 7700);
  f.menus_ready = false;
  EXPECT_FALSE(PlanMonitorMenus(f).sound_state.has_value());
}

}  // namespace
}  // namespace viewer
