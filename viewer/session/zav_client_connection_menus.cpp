// The menu set-up of a connection: the session toolbar's menus (and those of the monitor windows that
// exist) fitted to the host's capabilities and the account's policies, the user's saved per-host
// choices restored, and the outcome kept in the flags the commands consult.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/ini.h"
#include "base/logger.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/session_menus_ready.h"
#include "viewer/input/keyboard_hook.h"
#include "viewer/session/monitor_state.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {
namespace {

const std::vector<std::string> kWaylandActions = {
    "Force Quit",   "Lock",          "Blank Host Screen",    "Restart",           "Block Remote Input",
    "Redirect Mic Input", "Redirect USB", "Enable Remote Stylus", "Reconnect As Admin", "Clipboard Sync",
    "Send Clipboard as Keystrokes", "Keyboard Shortcuts"};

// The menus' narrow view of the session.
class MenusHost final : public ISessionMenusHost {
 public:
  explicit MenusHost(ZAVClientConnection& s) : s_(s) {}
  std::shared_ptr<ZAVMsgHandler> GetHandler() override { return s_.GetHandler(); }
  void OnWebSocketClose(int32_t channel_kind) override { s_.OnWebSocketClose(channel_kind); }
  bool IsReconnecting() const override { return s_.IsReconnecting(); }
  bool WasRenamed() const override { return s_.parts().launcher_events.WasRenamed(); }
  std::string GetHostDescription() override { return s_.GetHostDescription(); }
  std::string HostSection() const override { return s_.HostSection(); }

 private:
  ZAVClientConnection& s_;
};

}  // namespace

std::unique_ptr<ISessionMenusHost> ZAVClientConnection::MakeMenusHost() { return std::make_unique<MenusHost>(*this); }

std::string ZAVClientConnection::PolicySection() const {
  if (ctx_.facts.web_launch) return "WebLauncher";
  return IniSafeName(base::ReadIniString(ctx_.facts.settings_path, "DesktopIconClick", "Username", "", 256));
}

// ---- The menu overrides: SessionMenus holds the toolbars, the held items and the session list ----
void ZAVClientConnection::AddToolTip(ui::HWND__* window, const std::string& text) { menus_.AddToolTip(window, text); }
bool ZAVClientConnection::LockMonitorMenu(bool lock) { return menus_.LockMonitorMenu(lock); }
void ZAVClientConnection::SetRDPMenuItem(std::vector<std::string> entries) { menus_.SetRDPMenuItem(std::move(entries)); }
int32_t ZAVClientConnection::GetRDPSessionCount() { return menus_.GetRDPSessionCount(); }
void ZAVClientConnection::OnRDPSessionSelected(int32_t id) { menus_.SelectRDPSession(id, true); }
void ZAVClientConnection::OnRDPSessionInactive() { menus_.OnRDPSessionInactive(); }
void ZAVClientConnection::ClosePopupWindow() { menus_.ClosePopupWindow(); }

void ZAVClientConnection::OnZAVKeyboardShortcuts() { parts_.host_policies.OnZAVKeyboardShortcuts(); }
void ZAVClientConnection::OnEnableInputReleaseShortcuts() { parts_.host_policies.OnEnableInputReleaseShortcuts(); }
void ZAVClientConnection::OnEnableRemapCmdShortcuts() { parts_.host_policies.OnEnableRemapCmdShortcuts(); }
void ZAVClientConnection::OnEnableSystemShortcuts() { parts_.host_policies.OnEnableSystemShortcuts(); }

