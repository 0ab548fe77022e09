// The session's side of the deployment policies: the host messages go through the connection's
// writer, the marks to every Actions menu, "on" reports to the launcher's pipe.
#include "platform/ui/menu.h"
#include "platform/ui/ui.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

namespace {

void Mark(ui::HMENU menu, int id, MenuMark mark) {
  if (!menu) return;
  if (mark == MenuMark::kDisable) ui::EnableMenuItem(menu, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND | ui::MF_DISABLED);
  else CheckItem(menu, id, mark == MenuMark::kCheck);
}
}  // namespace

class SessionDeploymentTarget final : public IDeploymentTarget {
 public:
  SessionDeploymentTarget(ZAVClientConnection& s, const SessionContext& ctx, SessionPermissions& permissions)
      : s_(s), ctx_(ctx), permissions_(permissions) {}
  std::optional<int> WriteToHost(uint8_t type, const std::vector<uint8_t>& body) override {
    auto h = s_.GetHandler();
    if (!h) return std::nullopt;
    return h->WriteExactWithMsg(protocol::ByteView(body.data(), body.size()), type, true);
  }
  bool HasHost() override { return s_.GetHandler() != nullptr; }
  void ConnectionBroken() override { s_.OnWebSocketClose(0); }
  void RecordBlankScreen(bool on) override {
    if (auto h = s_.GetHandler()) h->SetBlankScreen(on);
  }
  void SendPipe(int code) override {
    if (ctx_.pipe) ctx_.pipe->SendMessageToPipe(code, ctx_.facts.host_desc);
  }
  void MarkMonitorMenus(int id, MenuMark mark) override {
    s_.ForEachMonitorToolBar([&](ToolBar& bar) { Mark(bar.actions_menu(), id, mark); });
  }
  void MarkSessionMenu(int id, MenuMark mark) override { Mark(s_.tool_bar().actions_menu(), id, mark); }
  void HideSoundOption() override {
    permissions_.sound_available().store(false);
    const auto hide_sound = [](ToolBar& bar) { bar.show_sound.store(false); };
    hide_sound(s_.tool_bar());
    s_.ForEachMonitorToolBar(hide_sound);
  }
  void ShowSoundState(bool on) override {
    s_.ForEachMonitorToolBar([&](ToolBar& bar) { bar.sound_on.store(on); });
    s_.tool_bar().ShowSoundState(on);
    if (ui::HWND bar = s_.tool_bar().main_bar()) ui::InvalidateRect(bar, nullptr, true);
  }

 private:
  ZAVClientConnection& s_;
  const SessionContext& ctx_;
  SessionPermissions& permissions_;
};

DeploymentPolicies& ZAVClientConnection::deployments() {
  std::call_once(deployments_once_, [this] {
    DeploymentPlaces p;
    p.ini = ctx_.facts.settings_path;
    p.host_section = HostSection();
    p.desc_section = DescSection();
    p.web_launch = ctx_.facts.web_launch;
    p.instant = ctx_.facts.instant;
    p.user_section = [this] { return UserSection(); };
    deployment_target_ = std::make_unique<SessionDeploymentTarget>(*this, ctx_, permissions_);
    deployments_ = std::make_unique<DeploymentPolicies>(std::move(p), *deployment_target_);
  });
  return *deployments_;
}

void ZAVClientConnection::ApplyConnectionDeployments() {
  DeploymentPolicies& d = deployments();
  if (ctx_.facts.instant) {
    d.ApplyBlankHostScreenSetting();
    d.ApplyBlockRemoteInputSetting();
    d.ApplyLockOnSessionEndSetting();
  } else {
    d.ApplyBlockRemoteInputDeployment();
    d.ApplyLockOnSessionEndDeployment();
  }
}

void ZAVClientConnection::ApplyStartupDeployments() {
  if (ctx_.facts.instant) return;
  DeploymentPolicies& d = deployments();
  d.ApplyBlankHostScreenDeployment();
  d.ApplyBlockRemoteInputDeployment();
  d.ApplyLockOnSessionEndDeployment();
}

void ZAVClientConnection::ApplyToggledDeployment(const std::string& key) {
  DeploymentPolicies& d = deployments();
  if (key == "BlankHostScreen") ctx_.facts.instant ? d.ApplyBlankHostScreenSetting() : d.ApplyBlankHostScreenDeployment();
  else if (key == "BlockRemoteInput") ctx_.facts.instant ? d.ApplyBlockRemoteInputSetting() : d.ApplyBlockRemoteInputDeployment();
  else if (key == "LockOnSessionEnd") ctx_.facts.instant ? d.ApplyLockOnSessionEndSetting() : d.ApplyLockOnSessionEndDeployment();
}

}  // namespace viewer
