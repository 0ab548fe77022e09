// The session's action commands, its state getters and its resolution lists, and the forwards to its
// view, monitor and quality commands: what the toolbar, the frame and the monitor windows reach
// through IViewerOptionEventHandler.
#include <algorithm>
#include <ctime>
#include <iterator>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "base/ini.h"
#include "base/logger.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"
#include "viewer/app/language_library.h"
#include "viewer/ports/connection_type.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/input/keyboard_hook.h"
#include "viewer/session/session_monitor_windows.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/session/monitor_state.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/windows/frame_commands.h"

namespace viewer {
namespace {
constexpr uint8_t kMsgCtrlAltDel = 80, kMsgLockNow = 81, kMsgStickyNote = 113, kMsgPower = 121, kMsgRdpSession = 145;
constexpr int kPolicyText = 171, kChatNeedsFileTransferClosed = 119;
}  // namespace

// ---- Helpers ----

bool ZAVClientConnection::ReadIsOne(const std::string& section, const char* key, size_t size) const {
  return base::ReadIniString(ctx_.facts.settings_path, section, key, "", size) == "1";
}

bool ZAVClientConnection::SendOrDisconnect(int result) {
  if (result >= 0) return true;
  if (frame_command_depth_ > 0) OnWebSocketClose(0);
  else OnDisconnect();
  return false;
}

void ZAVClientConnection::ShowPolicyMessageBox(const char* policy) {
  // The frame's own policy-locked commands ask over the frame; File Transfer asks over the toolbar
  // from either road.
  static constexpr std::string_view kFrameOwned[] = {"BLANKHOSTSCREEN", "REMOTESOUND", "LOCKSCREEN_LOCKONEXIT",
                                                     "BLOCKINPUTS"};
  const bool over_frame =
      frame_command_depth_.load() > 0 && std::find(std::begin(kFrameOwned), std::end(kFrameOwned), policy) != std::end(kFrameOwned);
  ui::HWND__* frame = ctx_.frame_window.load();
  parts_.command_boxes.ShowPolicyMessageBox(policy, GetUiTextTable().TextUtf8(kPolicyText),
                                            over_frame && frame ? frame : ctx_.tool_bar.window(), frame);
}

void ZAVClientConnection::ShowViewOnlyBox() { parts_.command_boxes.ShowViewOnlyBox(ctx_.tool_bar.window()); }

// ---- View and monitor commands (SessionViewCommands) ----

// The view commands' narrow view of the session.
class ZAVClientConnection::ViewCommandsHost final : public ISessionViewCommandsHost {
 public:
  explicit ViewCommandsHost(ZAVClientConnection& s) : s_(s) {}
  std::shared_ptr<ZAVMsgHandler> GetHandler() override { return s_.GetHandler(); }
  bool SendOrDisconnect(int result) override { return s_.SendOrDisconnect(result); }
  int32_t GetRenderType() override { return s_.GetRenderType(); }
  void SetRenderType(int32_t type) override { s_.SetRenderType(type); }
  bool LockRenderMutex(bool lock) override { return s_.LockRenderMutex(lock); }
  RenderPath* render_path() override { return s_.parts_.render_path.get(); }
  std::string HostSection() const override { return s_.HostSection(); }
  bool IsViewOnlyPolicy() override { return s_.IsViewOnlyPolicy(); }
  void ShowViewOnlyBox(bool over_frame) override {
    if (over_frame)
      s_.parts_.command_boxes.ShowViewOnlyBox(s_.ctx_.frame_window.load());
    else s_.ShowViewOnlyBox();
  }
  void DeleteAllMonitorWindows() override { s_.DeleteAllMonitorWindows(); }
  void StopMonitorWindowOverlays() override {
    if (s_.parts_.monitor_windows) s_.parts_.monitor_windows->StopUsingOverlays();
  }
  bool OnFrameCommand(int id) override { return s_.OnFrameCommand(id); }
  int32_t ProtocolMajorVersion() const override { return s_.parts_.connection_state.protocol_major_version().load(); }
  int32_t ProtocolMinorVersion() const override { return s_.parts_.connection_state.protocol_minor_version().load(); }

