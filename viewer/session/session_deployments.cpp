// The session's side of the deployment policies: the host messages go through the connection's
// writer, the marks to every Actions menu, "on" reports to the launcher's pipe.
#include "viewer/session/session_deployments.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/ini.h"
#include "base/logger.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui.h"
#include "viewer/commands/first_frame_rules.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/session/ini_safe_name.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_permissions.h"
#include "viewer/session/session_recording.h"
#include "viewer/session/session_threads.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {

namespace {

// The connection a handshake is setting up, on that handshake's thread only: its messages go through
// the handler not yet adopted, and its failed write fails the attempt rather than reporting a loss
// (the connection thread retries a failed attempt; a loss report as well would start a second
// recovery beside it).
thread_local ZAVMsgHandler* t_connecting = nullptr;

void Mark(ui::HMENU menu, int id, MenuMark mark) {
  if (!menu) return;
  if (mark == MenuMark::kDisable) ui::EnableMenuItem(menu, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND | ui::MF_DISABLED);
  else CheckItem(menu, id, mark == MenuMark::kCheck);
}

class SessionDeploymentTarget final : public IDeploymentTarget {
 public:
  SessionDeploymentTarget(ZAVClientConnection& s, const SessionContext& ctx, SessionPermissions& permissions)
      : s_(s), ctx_(ctx), permissions_(permissions) {}
  std::optional<int> WriteToHost(uint8_t type, const std::vector<uint8_t>& body) override {
    if (t_connecting) return t_connecting->WriteExactWithMsg(protocol::ByteView(body.data(), body.size()), type, true);
    auto h = s_.GetHandler();
    if (!h) return std::nullopt;
    return h->WriteExactWithMsg(protocol::ByteView(body.data(), body.size()), type, true);
  }
  bool HasHost() override { return t_connecting || s_.GetHandler() != nullptr; }
  void ConnectionBroken() override {
    if (!t_connecting) s_.OnWebSocketClose(0);
  }
  void RecordBlankScreen(bool on) override {
    if (auto h = s_.GetHandler()) h->SetBlankScreen(on);
  }
  void SendPipe(int code) override {
    if (ctx_.pipe) ctx_.pipe->SendMessageToPipe(code, ctx_.facts.host_desc);
  }
  void MarkMonitorMenus(int id, MenuMark mark) override {
    s_.menus().ForEachMonitorToolBar([&](ToolBar& bar) { Mark(bar.actions_menu(), id, mark); });
  }
  void MarkSessionMenu(int id, MenuMark mark) override { Mark(s_.menus().tool_bar().actions_menu(), id, mark); }
  void HideSoundOption() override {
    permissions_.sound_available().store(false);
    const auto hide_sound = [](ToolBar& bar) { bar.show_sound.store(false); };
    hide_sound(s_.menus().tool_bar());
    s_.menus().ForEachMonitorToolBar(hide_sound);
  }
  void ShowSoundState(bool on) override {
    s_.menus().ForEachMonitorToolBar([&](ToolBar& bar) { bar.sound_on.store(on); });
    s_.menus().tool_bar().ShowSoundState(on);
    if (ui::HWND bar = s_.menus().tool_bar().main_bar()) ui::InvalidateRect(bar, nullptr, true);
  }

 private:
  ZAVClientConnection& s_;
  const SessionContext& ctx_;
  SessionPermissions& permissions_;
};

}  // namespace

SessionDeployments::SessionDeployments(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads,
                                       SessionPermissions& permissions, SessionRecording& recording)
    : ctx_(ctx), session_(session), threads_(threads), permissions_(permissions), recording_(recording) {}

SessionDeployments::~SessionDeployments() = default;

std::string SessionDeployments::DescSection() const { return IniSafeName(ctx_.facts.host_desc); }

DeploymentPolicies& SessionDeployments::policies() {
  std::call_once(deployments_once_, [this] {
    DeploymentPlaces p;
    p.ini = ctx_.facts.settings_path;
    p.host_section = session_.HostSection();
    p.desc_section = DescSection();
    p.web_launch = ctx_.facts.web_launch;
    p.instant = ctx_.facts.instant;
    p.user_section = [this] { return session_.UserSection(); };
    deployment_target_ = std::make_unique<SessionDeploymentTarget>(session_, ctx_, permissions_);
    deployments_ = std::make_unique<DeploymentPolicies>(std::move(p), *deployment_target_);
  });
  return *deployments_;
}

void SessionDeployments::ApplyConnectionDeployments() {
  DeploymentPolicies& d = policies();
  if (ctx_.facts.instant) {
    d.ApplyBlankHostScreenSetting();
    d.ApplyBlockRemoteInputSetting();
    d.ApplyLockOnSessionEndSetting();
  } else {
    d.ApplyBlockRemoteInputDeployment();
    d.ApplyLockOnSessionEndDeployment();
  }
}

bool SessionDeployments::ApplyLockOnSessionEndAndCheck(ZAVMsgHandler& connecting) {
  t_connecting = &connecting;
  const bool delivered = policies().ApplyLockOnSessionEndAndCheck();
  t_connecting = nullptr;
  return delivered;
}

