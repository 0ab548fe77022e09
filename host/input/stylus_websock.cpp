#include "host/input/stylus_websock.h"

#include "base/ini.h"
#include "host/app/edition_policy.h"
#include "host/app/host_loggers.h"

namespace host {

StylusCredentials ReadStylusCredentials(const std::string& path) {
  const std::string type = base::ReadIniString(path, "General Settings", "ServiceType", "", 8);
  const std::string user_name = base::ReadIniString(path, "RegSettings", "Username", "", 256);
  std::string section;
  if (CurrentEdition().stylus_section_by_username) {
    if (type == "2" || type == "3") section = user_name;
    else if (type == "1") section = "RegSettings Instant";
  } else if (type == "2") {
    section = user_name;
  } else if (type == "1" || type == "3") {
    section = "RegSettings Instant";
  }
  StylusCredentials c;
  if (section.empty()) return c;
  c.user = base::ReadIniString(path, section, "HostPT", "", 64);
  c.token = base::ReadIniString(path, section, "HostAT", "", 256);
  return c;
}

StylusWebsock::StylusWebsock(StylusWebsockDeps deps) : deps_(std::move(deps)) {
  WriteStylusLog(0, "REMOTE_STYLUS : IniFilePath is %s", deps_.settings_path.c_str());
}

StylusWebsock::~StylusWebsock() { Disconnect(); }

void StylusWebsock::SetScreenSize(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  if (listener_) listener_->SetScreenSize(width, height);
}

std::shared_ptr<ZAVWebSocket> StylusWebsock::GetWebSocket() {
  std::lock_guard<std::mutex> lock(ws_mu_);
  return websocket_;
}

void StylusWebsock::CloseWebSocket() {
  if (auto ws = GetWebSocket()) ws->CloseSocket();
}

void StylusWebsock::Connect(const std::array<uint8_t, protocol::kRemoteStylusRequestBytes>& record) {
  const protocol::RemoteStylusRequest request = protocol::RemoteStylusRequest::Parse(record);
  // The running listener still reads through the websocket about to be replaced.
  Disconnect();
  SetStylusRelayHost(request.relay_host);
  const StylusCredentials c = ReadStylusCredentials(deps_.settings_path);
  HostWebSocketParams p;
  p.settings_path = deps_.settings_path;
  p.user = c.user;
  p.token = c.token;
  p.channel_id = request.channel_id;
  p.open = deps_.open;
  std::shared_ptr<ZAVWebSocket> ws;
  try {
    ws = std::make_shared<ZAVWebSocket>(std::move(p));
  } catch (const std::exception&) {
    WriteStylusLog(0, "REMOTE_STYLUS : Stylus websocket connection FAILED");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(ws_mu_);
    websocket_.swap(ws);
  }
  ws.reset();  // the previous one, closed by the stop above
  WriteStylusLog(0, "REMOTE_STYLUS : Stylus websocket connected");
  listener_ = std::make_unique<StylusListner>(*this, deps_.make_injector, deps_.clock);
  listener_->SetScreenSize(width_, height_);
  listener_->StartStylusListnerThread();
}

void StylusWebsock::Disconnect() {
  if (!listener_) return;
  listener_->StopStylusListnerThread();
  listener_.reset();
}

}  // namespace host