 private:
  ZAVClientConnection& s_;
};

std::unique_ptr<ISessionViewCommandsHost> ZAVClientConnection::MakeViewCommandsHost() {
  return std::make_unique<ViewCommandsHost>(*this);
}

void ZAVClientConnection::OnBestFitMenu() { parts_.view_commands.BestFitView(CommandSource::kToolbar); }
void ZAVClientConnection::OnOriginalMenu() { parts_.view_commands.OriginalView(CommandSource::kToolbar); }
void ZAVClientConnection::OnAllMonitorsinOne(int32_t id) {
  parts_.view_commands.AllMonitorsinOne(id, CommandSource::kToolbar);
}
void ZAVClientConnection::OnAllMonitorsMultipleWindow() {
  parts_.view_commands.AllMonitorsMultipleWindow(CommandSource::kToolbar);
}
void ZAVClientConnection::OnToolbarResolutionSelected(int32_t index) {
  parts_.view_commands.SelectResolution(index, CommandSource::kToolbar);
}
void ZAVClientConnection::ApplyPendingViewChange() { parts_.view_commands.ApplyPendingViewChange(); }
void ZAVClientConnection::ClearMonitorSwitchInProgress() { parts_.view_commands.ClearMonitorSwitchInProgress(); }
void ZAVClientConnection::OnQualityMenu(int32_t id) { parts_.view_commands.OnQualityMenu(id); }
void ZAVClientConnection::OnMinimize() { parts_.view_commands.OnMinimize(); }
void ZAVClientConnection::OnVideoFrameHandled() { parts_.view_commands.NoteVideoFrameHandled(); }

void ZAVClientConnection::OnSwitchMonitor() {
  auto h = GetHandler();
  const int32_t count = h ? h->monitors().monitor_count.load() : 0;
  base::WriteLog(1, "MONITOR : Switch Monitor Initiated : ClickCount : %d, No of Monitor at host : %d", click_count_, count);
  // A maximised window leaves the hardware road before the switch; the next monitor's view keeps it off.
  if (parts_.render_path && parts_.render_path->view_state() == kViewMaximized && GetRenderType() == kRenderDirectX11)
    SetRenderType(kRenderStretchBlt);
  // The monitor shown, not the View menu's check mark: the current monitor's item is a popup of its
  // resolutions, which a look-up by command id never finds checked.
  const int32_t current = GetCurrentMonitorType();
  if (current >= 1 && current < count) {
    OnAllMonitorsinOne(menu::kAllMonitorsOneWindow + current + 1);
    return;
  }
  OnAllMonitorsinOne(menu::kMonitor1);
}

void ZAVClientConnection::SwitchMonitorIfStarted() {
  if (ctx_.first_frame_received.load()) OnSwitchMonitor();
}

// ---- Action commands ----

void ZAVClientConnection::OnCtrlAltDel() {
  if (IsViewOnlyPolicy()) {
    ShowViewOnlyBox();
    return;
  }
  // One look at the connection: a second one can find it gone in between.
  if (auto h = GetHandler(); ctx_.connected.load() && h) {
    if (SendOrDisconnect(h->WriteOneByteMsg(kMsgCtrlAltDel, true))) base::WriteLog(1, "Ctrl-Atl-Del sent");
  }
}

void ZAVClientConnection::OnStickyNote() {
  if (auto h = GetHandler(); ctx_.connected.load() && h) {
    if (SendOrDisconnect(h->WriteOneByteMsg(kMsgStickyNote, true))) base::WriteLog(1, "Sticky Note Msg Sent");
  }
}

void ZAVClientConnection::OnLockNow() {
  if (!ctx_.connected.load() || !GetHandler()) return;
  // The single byte 81, written raw.
  if (SendOrDisconnect(ctx_.WriteMsg({kMsgLockNow}, 0))) {
    if (auto h = GetHandler()) h->SetSessionLockWait();
  }
}

void ZAVClientConnection::OnSignOut() {
  auto h = GetHandler();
  if (!h) return;
  ctx_.WriteMsg({'0'}, kMsgPower);
  // The host's next display change comes from the session after the sign-out, on its first monitor.
  h->SetMonitorTypeResetPending();
  base::WriteLog(1, "SignOut Sent to Host");
}

void ZAVClientConnection::OnRestart() {
  if (!GetHandler()) return;
  base::WriteLog(1, "MENU : Sending restart (121) protocol to host.");
  ctx_.WriteMsg({'1'}, kMsgPower);
}

void ZAVClientConnection::OnRestartInSafeMode() {
  if (GetHandler()) ctx_.WriteMsg({'3'}, kMsgPower);
}

void ZAVClientConnection::OnLockOnSessionEnd() { parts_.host_policies.OnLockOnSessionEnd(); }
void ZAVClientConnection::OnBlankHostScreen() { parts_.host_policies.OnBlankHostScreen(); }
void ZAVClientConnection::OnBlockRemoteInput() { parts_.host_policies.OnBlockRemoteInput(); }

void ZAVClientConnection::OnSendKeyCombinations() {
  const bool now = !ReadIsOne("General Settings", "KeyC", 64);
  menus_.ForEachToolBar([&](ToolBar& bar) { CheckItem(bar.actions_menu(), menu::kSendKeyCombinations, now); });
  ClearHookHeldModifiers();
  window_port_.WindowState().send_key_combinations = now;
  base::WriteIniString(ctx_.facts.settings_path, "General Settings", "KeyC", now ? "1" : "0");
  parts_.permissions.send_key_combinations().store(now);
  SetHookSendKeyCombinations(now);
}

void ZAVClientConnection::OnFileTransfer() { FileTransferCommand(CommandSource::kToolbar); }

void ZAVClientConnection::FileTransferCommand(CommandSource source) {
  base::WriteLog(1, "ZAV : m_isFileTransfer_policy_set:%d", parts_.permissions.ft_policy().load() ? 1 : 0);
  if (parts_.permissions.ft_policy().load()) {
    ShowPolicyMessageBox("FILETRANSFER");
    return;
  }
  if (IsViewOnlyPolicy()) {
    ShowViewOnlyBox();
    return;
  }
  parts_.helpers.StartFileTransfer(source == CommandSource::kToolbar);
  clock().SleepMs(1000);
  // Only a direct LAN transfer can be retried by handing the connection over again; a running watcher
  // is replaced so that one signal gives one retry.
  if (CConnection::getInstance()->getConnectionType() == kConnectionLan)
    parts_.launcher_events.StartFileTransferRetryThread();
  base::WriteLog(1, "ZAV : ID_UTILITIES_FILETRANSFER end");
}

void ZAVClientConnection::OnChat() { Chat(CommandSource::kToolbar); }

void ZAVClientConnection::Chat(CommandSource source) {
  std::shared_ptr<ChatDlg> chat = ctx_.services.commands->HasChatDialog() ? nullptr : ChatDialog();
  // Chat and the file-transfer window are not open together: the user is asked to close the transfer.
  if ((!chat && !ctx_.services.commands->HasChatDialog()) || ctx_.window_state.file_transfer_window_open) {
    ui::MessageBox(GetDisplayWindow(), GetUiTextTable().TextUtf8(kChatNeedsFileTransferClosed), "Zovizuvo", ui::MB_OK);
    return;
  }
  const SessionFacts& f = ctx_.facts;
  if (source == CommandSource::kFrame) {
    const FrameChatBox box = ChooseFrameChatBox(f.host_version_number, f.host_os, f.viewer_version_number, f.instant);
    if (box == FrameChatBox::kNew)
      base::WriteLog(1, "ZAV: CHAT: NEW CHAT BOX: host version: %d, GetHostOSType(): %d, m_IsInstant: %d",
                     f.host_version_number, f.host_os, f.instant ? 1 : 0);
    else if (box == FrameChatBox::kNewAttended)
      base::WriteLog(1, "ZAV_ATTENDED: CHAT: NEW CHAT BOX: host version: %d, m_nHostOS: %d, m_IsInstant: %d",
                     f.host_version_number, f.host_os, f.instant ? 1 : 0);
    if (box != FrameChatBox::kOld) {
      if (ctx_.pipe) {
        base::WriteLog(1, "ZAV: SendMessageToPipe - chat 2028");
        ctx_.pipe->SendMessageToPipe(2028, f.host_desc + "|Toolbar");
      }
      return;
    }
  }
  const HostCapabilities caps = parts_.host_resolutions.GetHostCapabilities();
  if (source == CommandSource::kToolbar && caps.new_chat_box) {
    if (ctx_.facts.instant)
      base::WriteLog(1, "ZAV_ATTENDED: CHAT: NEW CHAT BOX: host version: %d, m_nHostOS: %d, m_IsInstant: %d",
                     ctx_.facts.host_version_number, ctx_.facts.host_os, 1);
    else
      base::WriteLog(1, "ZAV: CHAT: NEW CHAT BOX: host version: %d, GetHostOSType(): %d, m_IsInstant: %d",
                     ctx_.facts.host_version_number, ctx_.facts.host_os, 0);
    if (ctx_.pipe) {
      base::WriteLog(1, "ZAV: SendMessageToPipe - chat 2028");
      ctx_.pipe->SendMessageToPipe(2028, ctx_.facts.host_desc + "|Toolbar");
    }
    return;
  }
  base::WriteLog(1, "ZAV: CHAT: OLD CHAT BOX: host version: %d, GetHostOSType(): %d, m_IsInstant: %d",
                 ctx_.facts.host_version_number, ctx_.facts.host_os, ctx_.facts.instant ? 1 : 0);
  if (chat) {
    chat->IntializeChat(nullptr, ctx_.frame_window.load(), ctx_.facts.host_desc);
  } else {
    ctx_.services.commands->OpenChatDialog();
  }
}

void ZAVClientConnection::OnWhiteboard() {
  if (!ctx_.pipe) return;
  auto h = GetHandler();
  if (h && h->IsWinLockEnabled()) {
    base::WriteLog(1, "SendMessageToPipe - whiteboard 2025");
    ctx_.pipe->SendMessageToPipe(2025, ctx_.facts.host_desc);
    return;
  }
  parts_.permissions.whiteboard_shortcut().store(true);
  base::WriteLog(1, "SendMessageToPipe - whiteboard 1020");
  ctx_.pipe->SendMessageToPipe(1020, ctx_.facts.host_desc);
}

void ZAVClientConnection::OnTakeScreenshot() {
  if (!parts_.host_resolutions.GetHostCapabilities().screenshot_through_launcher) {
    parts_.screenshots.Request();
    return;
  }
  if (ctx_.pipe) ctx_.pipe->SendMessageToPipe(2024, ctx_.facts.host_desc + "|2");
}

void ZAVClientConnection::OnReconnectAsAdmin() {
  if (ctx_.facts.web_launch) {
    base::WriteLog(1, "UAC : Reconnect as a admin for applaincher.");
    parts_.helpers.LaunchAdminConsent();
  } else {
    const std::string text = HostSection() + "|" + ctx_.facts.user_name;
    if (ctx_.pipe) ctx_.pipe->SendTypedPipeMessage(87983, text);
    base::WriteLog(1, "UAC : Reconnect as a admin for other than applauncher.");
    base::WriteLog(1, "Pipe message 87983 - Reconnect as admin is send to suite with Mac ID and userID %s", text.c_str());
  }
  parts_.popups.SetReconnectAsAdminRequested();
}

void ZAVClientConnection::OnConnectionInfo() { ConnectionInfo(CommandSource::kToolbar); }

void ZAVClientConnection::ConnectionInfo(CommandSource source) {
  const bool frame_road = source == CommandSource::kFrame;
  // One Connection Info at a time: every monitor window's goes, and the toolbar's road closes the
  // session's own too.
  if (parts_.monitor_windows)
    parts_.monitor_windows->windows().ForEach(
        [](WindowFrameHandler& w) { w.connection_info_dialog().CloseConnectionInfoDialog(); });
  if (!frame_road) parts_.popups.CloseConnectionInfoDialog();
  ui::HWND__* frame = ctx_.frame_window.load();
  int32_t frame_width = 0, frame_height = 0;
  if (frame) {
    ui::RECT rc;
    ui::GetWindowRect(frame, &rc);
    frame_width = rc.Width();
    frame_height = rc.Height();
  }
  const int64_t start_ms = parts_.connection_state.session_start_ms().load();
  const ConnectionInfoRecord r = MakeConnectionInfoRecord(
      parts_.p2p.IsP2PConnected() ? "UDP CONNECTION" : ctx_.ConnectionTypeText(), ctx_.remote_width.load(),
      ctx_.remote_height.load(), frame_width, frame_height,
      start_ms > 0 ? static_cast<double>((clock().NowMs() - start_ms) / 1000) : 0,
      ConnectionInfoCodec(frame_road, IsHEVCProfile(), avcodec_find_decoder(AV_CODEC_ID_HEVC) != nullptr,
                          ctx_.facts.host_os == kHostAndroid));
  // After the launcher's rename the dialog names the host as the window title does.
  parts_.popups.connection_info_dialog().ShowConnectionInfoDialog(
      nullptr, frame, r, parts_.launcher_events.HostDescription(ctx_.facts.host_desc), ctx_.facts.host_desc_unicode);
}

// ---- State getters ----

bool ZAVClientConnection::IsCliHost() {
  return ctx_.facts.host_os == kHostLinux && ctx_.facts.host_os_detail.find("-cli") != std::string::npos;
}
bool ZAVClientConnection::IsWaylandHost() {
  return ctx_.facts.host_os == kHostLinux && ctx_.facts.host_os_detail.find("-wayland") != std::string::npos;
}
bool ZAVClientConnection::IsBlankHostScreen() { return parts_.host_policies.IsBlankHostScreen(); }
bool ZAVClientConnection::IsBlockRemoteInput() { return parts_.host_policies.IsBlockRemoteInput(); }
bool ZAVClientConnection::IsLockOnSessionEnd() { return parts_.host_policies.IsLockOnSessionEnd(); }
bool ZAVClientConnection::IsBetterSpeed() { return parts_.view_commands.IsBetterSpeed(); }
bool ZAVClientConnection::IsBetterQuality() { return parts_.view_commands.IsBetterQuality(); }
bool ZAVClientConnection::IsAutoQuality() { return parts_.view_commands.IsAutoQuality(); }
bool ZAVClientConnection::IsFullScreen() { return ctx_.full_screen.load(); }
int32_t ZAVClientConnection::GetHostOSType() { return ctx_.facts.host_os; }
int32_t ZAVClientConnection::IsInAdminMode() {
  return ctx_.facts.admin_mode || parts_.popups.AdminModeFromHost() ? 1 : 0;
}
bool ZAVClientConnection::IsMultipleWindowMode() { return ctx_.multiple_window_mode.load(); }

// ---- Resolution lists (SessionHostResolutions) ----

void ZAVClientConnection::UpdateResolutionMenu() { parts_.host_resolutions.UpdateResolutionMenu(); }
std::vector<std::string> ZAVClientConnection::GetResolutionList() {
  return parts_.host_resolutions.GetResolutionList();
}
std::string ZAVClientConnection::GetCurrentResolution() { return parts_.host_resolutions.GetCurrentResolution(); }
int32_t ZAVClientConnection::GetCurrentMonitorType() { return GetHandler() ? viewer::GetCurrentMonitorType() : 0; }
void ZAVClientConnection::UpdateMonitorResolutionList(int32_t monitor, int32_t count) {
  parts_.host_resolutions.UpdateMonitorResolutionList(monitor, count);
}
void ZAVClientConnection::UpdateLegacyMonitorMenu() { base::WriteLog(1, "MONITOR : legacy monitor menu"); }
void ZAVClientConnection::ParseResolutionList(const std::string& text, int32_t monitor_count) {
  parts_.host_resolutions.ParseResolutionList(text, monitor_count);
}

}  // namespace viewer
