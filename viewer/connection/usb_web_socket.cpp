#include "viewer/connection/usb_web_socket.h"

#include "base/ini.h"
#include "base/logger.h"
#include "viewer/session/route_session.h"
#include "viewer/session/ini_safe_name.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {
namespace {

constexpr int32_t kAnswerLimitS = 20;

// The main channel's rule for whose token a side channel presents.
std::string UsbTokenOwner(const SessionFacts& f) {
  const std::string& user = f.relay_topic;
  if (f.host_desc == user) return user;
  if (f.web_launch) return !f.owner_topic.empty() && f.owner_topic != user ? f.owner_topic : user;
  const std::string name = base::ReadIniString(f.settings_path, "DesktopIconClick", "Username", "", 256);
  const std::string entry = base::ReadIniString(f.settings_path, "AT", IniSafeName(name), "", 256);
  return !entry.empty() && entry != user ? entry : user;
}

}  // namespace

bool RelayAnswerJoined(const std::string& answer) {
  return answer.find("\"success_code\":\"202\"") != std::string::npos;
}

UsbWebSocketLink OpenUsbChannelWebSocket(IRouteSession& session, int32_t counter, WebSocketEnvironment env) {
  const SessionFacts& f = session.facts();
  if (f.host_os != 1 || f.host_version_number < 7680) return {};
  if (env.settings_path.empty()) env.settings_path = f.settings_path;
  const bool early = f.host_version_number <= 7684;
  const std::string suffix = early ? session.ReconnectionText() : std::to_string(counter);
  std::shared_ptr<ZAVWebSocket> ws;
  try {
    int32_t connected = 0;
    ws = std::make_shared<ZAVWebSocket>(f.relay_topic, UsbTokenOwner(f), f.host_desc, "0", f.host_mac_id, &connected,
                                        true, session.GetAccessToken(), session.GetViewerID(), f.debug, kChannelKindUsb,
                                        suffix, env);
  } catch (const std::exception&) {
    return {};
  }
  if (!ws->IsConnected()) return {};
  uint8_t ended = 0;
  if (!RelayAnswerJoined(ws->RecieveDataAsString(&ended, false, kAnswerLimitS))) {
    ws->StopReceivingData();
    ws->CloseWebSocket();
    return {};
  }
  // From now on a loss of the channel reaches the session, which unbinds the device.
  ws->setListener(session.ScreenUpdateListener());
  return {ws, ws};
}

}  // namespace viewer
