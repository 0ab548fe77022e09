#include "host/input/zav_web_socket.h"

#include <poll.h>

#include <cctype>
#include <sstream>

#include "base/ini.h"
#include "base/logger.h"

namespace host {
namespace {

std::mutex g_relay_mu;
std::string g_relay_host;

std::string PercentEncoded(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool RelayHostAllowed(const std::string& relay_host, const std::string& allow_list) {
  // The name before an optional port; only host-name characters.
  const std::string name = Lower(relay_host.substr(0, relay_host.rfind(':') == std::string::npos ? relay_host.size()
                                                                                                 : relay_host.rfind(':')));
  if (name.empty()) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  }
  const std::string port = relay_host.size() > name.size() ? relay_host.substr(name.size() + 1) : "";
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  std::stringstream list(allow_list);
  for (std::string entry; std::getline(list, entry, ',');) {
    while (!entry.empty() && entry.front() == ' ') entry.erase(0, 1);
    while (!entry.empty() && entry.back() == ' ') entry.pop_back();
    entry = Lower(entry);
    if (entry.empty()) continue;
    if (name == entry || (name.size() > entry.size() && name.ends_with("." + entry))) return true;
  }
  return false;
}

void SetStylusRelayHost(const std::string& host) {
  std::lock_guard<std::mutex> lock(g_relay_mu);
  g_relay_host = host;
}

std::string GetStylusRelayHost() {
  std::lock_guard<std::mutex> lock(g_relay_mu);
  return g_relay_host;
}

std::string BuildStylusUrl(const std::string& relay_host, const std::string& user, const std::string& channel_id,
                           const std::string& token) {
  return "wss://" + relay_host + "/proxy/connect?username=" + PercentEncoded(user) +
         "&action=start_host_machine&machine_id=" + PercentEncoded(channel_id) + "&token=" + PercentEncoded(token) +
         "&auth=true";
}

std::string RedactToken(const std::string& url) {
  const size_t at = url.find("&token=");
  if (at == std::string::npos) return url;
  const size_t value = at + 7;
  const size_t end = url.find('&', value);
  return url.substr(0, value) + "***" + (end == std::string::npos ? "" : url.substr(end));
}

ZAVWebSocket::ZAVWebSocket(HostWebSocketParams params) : params_(std::move(params)) {
  if (GetStylusRelayHost().empty()) {
    SetStylusRelayHost(base::ReadIniString(params_.settings_path, "Network Settings", "StylusRelayHost",
                                           kDefaultStylusRelayHost, 100));
  }
  const std::string relay = GetStylusRelayHost();
  url_ = BuildStylusUrl(relay, params_.user, params_.channel_id, params_.token);
  WriteLog(0, "WEBSOCKET created: %s", RedactToken(url_).c_str());
  const std::string allow = base::ReadIniString(params_.settings_path, "Network Settings", "StylusRelayAllowList",
                                                kDefaultStylusRelayAllowList, 1024);
  if (!RelayHostAllowed(relay, allow)) {
    WriteLog(0, "WEBSOCKET : relay host %s is not on the allow-list; the stylus is served peer-to-peer only",
             relay.c_str());
    WriteLog(0, "WEBSOCKET created: FAILED");
    return;
  }
  WriteLog(0, "Socket from_url start ");
  easywsclient::ConnectOptions options;
  options.ca_file = base::ReadIniString(params_.settings_path, "Network Settings", "RelayCAFile", "", 1024);
  options.tls_session_timeout_s = kTlsSessionTimeoutS;
  options.host_form = true;
  std::unique_ptr<easywsclient::WebSocket> ws;
  try {
    ws = params_.open ? params_.open(url_, options) : easywsclient::from_url(url_, "", options);
  } catch (const std::exception& e) {
    WriteLog(0, "Exception in ZAVWebSocket: %s", e.what());
  }
  std::lock_guard<std::mutex> lock(mu_);
  ws_ = std::move(ws);
  WriteLog(0, ws_ ? "WEBSOCKET created: SUCCESS" : "WEBSOCKET created: FAILED");
}

ZAVWebSocket::~ZAVWebSocket() {
  CloseSocket();
  WriteLog(0, "ZAVWebSocket Distructor called");
}

std::shared_ptr<easywsclient::WebSocket> ZAVWebSocket::websocket() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ws_;
}

bool ZAVWebSocket::IsOpen() const {
  auto ws = websocket();
  return ws && ws->readyState() == easywsclient::ReadyState::Open;
}

int32_t ZAVWebSocket::SendDataAsBinary(const uint8_t* data, int32_t length) {
  if (failed_.load()) return 0;
  auto ws = websocket();
  if (!ws) return 1;
  ws->sendBinaryBytes({data, static_cast<size_t>(length)});
  ws->flushTx();
  const auto state = ws->readyState();
  if (state == easywsclient::ReadyState::Closed || state == easywsclient::ReadyState::Closing) {
    failed_ = true;
    return -1;
  }
  return 1;
}

std::optional<std::vector<uint8_t>> ZAVWebSocket::RecieveDataAsBinary(int32_t wait, const std::atomic<bool>* stop) {
  auto ws = websocket();
  if (!ws || ws->readyState() == easywsclient::ReadyState::Closed) return std::nullopt;
  const int limit = wait == 0 ? 500 : wait * 25;
  for (int rounds = 0; rounds <= limit; ++rounds) {
    const auto state = ws->readyState();
    if (state == easywsclient::ReadyState::Closed || state == easywsclient::ReadyState::Closing) break;
    if (stop && stop->load()) break;
    ws->pollRx();
    bool text = false;
    if (auto message = ws->receiveMessage(&text)) {
      if (text) WriteLog(0, "Websocket received Textframe=== ");
      return message;
    }
    // Waits for the socket rather than spinning; a message already buffered was taken above.
    pollfd p{ws->socketHandle(), POLLIN, 0};
    ::poll(&p, p.fd < 0 ? 0 : 1, 4);
  }
  return std::nullopt;
}

void ZAVWebSocket::CloseSocket() {
  WriteLog(0, "WEBSOCKET : CLOSE : waiting to close websocket");
  std::shared_ptr<easywsclient::WebSocket> ws;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ws.swap(ws_);
  }
  try {
    if (ws) ws->closeConnection();
  } catch (const std::exception&) {
    WriteLog(0, "WEBSOCKET : CLOSE : Exception in CloseSocket");
  }
}

}  // namespace host