void SessionDeployments::ApplyStartupDeployments() {
  if (ctx_.facts.instant) return;
  DeploymentPolicies& d = policies();
  d.ApplyBlankHostScreenDeployment();
  d.ApplyBlockRemoteInputDeployment();
  d.ApplyLockOnSessionEndDeployment();
}

void SessionDeployments::ApplyToggledDeployment(const std::string& key) {
  DeploymentPolicies& d = policies();
  if (key == "BlankHostScreen") ctx_.facts.instant ? d.ApplyBlankHostScreenSetting() : d.ApplyBlankHostScreenDeployment();
  else if (key == "BlockRemoteInput") ctx_.facts.instant ? d.ApplyBlockRemoteInputSetting() : d.ApplyBlockRemoteInputDeployment();
  else if (key == "LockOnSessionEnd") ctx_.facts.instant ? d.ApplyLockOnSessionEndSetting() : d.ApplyLockOnSessionEndDeployment();
}

void SessionDeployments::MarkConnectionStart() { connection_start_ms_.store(ctx_.clock().NowMs()); }

void SessionDeployments::NoteProxyReplyTime() {
  const std::string elapsed = std::to_string(ctx_.clock().NowMs() - connection_start_ms_.load());
  {
    std::lock_guard<std::mutex> lock(ctx_.text_mu);
    proxy_connection_time_text_ = elapsed;
  }
  base::WriteLog(1, "CONNECTION_TIME_DB: Connection Time Required for TCP: %s ms", elapsed.c_str());
}

void SessionDeployments::ReportConnectionTimeOnce() {
  if (connection_time_reported_.exchange(true)) return;
  const std::string elapsed = std::to_string(ctx_.clock().NowMs() - connection_start_ms_.load());
  base::WriteLog(1, "CONNECTION_TIME_DB: Time elapsed(First Frame): %s ms", elapsed.c_str());
  {
    std::lock_guard<std::mutex> lock(ctx_.text_mu);
    ctx_.connection_time_text = ctx_.connection_code + "|" + elapsed;
  }
  base::WriteLog(1, "CONNECTION_TIME_DB: Going to create thread UpdateConnectionTimeCodeToDbThread!");
  threads_.Start("UpdateConnectionTimeCodeToDbThread",
                 [this] { session_.parts().reports.UpdateConnectionTimeCodeToDbThread(); });
}

std::string SessionDeployments::proxy_connection_time_text() {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  return proxy_connection_time_text_;
}

CustomerTexts SessionDeployments::customer_texts() {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  return customer_texts_;
}

void SessionDeployments::SetCustomerTexts(CustomerTexts texts) {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  customer_texts_ = std::move(texts);
}

void SessionDeployments::ApplyFirstFrameAccountPolicies() {
  const std::string& ini = ctx_.facts.settings_path;
  const std::string keys = base::ReadIniString(ini, session_.PolicySection(), "send_key_combinations", "", 10);
  base::WriteLog(1, "WEB SETTINGS : Send Key Combinations: policy_SendKeyCombination: %s", keys.c_str());
  if (keys == "1") {
    // The command toggles: from off, it turns the combinations on, checks the item and stores "1".
    base::WriteIniString(ini, "General Settings", "KeyC", "0");
    session_.OnSendKeyCombinations();
  }
  if (base::ReadIniString(ini, session_.PolicySection(), "session_recording", "", 10) == "0") {
    base::WriteLog(1, "Disabling Recording for Subuser");
    recording_.Forbid();
  }
}

void SessionDeployments::ApplyFirstFrameDeployments() {
  DeploymentPolicies& d = policies();
  if (AndroidSoundRestricted(ctx_.facts.host_os, ctx_.facts.host_version_number, ctx_.facts.host_os_detail)) {
    base::WriteLog(1, "SOUND : Android host %d (%s) cannot play sound: off", ctx_.facts.host_version_number,
                   ctx_.facts.host_os_detail.c_str());
    d.ResetSoundForAndroid();
  }
  d.ApplyBlankHostScreenDeployment();
  d.ApplyResumeSoundDeployment();
  session_.parts().sound.ResumeSoundIfRequired();
  const SchedulePolicy& s = ctx_.facts.schedule;
  if (ScheduledDefaultsApply(s.is_scheduler_host, s.concurent_access, ctx_.video_shown.load(),
                             d.blank_enforced(), d.block_enforced())) {
    // The commands toggle the stored choices, so they start from the opposite of the schedule's value.
    const char* opposite = s.bhs_bri_insession ? "0" : "1";
    base::WriteIniString(ctx_.facts.settings_path, session_.parts().host_policies.ToggleSection(), "BlankHostScreen",
                         opposite);
    base::WriteIniString(ctx_.facts.settings_path, session_.parts().host_policies.ToggleSection(), "BlockRemoteInput",
                         opposite);
    session_.OnBlankHostScreen();
    session_.OnBlockRemoteInput();
  }
}

}  // namespace viewer
