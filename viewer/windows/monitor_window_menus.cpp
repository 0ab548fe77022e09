#include "viewer/windows/monitor_window_menus.h"

#include "base/logger.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/ui.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/tool_bar.h"

namespace viewer {

namespace {
constexpr int kStopRecordingText = 102, kStartRecordingText = 178;

class Planner {
 public:
  explicit Planner(MonitorMenuPlan& plan) : plan_(plan) {}
  void Add(MenuOf m, MenuOp op, int id) { plan_.changes.push_back({m, op, id, 0}); }
  void Check(MenuOf m, int id, bool on) { Add(m, on ? MenuOp::kCheck : MenuOp::kUncheck, id); }
  void Enable(MenuOf m, int id, bool on) { Add(m, on ? MenuOp::kEnable : MenuOp::kDisable, id); }
  void Remove(MenuOf m, int id) { Add(m, MenuOp::kRemove, id); }
  void Text(MenuOf m, int id, int text) { plan_.changes.push_back({m, MenuOp::kSetText, id, text}); }
  void Log(std::string line) { plan_.log.push_back(std::move(line)); }

 private:
  MonitorMenuPlan& plan_;
};
}  // namespace

bool MonitorMenuPlan::Has(MenuOf menu, MenuOp op, int id) const {
  for (const MenuChange& c : changes)
    if (c.menu == menu && c.op == op && c.id == id) return true;
  return false;
}

std::optional<MenuOp> MonitorMenuPlan::Last(MenuOf menu, int id, std::initializer_list<MenuOp> of) const {
  std::optional<MenuOp> last;
  for (const MenuChange& c : changes)
    if (c.menu == menu && c.id == id)
      for (MenuOp op : of)
        if (c.op == op) last = op;
  return last;
}

MonitorMenuPlan PlanMonitorMenus(const MonitorMenuFacts& f) {
  using enum MenuOf;
  MonitorMenuPlan plan;
  Planner p(plan);
  const HostFacts& h = f.host;
  const HostCapabilities& caps = f.caps;
  const int32_t os = h.os, build = h.version;
  const bool win = os == kHostWindows, mac = os == kHostMac, linux = os == kHostLinux;

  if (f.menus_ready) {
    plan.detach_menu_bar = true;
    p.Log("Setting initial Menu Items-WindowsFrameHandler");
    p.Log("host version " + std::to_string(build));
    if (!caps.auto_quality) {
      p.Check(kView, menu::kAutoQuality, false);
      p.Enable(kView, menu::kAutoQuality, false);
      p.Check(kView, menu::kBetterSpeed, f.prefer_speed);
      p.Check(kView, menu::kBetterQuality, !f.prefer_speed);
    }
    p.Check(kActions, menu::kClipboardRemoteToLocal, f.clipboard_h2v);
    p.Check(kActions, menu::kClipboardLocalToRemote, f.clipboard_v2h);
    if (caps.block_remote_input) p.Enable(kActions, menu::kBlockRemoteInput, true);
    if (!caps.whiteboard) p.Enable(kUtilities, menu::kWhiteboard, false);
    plan.sound_state = f.sound_on;
    if ((mac && build < 7629) || caps.windows_before_6_1 || (win && build <= 765)) plan.show_sound = false;
    if (!caps.power_options)
      for (int id : {menu::kSignOut, menu::kRestart, menu::kRestartSafeMode}) p.Enable(kActions, id, false);
    p.Check(kActions, menu::kRedirectMic, f.mic_checked);
    p.Check(kActions, menu::kRemoteStylus, f.stylus_checked || f.stylus_setting == "1");
    // The mic rule of the monitor windows asks for a non-instant session where the session's asks for a
    // non-support one.
    const bool mic = (win && build >= 7663 && !h.instant && h.windows_major >= 10) || (mac && build >= 7730 && !h.instant);
    if (!mic) p.Remove(kActions, menu::kRedirectMic);
    if (!caps.remote_stylus) {
      p.Remove(kActions, menu::kRemoteStylus);
      p.Log("REMOTE_STYLUS FRAME_HANDLER: remove remoteStylus option");
    }
    if (!caps.share_screen) {
      p.Remove(kActions, menu::kShareScreen);
      p.Log("WindowFrameHandler: Share Screen : remove ShareScreen option");
    }
    p.Check(kActions, menu::kLockOnSessionEnd, f.lock_on_end_checked);
    p.Check(kActions, menu::kBlankHostScreen, f.blank_checked);
    p.Check(kActions, menu::kSendKeyCombinations, f.send_keys_checked);
    p.Check(kActions, menu::kBlockRemoteInput, f.block_input_checked);
    p.Remove(kActions, menu::kSendKeyCombinations);
    p.Log("WindowsFrameHandler: SetIntialmenuItems: m_sendKeyCombinationChecked : " +
          std::to_string(f.send_key_combinations ? 1 : 0) + " and hiding SendKeyCombination");
    if (!caps.force_quit) p.Remove(kActions, menu::kForceQuit);
    if (!caps.remap_cmd_key) {
      p.Log("WindowsFrameHandler: SetIntialmenuItems: KEYBOARD SHORTCUT: Disabling Remap Cmd Key toolbar option as "
            "conditions did not match!");
      p.Remove(kActions, menu::kRemapCmdShortcuts);
    }
    if (mac || linux) {
      plan.show_ctrl_alt_del = false;
      p.Enable(kActions, menu::kRestartSafeMode, false);
    }
    if (mac)
      p.Enable(kView, menu::kShowRemoteCursor, false);
    else
      p.Check(kView, menu::kShowRemoteCursor, f.show_cursor_checked);
    plan.show_sound = f.session_shows_sound;
    if (f.recording) {
      p.Text(kUtilities, menu::kStartRecording, kStopRecordingText);
      p.Enable(kUtilities, menu::kPauseRecording, true);
      p.Check(kUtilities, menu::kPauseRecording, f.recording_paused);
    } else {
      p.Text(kUtilities, menu::kStartRecording, kStartRecordingText);
      p.Check(kUtilities, menu::kPauseRecording, false);
      p.Enable(kUtilities, menu::kPauseRecording, false);
    }
    plan.session_multi_window_checked = true;
    if (mac || linux) {
      p.Remove(kActions, menu::kReconnectAsAdmin);
      p.Log("Admin menu item is disabled for MAC host windowframehandler");
    }
    p.Log("Before disable BETTER");
    if (caps.restart_below_linux_4102) p.Enable(kActions, menu::kRestart, false);
    if (caps.cli_host && build >= 4182) plan.show_file_transfer = true;
    if (caps.block_remote_input) p.Enable(kActions, menu::kBlockRemoteInput, true);
    // Send Clipboard as Keystrokes follows the session's thresholds, so both windows offer the same.
    if (os == kHostAndroid || !caps.clipboard_as_keystrokes) p.Remove(kActions, menu::kClipboardAsKeystrokes);
    if (f.ft_allowed == "0") {
      plan.show_file_transfer = false;
      for (int id : {menu::kClipboardLocalToRemote, menu::kClipboardRemoteToLocal, menu::kClipboardAsKeystrokes})
        p.Enable(kActions, id, false);
    }
    p.Log("WEB SETTINGS : WINDOWS FRAME HANDLER: BRI : Web Settings username: " + f.policy_user +
          " and web_BRI_enabled: " + f.web_block_remote_input);
    if (f.web_block_remote_input == "0") {
      p.Log("WEB SETTINGS : WINDOWS FRAME HANDLER: BRI : Web Settings enabled and value is 0, so hiding it!");
      p.Remove(kActions, menu::kBlockRemoteInput);
    }
    if (h.instant) {
      p.Remove(kView, menu::kViewOnly);
      p.Enable(kActions, menu::kSignOut, false);
      plan.delete_restart_submenu = true;
      p.Remove(kActions, menu::kBlankHostScreen);
      if (mac) plan.show_sound = false;
      if (h.admin_mode || !win || build < 7668) {
        plan.show_ctrl_alt_del = !(mac || linux);
        p.Remove(kActions, menu::kReconnectAsAdmin);
        p.Log("Admin menu item is disabled framehandler");
      } else {
        plan.show_ctrl_alt_del = false;
        p.Enable(kActions, menu::kLockNow, false);
        p.Enable(kActions, menu::kLockOnSessionEnd, false);
      }
    } else if (h.admin_mode) {
      p.Remove(kActions, menu::kReconnectAsAdmin);
      p.Log("Admin menu item is disabled for regular zav from frame handler");
    }
  }

  if (f.view_only) {
    plan.disable_view = true;
    for (int id : {menu::kStickyNote, menu::kWhiteboard}) p.Enable(kUtilities, id, false);
    for (int id : {menu::kForceQuit, menu::kBlockRemoteInput, menu::kBlankHostScreen, menu::kLockNow,
                   menu::kLockOnSessionEnd, menu::kSignOut, menu::kRestart, menu::kRestartSafeMode,
                   menu::kTakeScreenshot})
      p.Enable(kActions, id, false);
    p.Check(kView, menu::kViewOnly, true);
  }

  const struct {
    int id;
    bool on;
    const char* name;
  } shortcuts[] = {{menu::kZavShortcuts, f.zav_shortcuts, "m_ZAVKeyboardShortcutEnabled"},
                   {menu::kInputReleaseShortcuts, f.input_release_shortcuts, "m_EnableInputReleaseShortcuts"},
                   {menu::kRemapCmdShortcuts, f.remap_cmd_shortcuts, "m_EnableRemapCmdShortcuts"},
                   {menu::kSystemShortcuts, f.system_shortcuts, "m_EnableSystemShortcuts"}};
  for (const auto& s : shortcuts) {
    p.Check(kActions, s.id, s.on);
    p.Log(std::string("WindowsFramehandler: Inside SetInitialMenuItems() for ") + s.name + (s.on ? " true" : " false"));
  }
  return plan;
}

MonitorMenuPlan PlanMonitorPolicies(const MonitorWindowPolicy& policy) {
  MonitorMenuPlan plan;
  if (policy.session_recording == "0") {
    plan.changes.push_back({MenuOf::kUtilities, MenuOp::kDisable, menu::kStartRecording});
    plan.changes.push_back({MenuOf::kUtilities, MenuOp::kDisable, menu::kPauseRecording});
    plan.log.push_back("POLICY : Record !Now disabled.");
  }
  if (policy.remote_reboot == "0") {
    plan.changes.push_back({MenuOf::kActions, MenuOp::kDisable, menu::kRestart});
    plan.changes.push_back({MenuOf::kActions, MenuOp::kDisable, menu::kRestartSafeMode});
    plan.log.push_back("POLICY : Restart and Safe mode disabled.");
  }
  return plan;
}

void ApplyMonitorMenuPlan(const MonitorMenuPlan& plan, ToolBar& own, ToolBar* session, ui::HWND frame, ui::HWND view,
                          const std::function<std::string(int)>& text_of) {
  if (plan.detach_menu_bar && frame) ui::SetMenu(frame, nullptr);
  own.EnsureViewMenu();
  auto menu_of = [&](MenuOf m) {
    switch (m) {
      case MenuOf::kView: return own.view_menu();
      case MenuOf::kActions: return own.actions_menu();
      case MenuOf::kUtilities: return own.utilities_menu();
    }
    return ui::HMENU{};
  };
  for (const MenuChange& c : plan.changes) {
    ui::HMENU m = menu_of(c.menu);
    if (!m) continue;
    switch (c.op) {
      case MenuOp::kCheck: CheckItem(m, c.id, true); break;
      case MenuOp::kUncheck: CheckItem(m, c.id, false); break;
      case MenuOp::kEnable: EnableItem(m, c.id, true); break;
      case MenuOp::kDisable: EnableItem(m, c.id, false); break;
      case MenuOp::kRemove: RemoveItem(m, c.id); break;
      case MenuOp::kSetText:
        if (text_of)
          ui::ModifyMenu(m, static_cast<ui::UINT>(c.id), ui::MF_BYCOMMAND | ui::MF_STRING, static_cast<ui::UINT_PTR>(c.id),
                         text_of(c.text));
        break;
    }
  }
  if (plan.delete_restart_submenu) {
    ui::HMENU actions = own.actions_menu();
    const int count = actions ? ui::GetMenuItemCount(actions) : 0;
    for (int pos = 0; pos < count; ++pos) {
      if (ui::GetMenuString(actions, static_cast<ui::UINT>(pos), ui::MF_BYPOSITION) == "Restart") {
        ui::DeleteMenu(actions, static_cast<ui::UINT>(pos), ui::MF_BYPOSITION);
        break;
      }
    }
  }
  if (plan.show_file_transfer) own.show_file_transfer.store(*plan.show_file_transfer);
  if (plan.show_sound) own.show_sound.store(*plan.show_sound);
  if (plan.sound_state) own.ShowSoundState(*plan.sound_state);
  if (plan.show_ctrl_alt_del) own.show_ctrl_alt_del.store(*plan.show_ctrl_alt_del);
  if (plan.disable_view && view) ui::EnableWindow(view, false);
  if (plan.session_multi_window_checked && session) {
    if (ui::HMENU v = session->view_menu()) {
      for (int id : {menu::kMonitor1, menu::kMonitor2, menu::kAllMonitorsOneWindow}) CheckItem(v, id, false);
      CheckItem(v, menu::kAllMonitorsMultipleWindow, true);
    }
  }
  for (const std::string& line : plan.log) base::WriteLog(1, "%s", line.c_str());
}

}  // namespace viewer
