#include "viewer/commands/deployment_policies.h"

#include <utility>

#include "base/ini.h"
#include "base/logger.h"
#include "viewer/commands/menu_ids.h"

namespace viewer {

namespace {
constexpr size_t kPermissionSize = 10, kDeploymentSize = 10, kStoredSize = 8, kUserSize = 256;
}  // namespace

DeploymentPolicies::DeploymentPolicies(DeploymentPlaces places, IDeploymentTarget& target)
    : places_(std::move(places)), target_(target) {}

std::string DeploymentPolicies::Read(const std::string& section, const char* key, size_t size) const {
  return base::ReadIniString(places_.ini, section, key, "", size);
}

void DeploymentPolicies::Write(const std::string& section, const char* key, bool on) const {
  base::WriteIniString(places_.ini, section, key, on ? "1" : "0");
}

DeploymentPolicies::Common DeploymentPolicies::ReadCommon(const char* permission_key, const char* deployment_key,
                                                          const char* ack_key) {
  Common c;
  if (permission_key) {
    const std::string section = places_.web_launch     ? std::string("WebLauncher")
                                : places_.user_section ? places_.user_section()
                                                       : Read("DesktopIconClick", "Username", kUserSize);
    c.permission = Read(section, permission_key, kPermissionSize);
  }
  const std::string deployment = Read(places_.host_section, deployment_key, kDeploymentSize);
  std::string acknowledged = Read(places_.host_section, ack_key, kDeploymentSize);
  if (acknowledged.empty() || acknowledged != deployment) {
    base::WriteIniString(places_.ini, places_.host_section, ack_key, deployment);
    base::WriteIniString(places_.ini, "WebLauncher", ack_key, deployment);
    acknowledged = Read(places_.host_section, ack_key, kDeploymentSize);
    c.applied_now = true;
  }
  c.value = acknowledged;
  return c;
}

void DeploymentPolicies::MarkAll(int id, MenuMark mark) {
  target_.MarkMonitorMenus(id, mark);
  target_.MarkSessionMenu(id, mark);
}

int DeploymentPolicies::Send(uint8_t type, const std::vector<uint8_t>& body) {
  const std::optional<int> r = target_.WriteToHost(type, body);
  if (r && *r < 0) target_.ConnectionBroken();
  return r.value_or(0);
}

void DeploymentPolicies::ApplyBlankHostScreenDeployment() {
  const Common c = ReadCommon("BHS", "bhs_deployment", "bhs_deployment_updated");
  bool changed = false;
  if (c.permission == "0") {
    bhs_not_allowed_.store(true);
    MarkAll(menu::kBlankHostScreen, MenuMark::kDisable);
  }
  if (!bhs_not_allowed_.load()) {
    if (c.applied_now && (c.value == "1" || c.value == "0")) {
      screen_blanked_.store(c.value == "1");
      Write(places_.host_section, "BlankHostScreen", c.value == "1");
      changed = true;
    }
    if (c.value == "3" || c.value == "2") {
      screen_blanked_.store(c.value == "3");
      blank_enforced_.store(true);
    }
    if (!blank_enforced_.load() && !changed) {
      const bool stored = Read(places_.host_section, "BlankHostScreen", kStoredSize) == "1";
      changed = stored != screen_blanked_.exchange(stored);
    }
  }
  base::WriteLog(1, "BLANKHOSTSCREEN ini values : BHS Deployment Value : %s | BHS Deployment check : %d | Screen Blanked : %d",
                 c.value.c_str(), c.applied_now ? 1 : 0, screen_blanked_.load() ? 1 : 0);
  if (places_.instant || bhs_not_allowed_.load()) return;
  if (changed || blank_enforced_.load()) {
    SendHostBlankScreen(screen_blanked_.load());
    SetBlankHostScreenState(screen_blanked_.load());
  }
}

void DeploymentPolicies::ApplyBlockRemoteInputDeployment() {
  const Common c = ReadCommon("BRI", "bri_deployment", "bri_deployment_updated");
  if (c.permission == "0") {
    bri_not_allowed_.store(true);
    MarkAll(menu::kBlockRemoteInput, MenuMark::kDisable);
  }
  if (!bri_not_allowed_.load()) {
    if (c.applied_now && (c.value == "1" || c.value == "0")) {
      input_blocked_.store(c.value == "1");
      Write(places_.host_section, "BlockRemoteInput", c.value == "1");
    }
    if (c.value == "3" || c.value == "2") {
      input_blocked_.store(c.value == "3");
      block_enforced_.store(true);
    }
    if (!block_enforced_.load()) input_blocked_.store(Read(places_.host_section, "BlockRemoteInput", kStoredSize) == "1");
  }
  base::WriteLog(1, "BLOCK REMOTE INPUT ini values : BRI Deployment Value : %s | BRI Deployment check : %d | Input Blocked : %d",
                 c.value.c_str(), c.applied_now ? 1 : 0, input_blocked_.load() ? 1 : 0);
  if (places_.instant || bri_not_allowed_.load()) return;
  SendBlockRemoteInput(input_blocked_.load());
  SetBlockRemoteInputState(input_blocked_.load());
}

void DeploymentPolicies::ApplyLockOnSessionEndDeployment() {
  const Common c = ReadCommon(nullptr, "ls_deployment", "ls_deployment_updated");
  lock_on_session_end_.store(false);
  lock_enforced_.store(false);
  if (lse_not_allowed_.load()) MarkAll(menu::kLockOnSessionEnd, MenuMark::kDisable);
  if (c.applied_now && (c.value == "1" || c.value == "0")) {
    lock_on_session_end_.store(c.value == "1");
    Write(places_.host_section, "LockOnSessionEnd", c.value == "1");
  }
  if (c.value == "3") lock_on_session_end_.store(true);
  if (c.value == "3" || c.value == "2") lock_enforced_.store(true);
  if (!lock_enforced_.load())
    lock_on_session_end_.store(Read(places_.host_section, "LockOnSessionEnd", kStoredSize) == "1");
  base::WriteLog(1, "LOCK ON SESSION END ini values : LSE Deployment Value : %s | LSE Deployment check : %d | Lock on Session End : %d",
                 c.value.c_str(), c.applied_now ? 1 : 0, lock_on_session_end_.load() ? 1 : 0);
  if (places_.instant || lse_not_allowed_.load()) return;
  const bool on = lock_on_session_end_.load();
  SendLockOnSessionEnd(on);
  SetLockOnSessionEndState(on ? 1 : 0);
}

bool DeploymentPolicies::ApplyLockOnSessionEndAndCheck() {
  // An earlier connection's failed write says nothing of this one.
  lock_delivered_.store(true);
  ApplyLockOnSessionEndDeployment();
  return lock_delivered_.load();
}

void DeploymentPolicies::ApplyResumeSoundDeployment() {
  const Common c = ReadCommon("ResumeSound", "rs_deployment", "rs_deployment_updated");
  // Unlike the others, a sound deployment once seen new keeps counting as new for the process.
  if (c.applied_now) sound_applied_.store(true);
  {
    std::lock_guard<std::mutex> lock(permission_mu_);
    sound_permission_ = c.permission;
  }
  sound_on_.store(false);
  sound_enforced_.store(false);
  if (c.permission == "0") {
    base::WriteLog(1, "Remove Sound options for sub user");
    sound_option_.store(false);
    target_.HideSoundOption();
  } else {
    if (sound_applied_.load() && (c.value == "1" || c.value == "0")) {
      sound_on_.store(c.value == "1");
      Write(places_.host_section, "ResumeSound", c.value == "1");
      base::WriteLog(1, "ResumeSound set to %s", c.value.c_str());
    }
    if (c.value == "2" || c.value == "3") {
      sound_on_.store(c.value == "3");
      sound_enforced_.store(true);
      base::WriteLog(1, "ResumeSound set to %s", c.value.c_str());
    }
  }
  if (!sound_enforced_.load()) {
    sound_on_.store(Read(places_.host_section, "ResumeSound", kStoredSize) == "1");
    base::WriteLog(1, sound_on_.load() ? "MENU : SOUND : Remote Sound Enabled." : "MENU : SOUND : Remote sound disabled");
  }
  target_.ShowSoundState(sound_on_.load());
}

void DeploymentPolicies::ResetSoundForAndroid() {
  sound_on_.store(false);
  sound_enforced_.store(false);
  base::WriteIniString(places_.ini, places_.host_section, "ResumeSound", "0");
  base::WriteIniString(places_.ini, places_.host_section, "rs_deployment_updated", "");
}

void DeploymentPolicies::ApplyBlankHostScreenSetting() {
  const bool on = Read(places_.desc_section, "BlankHostScreen", kStoredSize) == "1";
  SendHostBlankScreen(on);
  target_.MarkMonitorMenus(menu::kBlankHostScreen, on ? MenuMark::kCheck : MenuMark::kUncheck);
  Write(places_.desc_section, "BlankHostScreen", on);
  target_.MarkSessionMenu(menu::kBlankHostScreen, on ? MenuMark::kCheck : MenuMark::kUncheck);
}

void DeploymentPolicies::ApplyBlockRemoteInputSetting() {
  const bool on = Read(places_.desc_section, "BlockRemoteInput", kStoredSize) == "1";
  SendBlockRemoteInput(on);
  target_.MarkMonitorMenus(menu::kBlockRemoteInput, on ? MenuMark::kCheck : MenuMark::kUncheck);
  Write(places_.desc_section, "BlockRemoteInput", on);
  target_.MarkSessionMenu(menu::kBlockRemoteInput, on ? MenuMark::kCheck : MenuMark::kUncheck);
}

void DeploymentPolicies::ApplyLockOnSessionEndSetting() {
  const bool on = Read(places_.desc_section, "LockOnSessionEnd", kStoredSize) == "1";
  SendLockOnSessionEnd(on);
  target_.MarkMonitorMenus(menu::kLockOnSessionEnd, on ? MenuMark::kCheck : MenuMark::kUncheck);
  Write(places_.desc_section, "LockOnSessionEnd", on);
  target_.MarkSessionMenu(menu::kLockOnSessionEnd, on ? MenuMark::kCheck : MenuMark::kUncheck);
}

void DeploymentPolicies::SendHostBlankScreen(bool on) {
  screen_blanked_.store(on);
  const uint8_t s = on ? 1 : 0;
  if (target_.HasHost()) {
    base::WriteLog(1, "SendHostBlankScreen::SendHostBlankScreen changed : %d", s);
    target_.RecordBlankScreen(on);
    // The host reads four bytes and tests the second; the last two are reserved.
    Send(kMsgBlankHostScreen, {kMsgBlankHostScreen, s, 0, 0});
  }
  if (on) target_.SendPipe(kPipeBlankHostScreenOn);
}

void DeploymentPolicies::SendBlockRemoteInput(bool on) {
  input_blocked_.store(on);
  Send(kMsgBlockRemoteInput, {kMsgBlockRemoteInput, static_cast<uint8_t>(on ? 1 : 0)});
  if (on) target_.SendPipe(kPipeBlockRemoteInputOn);
}

void DeploymentPolicies::SendLockOnSessionEnd(bool on) {
  lock_on_session_end_.store(on);
  const std::optional<int> r = target_.WriteToHost(kMsgLockOnSessionEnd, {static_cast<uint8_t>(on ? 1 : 0)});
  if (r && *r < 0) {
    lock_delivered_.store(false);
    target_.ConnectionBroken();
  }
}

void DeploymentPolicies::SetBlankHostScreenState(bool on) {
  if (places_.instant || bhs_not_allowed_.load()) return;
  const MenuMark mark = on ? MenuMark::kCheck : MenuMark::kUncheck;
  target_.MarkMonitorMenus(menu::kBlankHostScreen, mark);
  if (!blank_enforced_.load()) Write(places_.host_section, "BlankHostScreen", on);
  target_.MarkSessionMenu(menu::kBlankHostScreen, mark);
}

void DeploymentPolicies::OnHostBlankScreenReport(bool on) {
  screen_blanked_.store(on);
  SetBlankHostScreenState(on);
}

void DeploymentPolicies::SetBlockRemoteInputState(bool on) {
  if (places_.instant || bri_not_allowed_.load()) return;
  const MenuMark mark = on ? MenuMark::kCheck : MenuMark::kUncheck;
  target_.MarkMonitorMenus(menu::kBlockRemoteInput, mark);
  if (!block_enforced_.load()) Write(places_.host_section, "BlockRemoteInput", on);
  target_.MarkSessionMenu(menu::kBlockRemoteInput, mark);
}

void DeploymentPolicies::SetLockOnSessionEndState(int state) {
  const bool on = state == 1;
  const MenuMark mark = on ? MenuMark::kCheck : MenuMark::kUncheck;
  target_.MarkMonitorMenus(menu::kLockOnSessionEnd, mark);
  if (!lock_enforced_.load()) Write(places_.host_section, "LockOnSessionEnd", on);
  lock_on_session_end_.store(on);
  target_.MarkSessionMenu(menu::kLockOnSessionEnd, mark);
}

}  // namespace viewer
