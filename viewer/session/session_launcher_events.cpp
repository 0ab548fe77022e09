// The launcher's requests that arrive as named events: whiteboard settings, host-to-host copy and
// paste, the file-transfer retry, the host's rename and the drop path. Each has one waiting thread at a time.
#include "viewer/session/session_launcher_events.h"

#include "base/base64.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/ui/ui.h"
#include "viewer/app/viewer_events.h"
#include "viewer/commands/launcher_requests.h"
#include "viewer/commands/viewer_environment.h"
#include "viewer/session/session_permissions.h"
#include "viewer/session/hand_off_threads.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {
namespace {
constexpr uint8_t kMsgH2HCopy = 35, kMsgH2HPaste = 119, kMsgWhiteboardSettings = 129;
constexpr uint8_t kFtRetry = 6;
constexpr int kWhiteboardCloseTool = 5;

protocol::ByteView View(const std::vector<uint8_t>& b) { return protocol::ByteView(b.data(), b.size()); }
protocol::ByteView View(const std::string& s) {
  return protocol::ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
}  // namespace

SessionLauncherEvents::SessionLauncherEvents(SessionContext& ctx, ZAVClientConnection& session,
                                             SessionPermissions& permissions)
    : ctx_(ctx), session_(session), permissions_(permissions) {}

std::string SessionLauncherEvents::EventPrefix() const {
  return base::ReadIniString(ctx_.facts.settings_path, "General Settings", "EventPrefix", "", 10);
}

void SessionLauncherEvents::SendWhiteboardBroadcastSettings() {
  // The stored text is read as the product does, but the default settings are what the host gets.
  base::ReadIniString(ctx_.facts.settings_path, "Whiteboard Broadcast", "WB", "", 300);
  const std::string text = kDefaultWhiteboardSettings;
  if (auto h = session_.GetHandler()) h->WriteExactWithTwoParts(View(WhiteboardLength(text)), kMsgWhiteboardSettings, View(text), true);
}

void SessionLauncherEvents::StartWhiteboardDrawEventThread() {
  const std::string name = "Global\\" + IniSafeName(ctx_.facts.host_desc) + "_" + EventPrefix() + "DrawEvent";
  if (!draw_waiter_.StartThread(name, [this](EventWaiter::Signals& s) { WhiteboardDrawEventThread(s); })) return;
  base::WriteLog(1, "ZAV :  Created Event for _ZAVDrawEvent : %s", name.c_str());
}

void SessionLauncherEvents::WhiteboardDrawEventThread(EventWaiter::Signals& signals) {
  while (signals.Next()) OnWhiteboardDrawEvent();
}

void SessionLauncherEvents::OnWhiteboardDrawEvent() {
  base::WriteLog(1, "ZAV :  WaitingForZAVWhiteBoardEvent received from suite");
  const std::string text = base::ReadIniString(ctx_.facts.settings_path, "Whiteboard Broadcast", "WB", "", 300);
  base::WriteLog(1, "%s", text.c_str());
  if (auto h = session_.GetHandler())
    h->WriteExactWithTwoParts(View(WhiteboardLength(text)), kMsgWhiteboardSettings, View(text), true);
  if (WhiteboardTool(text) == kWhiteboardCloseTool) permissions_.whiteboard_shortcut().store(false);
}

void SessionLauncherEvents::StartHostToHostCopyPasteThreads() {
  if (ctx_.facts.instant) return;
  const std::string& ini = ctx_.facts.settings_path;
  // Each thread waits on the event its creator makes and logs, as the message handler obtains it.
  if (!h2h_copy_waiter_.running()) {
    EventSlot copied;
    if (SetH2HCopiedEvent(ini, copied))
      h2h_copy_waiter_.StartThreadOn(std::move(copied), [this](EventWaiter::Signals& s) { HostToHostCopyEventThread(s); });
  }
  if (!h2h_paste_waiter_.running()) {
    EventSlot pasted;
    if (SetH2HPastedEvent(ini, pasted))
      h2h_paste_waiter_.StartThreadOn(std::move(pasted), [this](EventWaiter::Signals& s) { HostToHostPasteEventThread(s); });
  }
}

void SessionLauncherEvents::HostToHostCopyEventThread(EventWaiter::Signals& signals) {
  while (signals.Next()) OnHostToHostCopy();
}

void SessionLauncherEvents::HostToHostPasteEventThread(EventWaiter::Signals& signals) {
  while (signals.Next()) OnHostToHostPaste();
}

void SessionLauncherEvents::OnHostToHostCopy() {
  const std::string& ini = ctx_.facts.settings_path;
  const std::string copied_host = base::ReadIniString(ini, "General Settings", "H2HCopiedHostMACID", "", 100);
  if (copied_host == ctx_.facts.host_mac_id) {
    base::WriteLog(1, "FILE_COPYPASTE : HostMACID's H2HCopied are the same So Ignore.");
    h2h_copy_pending_.store(false);
    return;
  }
  base::WriteLog(1, "FILE_COPYPASTE : HostMACID's H2HCopied are not the same so procced.");
  const std::string paths = base::ReadIniString(ini, IniSafeName(copied_host), "H2HCopiedSelectedFilePaths", "", 10000);
  if (paths.empty()) return;
  {
    std::lock_guard<std::mutex> lock(ctx_.text_mu);
    h2h_copied_paths_ = paths;
  }
  h2h_copy_pending_.store(true);
  base::WriteLog(1, "FILE_COPYPASTE : initiated copy from viewer end");
  if (auto h = session_.GetHandler()) h->WriteExactWithTwoParts(View(LittleEndianLength(paths.size())), kMsgH2HCopy, View(paths), true);
  base::WriteLog(1, "FILE_COPYPASTE : initiated copy from viewer end protcol sent");
}

void SessionLauncherEvents::OnHostToHostPaste() {
  const std::string& ini = ctx_.facts.settings_path;
  base::WriteLog(1, "ZAV : H2HPasted Event Triggred");
  const std::string pasted_host = base::ReadIniString(ini, "General Settings", "H2HPastedMACID", "", 100);
  base::WriteLog(1, "H2HPasted Get H2HPastedMACID [%s]", pasted_host.c_str());
  if (pasted_host == ctx_.facts.host_mac_id) {
    base::WriteLog(1, "FILE_COPYPASTE : HostMACID's H2HPasted are the same So Ignore.");
    return;
  }
  base::WriteLog(1, "FILE_COPYPASTE : HostMACID's H2HPasted are not the same.");
  const std::string copied_host = base::ReadIniString(ini, "General Settings", "H2HCopiedHostMACID", "", 100);
  base::WriteLog(1, "FILE_COPYPASTE : Get CopiedHostMACID [%s]", copied_host.c_str());
  if (copied_host != ctx_.facts.host_mac_id) {
    base::WriteLog(1, "FILE_COPYPASTE : HostMACID's of Copied and Pasted are not the same So Ignore.");
    return;
  }
  base::WriteLog(1, "FILE_COPYPASTE : HostMACID's of Copied and Pasted are the same So Procced.");
  const std::string info =
      base::Base64Decode(base::ReadIniString(ini, IniSafeName(pasted_host), "H2HPastedHostInfo", "", 10000));
  if (info.empty()) return;
  if (auto h = session_.GetHandler()) h->WriteExactWithTwoParts(View(BigEndianLength(info.size())), kMsgH2HPaste, View(info), true);
  base::WriteLog(1, "FILE_COPYPASTE : General : V2H M COPY Ft msg 119 send success.");
  base::WriteIniString(ini, session_.HostSection(), "H2HPastedHostInfo", "");
}

void SessionLauncherEvents::StartFileTransferRetryThread() {
  EventSlot event;
  if (!SetFileTransferRetryEvent(ctx_.facts.settings_path, event)) return;
  ft_retry_waiter_.StartThreadOn(std::move(event), [this](EventWaiter::Signals& s) { FileTransferRetryThread(s); });
}

void SessionLauncherEvents::FileTransferRetryThread(EventWaiter::Signals& signals) {
  if (!signals.Next()) return;
  base::WriteLog(1, "LAN Enhancement : Received ZovizuvoFileTransferRetry event from FTViewer.");
  session_.parts().helpers.hand_offs().SendFtMsgToHost(kFtRetry);
  signals.Finish();
}

void SessionLauncherEvents::StartRenameWindowTitleThread() {
  const std::string name = "Global\\" + IniSafeName(ctx_.facts.host_mac_id) + "_" + EventPrefix() + "InSessionRename";
  base::WriteLog(1, "WaitingForEventFromSuiteToRenameWindowTitle: Event Name: %s", name.c_str());
  EventSlot event;
  if (!EventToRenameWindowTitle(name, event)) return;
  rename_waiter_.StartOn(std::move(event), [this] { OnRenameWindowTitle(); });
}

void SessionLauncherEvents::OnRenameWindowTitle() {
  base::WriteLog(1, "WaitingForEventFromSuiteToRenameWindowTitle: Got the m_InsessionWindowTitleRenameEvent event");
  const std::u16string wide = RenamedHostDesc(
      base::ReadIniStringWide(ctx_.facts.host_desc_ini_path, IniSafeName(ctx_.facts.host_mac_id), "RenamedHostDesc", {}, 256));
  const std::string desc = base::WideToUtf8(wide);
  // The log is UTF-8, so the wide name reads as its UTF-8 form in both lines.
  base::WriteLog(1, "WaitingForEventFromSuiteToRenameWindowTitle: New Title Name for the window is : %s", desc.c_str());
  base::WriteLog(1, "WaitingForEventFromSuiteToRenameWindowTitle: New Title Name for the window (Non Unicode) is : %s",
                 desc.c_str());
  {
    std::lock_guard<std::mutex> lock(rename_mu_);
    renamed_host_desc_ = desc;
    rename_received_.store(true);
  }
  const std::string title = GetWindowTitleText(desc);
  // Each window is retitled on its own thread; the monitor list's guard is not held meanwhile.
  const std::vector<ui::HWND> frames = session_.SessionFrames();
  for (ui::HWND f : frames) ui::SetWindowText(f, title);
}

void SessionLauncherEvents::StartDropPathEventThread() {
  EventSlot event;
  if (!CreateDropPathEvent(event)) return;
  drop_path_waiter_.StartThreadOn(std::move(event), [this](EventWaiter::Signals& s) { DropPathEventThread(s); });
}

void SessionLauncherEvents::DropPathEventThread(EventWaiter::Signals& signals) {
  while (signals.Next()) {
    base::WriteLog(1, "DragDrop :  Update Event received on viewer ZAV_GOT_DROP_PATH_EVENT");
    session_.StartMultiDragDropThread();
  }
}

void SessionLauncherEvents::Stop() {
  drop_path_waiter_.Stop();
  rename_waiter_.Stop();
  draw_waiter_.Stop();
  h2h_copy_waiter_.Stop();
  h2h_paste_waiter_.Stop();
  ft_retry_waiter_.Stop();
}

std::string SessionLauncherEvents::HostDescription(const std::string& launch_desc) {
  std::lock_guard<std::mutex> lock(rename_mu_);
  return rename_received_.load() ? renamed_host_desc_ : launch_desc;
}

}  // namespace viewer
