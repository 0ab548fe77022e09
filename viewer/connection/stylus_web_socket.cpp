#include "viewer/connection/stylus_web_socket.h"

#include "base/ini.h"
#include "base/logger.h"
#include "viewer/session/route_session.h"
#include "viewer/session/ini_safe_name.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {
namespace {

// Whose token the channel presents.
std::string StylusTokenOwner(const SessionFacts& f) {
  const std::string& user = f.relay_topic;
  if (f.host_key == user) return user;
  if (f.web_launch) return !f.owner_topic.empty() && f.owner_topic != user ? f.owner_topic : user;
  const std::string name = base::ReadIniString(f.settings_path, "DesktopIconClick", "Username", "", 256);
  const std::string entry = base::ReadIniString(f.settings_path, "AT", IniSafeName(name), "", 256);
  return !entry.empty() && entry != user ? entry : user;
}

}  // namespace

StylusWebSocket::~StylusWebSocket() { Close(); }

std::string StylusWebSocket::ReceiveText(int32_t limit_s) {
  uint8_t ended = 0;
  return ws_->RecieveDataAsString(&ended, false, limit_s);
}

void StylusWebSocket::SendBinary(const uint8_t* data, int32_t length) { ws_->SendDataAsBinary(data, length); }

std::optional<std::vector<uint8_t>> StylusWebSocket::ReceiveBinary(int32_t limit_s) {
  auto m = ws_->RecieveDataAsBinary(limit_s, 0);
  if (m.empty()) return std::nullopt;
  return m;
}

void StylusWebSocket::Close() {
  // A close we make is no loss: the session is not told.
  ws_->setListener(nullptr);
  ws_->StopReceivingData();
  ws_->CloseWebSocket();
}

std::unique_ptr<IStylusWebSocket> OpenStylusChannelWebSocket(IRouteSession& session, int32_t counter,
                                                            WebSocketEnvironment env) {
  const SessionFacts& f = session.facts();
  if (env.settings_path.empty()) env.settings_path = f.settings_path;
  int32_t connected = 0;
  std::shared_ptr<ZAVWebSocket> ws;
  try {
    // Machine-id mode 2: the viewer id and the host section, as message 174 names the channel.
    ws = std::make_shared<ZAVWebSocket>(f.relay_topic, StylusTokenOwner(f), f.host_key, "2", session.GetHostSectionName(),
                                        &connected, true, session.GetAccessToken(), session.GetViewerID(), f.debug,
                                        kChannelKindStylus, std::to_string(counter), env);
  } catch (const std::exception&) {
    WriteLog(1, "REMOTE_STYLUS : WEBSOCKET : Got Exception Websock.");
    return nullptr;
  }
  if (!ws->IsConnected()) return nullptr;
  return std::make_unique<StylusWebSocket>(ws, session.ScreenUpdateListener());
}

}  // namespace viewer
