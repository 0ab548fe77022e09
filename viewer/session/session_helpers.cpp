// The session's side of the helper programs: the launches read its facts, the hand-offs talk to the
// host through its handler and find the route through the connection-type record.
#include "viewer/session/session_helpers.h"

#include <string>
#include <string_view>
#include <utility>

#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/helper_launcher.h"
#include "viewer/ports/connection_type.h"
#include "viewer/session/ft_viewer_pipe_reader.h"
#include "viewer/session/ft_viewer_pipes.h"
#include "viewer/session/hand_off_threads.h"
#include "viewer/session/helper_launches.h"
#include "viewer/session/ini_safe_name.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_file_transfer.h"
#include "viewer/session/session_threads.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/windows/session_window_host.h"

namespace viewer {

namespace {

class SessionHandOff final : public IHandOffSession {
 public:
  SessionHandOff(SessionContext& ctx, ISessionHelpersHost& s) : ctx_(ctx), s_(s) {}

  bool HasHandler() override { return s_.GetHandler() != nullptr; }
  int SendMessage(uint8_t type, std::string_view body) override {
    auto h = s_.GetHandler();
    if (!h) return -1;
    if (body.empty()) return h->WriteOneByteMsg(type, true);
    return h->WriteExactWithMsg(ByteView(reinterpret_cast<const uint8_t*>(body.data()), body.size()), type, true);
  }
  void OnWebSocketClose(int32_t kind) override { s_.OnWebSocketClose(kind); }
  HandOffHost Host() override {
    const SessionFacts& f = ctx_.facts;
    return {s_.NegotiatedHostOS(), f.host_os, f.host_version_number, f.host_os_major, f.host_os_minor};
  }
  std::string HostAddress() override { return CConnection::getInstance()->getHostAddress().data(); }
  int32_t Port() override { return CConnection::getInstance()->getPort(); }
  int32_t ConnectionType() override {
    const int32_t t = CConnection::getInstance()->getConnectionType();
    return t == kConnectionLan || t == kConnectionWebSocket ? t : 0;
  }
  std::string DroppedPaths() override { return s_.DroppedPaths(); }
  std::string V2HCopiedFilePaths() override { return s_.V2HCopiedFilePaths(); }
  std::string BestProxy() override { return s_.GetBestProxy(); }
  void SetH2HPastedEvent() override {
    if (auto h = s_.GetHandler()) h->SignalH2HPasted();
  }
  int ShowNotLoggedInBox() override {
    ui::HWND__* frame = ctx_.frame_window.load();
    if (frame) ui::EnableWindow(frame, false);
    const int result =
        ui::MessageBox(ctx_.display_window.load(), GetUiTextTable().TextUtf8(118), "Zovizuvo", ui::MB_OK);
    if (result == ui::IDOK && frame) ui::EnableWindow(frame, true);
    return result;
  }
  bool GetClipboardPermission(ClipboardKind kind, bool viewer_to_host) override {
    return s_.GetClipboardPermission(static_cast<int32_t>(kind), viewer_to_host);
  }