void ZAVClientConnection::SetInitialMenuItems(bool prefer_speed) {
  const std::string& ini = ctx_.facts.settings_path;
  const HostFacts hf = parts_.host_resolutions.GetHostFacts();
  const HostCapabilities caps = ComputeHostCapabilities(hf);
  const int32_t os = hf.os, V = hf.version;
  const bool win = os == kHostWindows, mac = os == kHostMac, linux = os == kHostLinux;
  const bool support = hf.support_session;
  ui::HMENU actions = ctx_.tool_bar.actions_menu();
  ui::HMENU utilities = ctx_.tool_bar.utilities_menu();
  ui::HMENU view = ctx_.tool_bar.view_menu();
  auto monitor_actions = [&](const std::function<void(ui::HMENU)>& fn) {
    fn(actions);
    menus_.ForEachMonitorToolBar([&](ToolBar& bar) { fn(bar.actions_menu()); });
  };

  // The window's placement waits for the connection (the connection thread asks for it): it sizes the
  // window for the host's screen, which is known only then.
  // Steps 2-3: the saved monitor choice, a session list waiting for the menu, and the log.
  std::vector<std::string> pending_rdp;
  if (GetHandler()) pending_rdp = menus_.TakePendingRdpEntries();
  if (!pending_rdp.empty()) SetRDPMenuItem(pending_rdp);
  {
    // Read again: the user may have saved another choice since the session began.
    const std::string saved = GetSavedMonitorNumber();
    const bool any = parts_.host_resolutions.HasHostResolutionTable() || saved == "-1" || saved == "0";
    base::WriteLog(1, any ? "Setting initial Menu Items" : "Initial Menu Items NOT SET");
  }
  {
    std::string dotless = ctx_.facts.host_version;
    dotless.erase(std::remove(dotless.begin(), dotless.end(), '.'), dotless.end());
    base::WriteLog(1, "%s", dotless.c_str());
  }

  // Steps 4-6: policies.
  const std::string policy = PolicySection();
  auto policy_value = [&](const char* key) { return base::ReadIniString(ini, policy, key, "", 10); };
  const std::string ft_allowed = policy_value("FTAllowed"), remote_reboot = policy_value("RemoteReboot"),
                    session_recording = policy_value("session_recording"),
                    web_block_remote_input = policy_value("web_block_remote_input");
  parts_.permissions.ft_policy().store(base::ReadIniString(ini, HostSection(), "file_transfer", "", 10) == "2");
  if (base::ReadIniString(ini, HostSection(), "copy_paste", "", 10) == "2") {
    parts_.permissions.clipboard_policy().store(true);
    parts_.permissions.keystrokes_policy().store(true);
    parts_.permissions.clipboard_h2v().store(false);
    parts_.permissions.clipboard_v2h().store(false);
    CheckItem(actions, menu::kClipboardLocalToRemote, false);
    CheckItem(actions, menu::kClipboardRemoteToLocal, false);
    base::WriteIniString(ini, HostSection(), "ClipboardSyncH2V", "1");
    base::WriteIniString(ini, HostSection(), "ClipboardSyncV2H", "1");
  } else {
    parts_.permissions.clipboard_policy().store(false);
    parts_.permissions.keystrokes_policy().store(false);
  }

  // Steps 7-12: items the host cannot carry out.
  if (!caps.clipboard_as_keystrokes) RemoveItem(actions, menu::kClipboardAsKeystrokes);
  if (!caps.redirect_mic) RemoveItem(actions, menu::kRedirectMic);
  if (base::ReadIniString(ini, "General Settings", "zip_launch", "", 64) == "1") {
    base::WriteLog(1, "USB : applauncher zip download case redirect USB feature not supported");
    parts_.permissions.usb_redirection_available().store(false);
  }
  if (!(caps.redirect_usb && parts_.permissions.usb_redirection_available().load())) {
    RemoveItem(actions, menu::kRedirectUsb);
    base::WriteLog(1, "USB : remove redirectusb option");
  }
  if (!caps.remote_stylus) {
    RemoveItem(actions, menu::kRemoteStylus);
    base::WriteLog(1, "REMOTE_STYLUS : remove remoteStylus option");
  }
  if (!caps.share_screen) {
    RemoveItem(actions, menu::kShareScreen);
    base::WriteLog(1, "Share Screen : remove ShareScreen option");
  }
  // Steps 13-14: power options.
  if (mac || linux) {
    menus_.DisableAndHold(actions, {menu::kRestartSafeMode});
    RemoveItem(actions, menu::kReconnectAsAdmin);
    base::WriteLog(1, "Admin menu item is disabled for MAC host");
  }
  if (!caps.power_options) {
    menus_.DisableAndHold(actions, {menu::kSignOut, menu::kRestart, menu::kRestartSafeMode});
    base::WriteLog(1, "MENU : Disabled Latest power options %d, %d, %d %d", V, hf.windows_major, hf.windows_minor, V);
  } else {
    base::WriteLog(1, "MENU : Enabled Latest power options %d, %d, %d", V, hf.windows_major, hf.windows_minor);
  }
  // Step 15: keyboard-shortcut modes saved for this host.
  const std::string shortcuts = parts_.host_policies.ToggleSection();
  auto shortcut = [&](const char* key) { return base::ReadIniString(ini, shortcuts, key, "", 8); };
  // Each toggle is called only when the mode differs from the saved one, so that a reconnection (a
  // second run) does not turn the mode back.
  if (shortcut("ZAVKeyboardShortcutEnabled") == "0" && parts_.permissions.zav_shortcuts().load())
    OnZAVKeyboardShortcuts();
  if (shortcut("EnableInputReleaseShortcuts") == "1" && !parts_.permissions.input_release_shortcuts().load())
    OnEnableInputReleaseShortcuts();
  if (shortcut("EnableRemapCmdShortcuts") == "1" && mac && V > 7742 && !parts_.permissions.remap_cmd_shortcuts().load())
    OnEnableRemapCmdShortcuts();
  if (shortcut("EnableSystemShortcuts") == "1" && !parts_.permissions.system_shortcuts().load())
    OnEnableSystemShortcuts();
  // Step 16: send key combinations; a missing value counts as on and is written.
  const std::string keyc = base::ReadIniString(ini, "General Settings", "KeyC", "", 64);
  const bool keys_on = keyc != "0";
  CheckItem(actions, menu::kSendKeyCombinations, keys_on);
  parts_.permissions.send_key_combinations().store(keys_on);
  SetHookSendKeyCombinations(keys_on);
  window_port_.WindowState().send_key_combinations = keys_on;
  if (keyc != "0" && keyc != "1") base::WriteIniString(ini, "General Settings", "KeyC", "1");
  RemoveItem(actions, menu::kSendKeyCombinations);
  base::WriteLog(1, "SetInitialMenuItems: m_sendKeyCombinationChecked : %d and hiding SendKeyCombination", keys_on ? 1 : 0);
  // Steps 17-21.
  if (remote_reboot == "0") {
    monitor_actions([&](ui::HMENU m) { menus_.DisableAndHold(m, {menu::kRestart, menu::kRestartSafeMode}); });
  }
  if (caps.pi) {
    menus_.DisableAndHold(actions, {menu::kSignOut, menu::kLockNow, menu::kLockOnSessionEnd, menu::kBlankHostScreen});
    parts_.deployments.policies().SetBlankHostScreenNotAllowed();
    parts_.deployments.policies().SetLockOnSessionEndNotAllowed();
  }
  if (caps.restart_below_linux_4102) menus_.DisableAndHold(actions, {menu::kRestart});
  if (caps.ub16) menus_.DisableAndHold(actions, {menu::kSignOut, menu::kRestart, menu::kRestartSafeMode});
  if (linux && !support) {
    if (caps.linux_restart) {
      base::WriteLog(1, "MENU : Restart menu enabled for linux host.");
      EnableItem(actions, menu::kRestart, true);
      menus_.DisableAndHold(actions, {menu::kRestartSafeMode});
      if (remote_reboot == "0") menus_.DisableAndHold(actions, {menu::kRestart});
    } else {
      base::WriteLog(1, "MENU : Restart menu disabled for linux host [version  : %d] , [OSDetails : %s ].", V,
                     hf.os_detail.c_str());
    }
  }
  // Step 22.
  if (caps.block_remote_input) EnableItem(actions, menu::kBlockRemoteInput, true);
  // Step 23: view-only greys without holding.
  if (IsViewOnlyPolicy()) {
    for (int id : {menu::kStickyNote, menu::kWhiteboard}) EnableItem(utilities, id, false);
    for (int id : {menu::kBlockRemoteInput, menu::kBlankHostScreen, menu::kLockNow, menu::kLockOnSessionEnd,
                   menu::kSignOut, menu::kRestart, menu::kRestartSafeMode, menu::kForceQuit,
                   menu::kClipboardLocalToRemote, menu::kClipboardRemoteToLocal, menu::kClipboardAsKeystrokes,
                   menu::kTakeScreenshot})
      EnableItem(actions, id, false);
  }
  // Step 24.
  if (web_block_remote_input == "0") {
    base::WriteLog(1, "WEB SETTINGS : BRI : Web Settings enabled and value is 0, so hiding it!");
    RemoveItem(actions, menu::kBlockRemoteInput);
    base::WriteIniString(ini, HostSection(), "BlockRemoteInput", "0");
  }
  // Step 25: quality.
  parts_.view_commands.SetInitialQuality(view, caps.auto_quality, prefer_speed);
  // Steps 26-31.
  if (ctx_.multi_monitor_host.load()) EnableItem(view, menu::kMonitor2, true);
  if (!caps.show_remote_cursor) RemoveItem(view, menu::kShowRemoteCursor);
  CheckItem(view, menu::kBestFit, true);
  if (!caps.whiteboard) menus_.DisableAndHold(utilities, {menu::kWhiteboard});
  if (!parts_.permissions.sticky_note_enabled().load()) menus_.DisableAndHold(utilities, {menu::kStickyNote});
  if (session_recording == "0") {
    // A recording still running from before a reconnection ends with its files finished, not left to
    // writers nobody stops; then allowed, running and paused are all off and both items grey.
    if (parts_.recording.IsRecording()) parts_.recording.OnRecordNow();
    parts_.recording.Forbid();
  }
  // Step 32: sound.
  if (!caps.sound) {
    parts_.permissions.sound_available().store(false);
    menus_.ForEachToolBar([](ToolBar& bar) { bar.show_sound.store(false); });
  }
  // Steps 33-34: the File Transfer button.
  // A bar that is up shows a changed button at once.
  const auto repaint = [](ToolBar& bar) {
    if (ui::HWND w = bar.main_bar()) ui::InvalidateRect(w, nullptr, true);
  };
  const bool vpn = base::ReadIniString(ini, "General Settings", "VPN", "", 32) == "1";
  ctx_.tool_bar.show_file_transfer.store(FileTransferButtonShown(hf, vpn));
  if (vpn || (linux && V < 460) || hf.os_detail.find("-cli") != std::string::npos) repaint(ctx_.tool_bar);
  if (ft_allowed == "0") {
    parts_.permissions.file_transfer_available().store(false);
    menus_.ForEachToolBar([&](ToolBar& bar) {
      bar.show_file_transfer.store(false);
      repaint(bar);
    });
  }
  // Step 35.
  const std::string copy_paste_section =
      ctx_.facts.web_launch ? "WebLauncher" : IniSafeName(base::ReadIniString(ini, "DesktopIconClick", "Username", "", 256));
  if (base::ReadIniString(ini, copy_paste_section, "web_copy_paste", "", 10) == "0") {
    base::WriteLog(1, "WEB SETTINGS : Content Copy Paste: ContentCopyPaste_Web is zero");
    monitor_actions([](ui::HMENU m) {
      for (int id : {menu::kClipboardLocalToRemote, menu::kClipboardRemoteToLocal, menu::kClipboardAsKeystrokes})
        EnableItem(m, id, false);
    });
  }
  // Steps 36-39.
  if (caps.hide_ctrl_alt_del_button) ctx_.tool_bar.show_ctrl_alt_del.store(false);
  if (!caps.force_quit) RemoveItem(actions, menu::kForceQuit);
  if (!caps.remap_cmd_key) {
    base::WriteLog(1, "SetInitialMenuItems: KEYBOARD SHORTCUT: Disabling Remap Cmd Key toolbar option as conditions did not match!");
    RemoveItem(actions, menu::kRemapCmdShortcuts);
  }
  ctx_.tool_bar.collapsed.store(base::ReadIniString(ini, HostSection(), "IsVisible", "0", 8) == "1");
  // Step 40: clipboard directions; a missing value counts as on.
  if (!parts_.permissions.clipboard_policy().load()) {
    const std::string h2v = base::ReadIniString(ini, HostSection(), "ClipboardSyncH2V", "", 10);
    const std::string v2h = base::ReadIniString(ini, HostSection(), "ClipboardSyncV2H", "", 10);
    parts_.permissions.clipboard_h2v().store(h2v == "1" || h2v.empty());
    parts_.permissions.clipboard_v2h().store(v2h == "1" || v2h.empty());
    monitor_actions([&](ui::HMENU m) {
      CheckItem(m, menu::kClipboardRemoteToLocal, parts_.permissions.clipboard_h2v().load());
      CheckItem(m, menu::kClipboardLocalToRemote, parts_.permissions.clipboard_v2h().load());
    });
  }
  // Steps 41-42: Wayland and command-line Linux hosts.
  if (caps.wayland_host) {
    RemoveMenuItemsByText(actions, kWaylandActions);
    ctx_.tool_bar.show_ctrl_alt_del.store(false);
    ctx_.tool_bar.show_sound.store(false);
    ctx_.tool_bar.SetHostMonitorCount(1);
    base::WriteLog(1, "Zovizuvo-Wayland menu items disabling ------- %s", hf.os_detail.c_str());
  }
  if (caps.cli_host) {
    std::vector<std::string> texts = kWaylandActions;
    texts.pop_back();  // "Keyboard Shortcuts" stays
    RemoveMenuItemsByText(actions, texts);
    RemoveMenuItemsByText(utilities, {"Chat", "Whiteboard", "Sticky Note"});
    DropStraySeparators(utilities);  // nothing is left above the recording items
    base::WriteLog(1, "Zovizuvo-cli menu items disabling ------- %s", hf.os_detail.c_str());
  }
  // Steps 43-44: support sessions and the admin mode.
  if (support) {
    RemoveItem(view, menu::kViewOnly);
    base::WriteLog(1, "ZAVAttended : Admin mode value - %d", hf.admin_mode ? 1 : 0);
    if (hf.admin_mode || !win || V < 7668) {
      if (!(mac || linux)) ctx_.tool_bar.show_ctrl_alt_del.store(true);
      base::WriteLog(1, "ZAV: Admin menu item is disabled");
    } else {
      ctx_.tool_bar.show_ctrl_alt_del.store(false);
      base::WriteLog(1, "ZAV: Admin menu item is enabled");
      EnableItem(actions, menu::kLockNow, false);
      EnableItem(actions, menu::kLockOnSessionEnd, false);
    }
    EnableItem(actions, menu::kSignOut, false);
    const int count = ui::GetMenuItemCount(actions);
    for (int pos = 0; pos < count; ++pos) {
      if (ui::GetMenuString(actions, static_cast<ui::UINT>(pos), ui::MF_BYPOSITION) == "Restart") {
        ui::DeleteMenu(actions, static_cast<ui::UINT>(pos), ui::MF_BYPOSITION);
        break;
      }
    }
    if (linux) EnableItem(actions, menu::kTakeScreenshot, true);
    if (mac || linux) {
      parts_.permissions.sound_available().store(false);
      ctx_.tool_bar.show_sound.store(false);
    }
    base::WriteLog(1, "blank host screen diabled darezodove");
    RemoveItem(actions, menu::kBlankHostScreen);
  } else if (hf.admin_mode) {
    RemoveItem(actions, menu::kReconnectAsAdmin);
    base::WriteLog(1, "Admin menu item is disabled for regular zav");
  }
  // Pause Recording answers a running recording only: grey until one starts.
  parts_.recording.UpdatePauseRecordingMenu();
  // Step 45.
  MenuReadyEvent().Set();
}

}  // namespace viewer
