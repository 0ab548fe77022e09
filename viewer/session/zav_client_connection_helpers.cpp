// The session's side of the helper programs: the launches read its facts, the hand-offs talk to the
// host through its handler and find the route through the connection-type record.
#include "base/logger.h"
#include "base/paths.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"
#include "viewer/app/language_library.h"
#include "viewer/app/viewer_events.h"
#include "viewer/ports/connection_type.h"
#include "viewer/session/ft_viewer_pipe_reader.h"
#include "viewer/session/hand_off_threads.h"
#include "viewer/session/helper_launches.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

namespace {

class SessionHandOff final : public IHandOffSession {
 public:
  explicit SessionHandOff(ZAVClientConnection& s) : s_(s) {}

  bool HasHandler() override { return s_.GetHandler() != nullptr; }
  int SendMessage(uint8_t type, std::string_view body) override {
    auto h = s_.GetHandler();
    if (!h) return -1;
    if (body.empty()) return h->WriteOneByteMsg(type, true);
    return h->WriteExactWithMsg(ByteView(reinterpret_cast<const uint8_t*>(body.data()), body.size()), type, true);
  }
  void OnWebSocketClose(int32_t kind) override { s_.OnWebSocketClose(kind); }
  HandOffHost Host() override {
    const SessionFacts& f = s_.facts();
    return {s_.connection_state().negotiated_host_os().load(), f.host_os, f.host_version_number, f.host_os_major, f.host_os_minor};
  }
  std::string HostAddress() override { return CConnection::getInstance()->getHostAddress().data(); }
  int32_t Port() override { return CConnection::getInstance()->getPort(); }
  int32_t ConnectionType() override {
    const int32_t t = CConnection::getInstance()->getConnectionType();
    return t == kConnectionLan || t == kConnectionWebSocket ? t : 0;
  }
  std::string DroppedPaths() override { return s_.clipboard().GetDroppedPaths(); }
  std::string V2HCopiedFilePaths() override { return s_.clipboard().GetV2HCopiedFilePaths(); }
  std::string BestProxy() override { return s_.route_port().GetBestProxy(); }
  void SetH2HPastedEvent() override {
    if (auto h = s_.GetHandler()) h->SignalH2HPasted();
  }
  int ShowNotLoggedInBox() override {
    ui::HWND__* frame = s_.GetFrameWindow();
    if (frame) ui::EnableWindow(frame, false);
    const int result =
        ui::MessageBox(s_.GetDisplayWindow(), GetUiTextTable().TextUtf8(118), "Zovizuvo", ui::MB_OK);
    if (result == ui::IDOK && frame) ui::EnableWindow(frame, true);
    return result;
  }
  bool GetClipboardPermission(ClipboardKind kind, bool viewer_to_host) override {
    return s_.GetClipboardPermission(static_cast<int32_t>(kind), viewer_to_host);
  }

 private:
  ZAVClientConnection& s_;
};

}  // namespace

void ZAVClientConnection::InitHelperLaunches() {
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
  h.host_section = HostSection();
  h.desc_section = DescSection();
  h.own_program_path = base::GetProgramPath();
  HelperSessionState state;
  state.best_proxy = [this] { return route_port_.GetBestProxy(); };
  state.negotiated_host_os = [this] { return conn_state_.negotiated_host_os().load(); };
  state.host_os_type = [this] { return GetHostOSType(); };
  state.v2h_copied_paths = [this] { return clipboard_.GetV2HCopiedFilePaths(); };
  state.connect_launcher_pipe = [this] { ConnectLauncherPipe(); };
  SessionFTViewerPipeReader::Session pipe_session;
  pipe_session.connected = [this] { return IsConnected(); };
  pipe_session.on_disconnect = [this] { OnDisconnect(); };
  pipe_session.on_ft_closed = [this] {
    if (helper_launches_) helper_launches_->set_ft_viewer_started(false);
  };
  ft_pipe_reader_ = std::make_unique<SessionFTViewerPipeReader>(std::move(pipe_session));
  state.ft_pipe_reader = ft_pipe_reader_.get();
  helper_launches_ = std::make_unique<HelperLaunches>(std::move(h), std::move(state), ctx_.injected_clock);
  hand_off_session_ = std::make_unique<SessionHandOff>(*this);
  hand_offs_ = std::make_unique<HandOffThreads>(*hand_off_session_, *helper_launches_, f.settings_path, ctx_.injected_clock);
  if (f.web_launch) StartThread("LaunchProgressUIThread", [this] { helper_launches_->LaunchProgressUI(); });
}

}  // namespace viewer