 private:
  SessionContext& ctx_;
  ISessionHelpersHost& s_;
};

}  // namespace

SessionHelpers::SessionHelpers(SessionContext& ctx, ISessionHelpersHost& session, SessionThreads& threads)
    : ctx_(ctx), session_(session), threads_(threads) {}

SessionHelpers::~SessionHelpers() = default;

void SessionHelpers::Init() {
  const SessionFacts& f = ctx_.facts;
  HelperSessionFacts h;
  h.ProxyTopic = f.relay_topic;
  h.HostMacID = f.host_mac_id;
  h.HostDesc = f.host_desc;
  h.HostKey = f.host_key;
  h.hostVersion = f.host_version;
  h.UdpServerAddress = f.udp_server_address;
  h.scriptHostDesc = f.script_host_desc;
  h.AccessToken = f.access_token;
  h.HostOsUsername = f.host_os_username;
  h.CommandTail = f.host_os_password;
  h.IsHostDescUnicode = f.host_desc_unicode;
  h.IsFromWeb = f.web_launch;
  h.settings_path = f.settings_path;
  h.program_folder = !f.exe_folder.empty() ? f.exe_folder : base::GetExeDirectory();
  h.host_section = IniSafeName(f.host_mac_id);
  h.desc_section = IniSafeName(f.host_desc);
  h.own_program_path = base::GetProgramPath();
  HelperSessionState state;
  state.best_proxy = [this] { return session_.GetBestProxy(); };
  state.negotiated_host_os = [this] { return session_.NegotiatedHostOS(); };
  state.host_os_type = [this] { return session_.GetHostOSType(); };
  state.v2h_copied_paths = [this] { return session_.V2HCopiedFilePaths(); };
  state.connect_launcher_pipe = [this] { session_.ConnectLauncherPipe(); };
  SessionFTViewerPipeReader::Session pipe_session;
  pipe_session.connected = [this] { return ctx_.connected.load(); };
  pipe_session.on_disconnect = [this] { session_.OnDisconnect(); };
  pipe_session.on_ft_closed = [this] {
    if (helper_launches_) helper_launches_->set_ft_viewer_started(false);
  };
  ft_pipe_reader_ = std::make_unique<SessionFTViewerPipeReader>(std::move(pipe_session));
  state.ft_pipe_reader = ft_pipe_reader_.get();
  helper_launches_ = std::make_unique<HelperLaunches>(std::move(h), std::move(state), ctx_.injected_clock);
  hand_off_session_ = std::make_unique<SessionHandOff>(ctx_, session_);
  hand_offs_ = std::make_unique<HandOffThreads>(*hand_off_session_, *helper_launches_, f.settings_path, ctx_.injected_clock);
  if (f.web_launch) threads_.Start("LaunchProgressUIThread", [this] { helper_launches_->LaunchProgressUI(); });
}

void SessionHelpers::StopHandOffs() {
  if (hand_offs_) hand_offs_->Stop();
}

void SessionHelpers::SetHelperLauncher(std::shared_ptr<IHelperLauncher> launcher) { launcher_ = std::move(launcher); }

bool SessionHelpers::LaunchAdminConsent() {
  std::string path = ctx_.facts.exe_folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += kAdminConsentProgram;
  base::WriteLog(1, "UAC : ZAVAdminConsent Launch : Path : %s", path.c_str());
  bool started = false;
  // Windows up to version 5 has no elevation prompt to answer.
  if (static_cast<int>(ctx_.facts.local_windows_version) > 5) {
    const std::string program = kAdminConsentProgram;
    // The command line's buffer holds 1023 characters; the description is what gives way.
    const std::string desc = ctx_.facts.host_desc.substr(0, 1023 - program.size() - 1);
    base::WriteLog(1, "UAC : ZAVAdminConsent cmd : %s", (program + " " + desc).c_str());
    if (!launcher_) launcher_ = MakeProgramFolderLauncher(ctx_.facts.exe_folder);
    started = launcher_->LaunchHelper(program, {desc});
  }
  base::WriteLog(1, started ? "UAC : Launch ZAVAdminConsent : Status : Success" : "UAC : Launch ZAVAdminConsent : Status : Failed");
  return started;
}

void SessionHelpers::StartFileTransfer(bool toolbar) {
  if (toolbar) base::WriteLog(1, "ZAV : CheckForFTViewerExeAndBringToFront");
  if (helper_launches_->CheckForFTViewerExeAndBringToFront()) {
    base::WriteLog(1, "Another Instance of KVTFTViewer.exe is already Running. Need to close that before launching new one.");
  } else {
    base::WriteLog(1, "ZAV : ID_UTILITIES_FILETRANSFER start");
    hand_offs_->StartFileTransferHandOff();
  }
}

SessionFileTransfer& SessionHelpers::EnsureFileTransfer() {
  if (file_transfer_) return *file_transfer_;
  FileTransferSession::Config c;
  c.host_platform = ctx_.window_state.host_os;
  c.print_folder = ctx_.facts.data_folder;
  c.settings_path = ctx_.facts.settings_path;
  // The reachability probe's target is a setting with no default: a viewer probes only an address
  // its installation names (the launcher names one), never some public host of our choosing.
  c.probe_target = ctx_.facts.settings_path.empty()
                       ? std::string()
                       : base::ReadIniString(ctx_.facts.settings_path, "General Settings", "FTProbeTarget", "", 64);
  SessionFileTransfer::Hooks hooks;
  hooks.frame = [this] { return ctx_.frame_window.load(); };
  hooks.handler = [this] { return session_.GetHandler(); };
  hooks.lan_route = [this] { return ctx_.ConnectionTypeText() == "LAN CONNECTION"; };
  file_transfer_ = std::make_unique<SessionFileTransfer>(std::move(hooks), std::move(c));
  return *file_transfer_;
}

bool SessionHelpers::HasFileTransfer() const { return file_transfer_ && file_transfer_->HasEngine(); }

void SessionHelpers::OnFileTransferCommand() {
  EnsureFileTransfer();
  ctx_.window_state.file_transfer_window_open = true;
  print_window_open_.store(true);
  file_transfer_->OnCommand();
  print_window_open_.store(false);
  ctx_.window_state.file_transfer_window_open = false;
}

void SessionHelpers::OnFileTransferPacket(const protocol::HostMessage& message) {
  if (file_transfer_) file_transfer_->OnPacket(message);
}

void SessionHelpers::SendFileChunk() {
  if (file_transfer_) file_transfer_->SendFileChunk();
}

void SessionHelpers::OnConnectionLost() {
  if (file_transfer_) file_transfer_->OnSessionLost();
  // The file-transfer viewer program goes with the session's connection; a reconnection starts anew.
  if (helper_launches_) {
    if (FTViewerPipes* pipes = helper_launches_->ft_pipes(); pipes && pipes->client_connected()) {
      pipes->WriteFTViewerPipe("103|Connection Closed");
      pipes->CloseFTViewerPipe();
    }
  }
}

}  // namespace viewer
