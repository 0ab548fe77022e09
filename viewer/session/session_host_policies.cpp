// The host-policy and keyboard-shortcut toggles and the host's reports of the policies' states.
#include "viewer/session/session_host_policies.h"

#include <utility>

#include "base/ini.h"
#include "base/logger.h"
#include "viewer/commands/deployment_policies.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/input/keyboard_hook.h"
#include "viewer/session/ini_safe_name.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_permissions.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/windows/session_window_host.h"

namespace viewer {

SessionHostPolicies::SessionHostPolicies(SessionContext& ctx, ZAVClientConnection& session,
                                         SessionPermissions& permissions, Steps steps)
    : ctx_(ctx), session_(session), permissions_(permissions), steps_(std::move(steps)) {}

std::string SessionHostPolicies::ToggleSection() const {
  return IniSafeName(ctx_.facts.instant ? ctx_.facts.host_desc : ctx_.facts.host_mac_id);
}

bool SessionHostPolicies::ReadIsOne(const std::string& section, const char* key) const {
  return base::ReadIniString(ctx_.facts.settings_path, section, key, "", 8) == "1";
}

void SessionHostPolicies::ToggleHostPolicy(const char* key, std::atomic<bool>& policy_lock, const char* policy_name) {
  const std::string k = key;
  DeploymentPolicies& deployments = session_.parts().deployments.policies();
  const bool enforced = k == "BlankHostScreen"    ? deployments.blank_enforced()
                        : k == "BlockRemoteInput" ? deployments.block_enforced()
                                                  : deployments.lock_enforced();
  if (policy_lock.load() || enforced) {
    steps_.show_policy_box(policy_name);
    return;
  }
  const std::string section = ToggleSection();
  const bool on = ReadIsOne(section, key);
  base::WriteIniString(ctx_.facts.settings_path, section, key, on ? "0" : "1");
  base::WriteLog(1, "POLICY : %s written %s in %s section", key, on ? "0" : "1", ctx_.facts.instant ? "description" : "host");
  // Sending the state and checking the menus is the apply step's, which reads the value back.
  steps_.apply_toggled(key);
}

void SessionHostPolicies::OnLockOnSessionEnd() {
  if (!ctx_.connected.load() || !session_.GetHandler()) return;
  ToggleHostPolicy("LockOnSessionEnd", permissions_.lock_policy(), "LOCKSCREEN_LOCKONEXIT");
}
void SessionHostPolicies::OnBlankHostScreen() { ToggleHostPolicy("BlankHostScreen", permissions_.bhs_policy(), "BLANKHOSTSCREEN"); }
void SessionHostPolicies::OnBlockRemoteInput() { ToggleHostPolicy("BlockRemoteInput", permissions_.bri_policy(), "BLOCKINPUTS"); }

bool SessionHostPolicies::IsBlankHostScreen() const { return ReadIsOne(ToggleSection(), "BlankHostScreen"); }
bool SessionHostPolicies::IsBlockRemoteInput() const { return ReadIsOne(ToggleSection(), "BlockRemoteInput"); }
bool SessionHostPolicies::IsLockOnSessionEnd() const { return ReadIsOne(ToggleSection(), "LockOnSessionEnd"); }

void SessionHostPolicies::ToggleShortcut(std::atomic<bool>& state, int id, const char* key, const char* entry,
                                         const char* command, const char* member) {
  base::WriteLog(1, "%s", entry);
  const bool was = state.load();
  // The monitor windows' menus show the state the switch is about to take.
  session_.menus().ForEachMonitorToolBar([&](ToolBar& bar) { CheckItem(bar.actions_menu(), id, !was); });
  base::WriteLog(1, "Inside %s() making %s %s!", command, member, was ? "false" : "true");
  state.store(!was);
  CheckItem(ctx_.tool_bar.actions_menu(), id, !was);
  if (id == menu::kSystemShortcuts)
    base::WriteIniString(ctx_.facts.settings_path, "General Settings", "SystemShortcuts", was ? "1" : "0");
  base::WriteIniString(ctx_.facts.settings_path, ToggleSection(), key, was ? "0" : "1");
}

void SessionHostPolicies::OnZAVKeyboardShortcuts() {
  ToggleShortcut(permissions_.zav_shortcuts(), menu::kZavShortcuts, "ZAVKeyboardShortcutEnabled",
                 "ToolBar : Inside OnZAVKeyboardShortcuts()", "OnZAVKeyboardShortcuts", "m_ZAVKeyboardShortcutEnabled");
  // The session frame's own key handling reads its mirror.
  ctx_.window_state.keyboard_shortcuts_enabled.store(permissions_.zav_shortcuts().load());
}
void SessionHostPolicies::OnEnableInputReleaseShortcuts() {
  ToggleShortcut(permissions_.input_release_shortcuts(), menu::kInputReleaseShortcuts, "EnableInputReleaseShortcuts",
                 "ToolBar: Inside OnEnableInputReleaseShortcuts()", "OnEnableInputReleaseShortcuts",
                 "m_EnableInputReleaseShortcuts");
  ctx_.window_state.input_release_shortcuts.store(permissions_.input_release_shortcuts().load());
}
void SessionHostPolicies::OnEnableRemapCmdShortcuts() {
  ToggleShortcut(permissions_.remap_cmd_shortcuts(), menu::kRemapCmdShortcuts, "EnableRemapCmdShortcuts",
                 "Toolbar : Inside OnEnableRemapCmdShortcuts()", "OnEnableRemapCmdShortcuts", "m_EnableRemapCmdShortcuts");
  SetHookRemapCmdShortcuts(permissions_.remap_cmd_shortcuts().load());
}
void SessionHostPolicies::OnEnableSystemShortcuts() {
  ToggleShortcut(permissions_.system_shortcuts(), menu::kSystemShortcuts, "EnableSystemShortcuts",
                 "Toolbar : Inside OnEnableSystemShortcuts()", "OnEnableSystemShortcuts", "m_EnableSystemShortcuts");
  SetHookSystemShortcuts(permissions_.system_shortcuts().load());
}

void SessionHostPolicies::SetPolicyLock(const std::string& policy, bool locked) { permissions_.SetPolicyLock(policy, locked); }

void SessionHostPolicies::OnBlankHostScreenState(int32_t state) {
  blank_host_screen_.store(state != 0);
  session_.parts().deployments.policies().OnHostBlankScreenReport(state != 0);
}
void SessionHostPolicies::OnBlankHostScreenMenuState(bool blank) {
  blank_host_screen_.store(blank);
  session_.parts().deployments.policies().SetBlankHostScreenState(blank);
}
void SessionHostPolicies::OnBlockRemoteInputState(bool blocked) {
  block_remote_input_.store(blocked);
  session_.parts().deployments.policies().SetBlockRemoteInputState(blocked);
}
void SessionHostPolicies::OnLockOnSessionEndState(uint8_t state) {
  lock_on_session_end_.store(state == 1);
  session_.parts().deployments.policies().SetLockOnSessionEndState(state);
}

}  // namespace viewer
