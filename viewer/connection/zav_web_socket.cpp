#include "viewer/connection/zav_web_socket.h"

#include <cstdlib>

#include "base/base64.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "common/protocol/socket_stream.h"
#include "viewer/ports/on_screen_update.h"

namespace viewer {
namespace {

constexpr int64_t kConnectWaitMs = 20'000;
constexpr int64_t kProxyPauseMs = 2'000;
constexpr int64_t kRetryPauseMs = 300;
// Kinds 1 and 2 try again up to this count (14 attempts in all).
constexpr int kLastRetryCount = 12;
constexpr char kDefaultRelayHost[] = "relay.zovizuvo.com";

std::mutex g_relay_host_mu;
std::string g_relay_host;

// The session's slots under the names the channel uses.
class ScreenUpdateChannelListener final : public IWebSocketChannelListener {
 public:
  explicit ScreenUpdateChannelListener(IOnScreenUpdate& s) : s_(s) {}
  void SetConnectionErrorReason(std::string reason, std::string code) override {
    s_.SetConnectionErrorReason(std::move(reason), std::move(code));
  }
  void OnWebSocketClose(int32_t kind) override { s_.OnWebSocketClose(kind); }
  int32_t DecrementOpenWebSocketCount() override { return s_.DecrementChannelCount(); }
  void OnSessionOverridden() override { s_.CleanupSoundChannel(); }
  void UnbindDeviceOnTcpChannelClose() override { s_.OnUSBChannelClosed(); }

 private:
  IOnScreenUpdate& s_;
};

std::unique_ptr<easywsclient::WebSocket> RealOpener(const ZAVWebSocket::OpenRequest& r) {
  if (r.use_proxy) {
    return easywsclient::from_urlWithProxy(r.url, r.proxy_host, r.proxy_port, r.proxy_credentials, "", r.options);
  }
  return easywsclient::from_url(r.url, "", r.options);
}

// The URL up to its query: the query carries the token.
std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

}  // namespace

void SetRelayHost(const std::string& host) {
  std::lock_guard lock(g_relay_host_mu);
  g_relay_host = host;
}

std::string GetRelayHost() {
  std::lock_guard lock(g_relay_host_mu);
  return g_relay_host;
}

// One run of the connect worker. A result that comes after the channel gave up on it is closed by
// the worker, never installed.
struct ZAVWebSocket::Attempt {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;
  std::atomic<bool> cancel{false};
  std::unique_ptr<easywsclient::WebSocket> result;
  std::string failure;  // written by the worker before `done`
};

ZAVWebSocket::ZAVWebSocket(std::string user_name, std::string token_owner, std::string machine_id,
                           std::string machine_id_mode, std::string host_machine_id, int32_t* connected, bool connect,
                           std::string token, std::string viewer_id, bool debug_log, int32_t kind,
                           std::string unique_host_id, Environment environment)
    : kind_(kind),
      debug_log_(debug_log),
      settings_path_(environment.settings_path.empty() ? base::ResolveSettingsIniPath() : environment.settings_path),
      clock_(environment.clock ? environment.clock : &base::GetClock()),
      opener_(environment.opener ? std::move(environment.opener) : Opener(RealOpener)) {
  if (connected) *connected = 1;
  {
    std::lock_guard lock(g_relay_host_mu);
    if (g_relay_host.empty()) {
      g_relay_host = base::ReadIniString(settings_path_, "Network Settings", "DefaultRelayHost", kDefaultRelayHost);
    }
  }
  ping_mode_ = IsPingModeKind(kind);
  if (kind == kChannelKindSound) WriteLog(1, "ZAVWebSocket Sound Enabled to true");
  if (kind == kChannelKindUsb || kind == kChannelKindStylus) WriteLog(1, "ZAVWebSocket RedirectUSB/RemoteStylus Enabled to true");

  ChannelUrlRequest request;
  request.kind = kind;
  request.relay_host = GetRelayHost();
  request.user_name = std::move(user_name);
  request.token_owner = std::move(token_owner);
  request.machine_id = std::move(machine_id);
  request.machine_id_mode = std::move(machine_id_mode);
  request.host_machine_id = std::move(host_machine_id);
  request.connect = connect;
  request.token = std::move(token);
  request.viewer_id = std::move(viewer_id);
  request.unique_host_id = std::move(unique_host_id);
  const std::string url = BuildChannelUrl(request);
  WriteLog(1, "%s", settings_path_.c_str());
  if (debug_log_) WriteLog(1, "DEBUG_LOG : URL : %s", WithoutQuery(url).c_str());

  proxy_type_ = base::ReadIniString(settings_path_, "Proxy Settings", "proxytype", "", 8);
  if (proxy_type_ == "1" || proxy_type_ == "2") {
    proxy_host_ = base::ReadIniString(settings_path_, "Proxy Settings", "proxyip", "", 256);
    WriteLog(1, "m_strProxyIP  : %s", proxy_host_.c_str());
    proxy_port_ = std::atoi(base::ReadIniString(settings_path_, "Proxy Settings", "proxyport", "", 8).c_str());
    WriteLog(1, "nProxyPort  : %d", proxy_port_);
    const std::string user = base::ReadIniString(settings_path_, "Proxy Settings", "username", "", 250);
    const std::string password = base::ReadIniString(settings_path_, "Proxy Settings", "password", "", 250);
    if (!user.empty()) proxy_credentials_ = base::Base64Encode(user + ":" + password);
    clock_->SleepMs(kProxyPauseMs);
  }
  Connect(url, proxy_type_);
  if (connected) *connected = connected_ ? 1 : 0;
}

void ZAVWebSocket::Connect(const std::string& url, const std::string& proxy_type) {
  OpenRequest request;
  request.url = url;
  request.use_proxy = proxy_type == "1" || proxy_type == "2";
  request.proxy_host = proxy_host_;
  request.proxy_port = proxy_port_;
  request.proxy_credentials = proxy_credentials_;
  request.options.ca_file = base::ReadIniString(settings_path_, "Network Settings", "RelayCAFile", "", 1024);
  // Each step ends within the channel's wait, so a worker given up on ends soon after by itself.
  request.options.timeout_ms = static_cast<int>(kConnectWaitMs);

  for (int count = 0;; ++count) {
    if (websocket()) CloseWebSocket();
    auto attempt = std::make_shared<Attempt>();
    request.options.cancel = &attempt->cancel;
    request.options.failure = &attempt->failure;
    attempts_.push_back(attempt);
    workers_.emplace_back([attempt, request, opener = opener_] {
      std::unique_ptr<easywsclient::WebSocket> ws;
      try {
        ws = opener(request);
      } catch (...) {
        WriteLog(1, "thisClass->m_strType2 main:catch block");
      }
      std::lock_guard lock(attempt->mu);
      if (attempt->abandoned && ws) ws->closeConnection();
      else attempt->result = std::move(ws);
      attempt->done = true;
      attempt->cv.notify_all();
    });
    {
      std::unique_lock lock(attempt->mu);
      const bool done = clock_->WaitFor(attempt->cv, lock, kConnectWaitMs, [&] { return attempt->done; });
      if (!done) {
        attempt->abandoned = true;
        attempt->cancel = true;
        lock.unlock();
        WriteLog(1, "ZAV : ZAVWebSocket::ConnectToBroker() : WebSocket Socket is not created in 20 sec.. timeout");
        WriteRetryNote("Connection not created due to timeout. Mostly firewall");
        connect_failure_ = "no answer within " + std::to_string(kConnectWaitMs / 1000) + " s";
      } else if (attempt->result) {
        std::lock_guard ws_lock(mu_);
        websocket_ = WebSocketRef(std::move(attempt->result));
      } else if (!attempt->failure.empty()) {
        // Said here: the lines below name no cause, and a refused certificate is one the user can mend.
        WriteLog(1, "ZAV : ZAVWebSocket : Web Socket not created : %s", attempt->failure.c_str());
        connect_failure_ = attempt->failure;
      }
    }
    if (websocket()) break;
    if (!ping_mode_) break;
    if (count > kLastRetryCount) break;
    clock_->SleepMs(kRetryPauseMs);
  }
  connected_ = websocket() != nullptr;
  if (connected_) connect_failure_.clear();
  else if (connect_failure_.empty()) connect_failure_ = "the channel could not be opened";
  if (connected_) WriteLog(1, "Proxy: %s", GetRelayHost().c_str());
  else WriteLog(1, "Web Socket creation Failed... ");
}

ZAVWebSocket::~ZAVWebSocket() {
  for (auto& a : attempts_) a->cancel = true;
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
}

void ZAVWebSocket::setListener(IOnScreenUpdate* listener) {
  if (!listener) {
    listener_ = nullptr;
    return;
  }
  adapters_.push_back(std::make_unique<ScreenUpdateChannelListener>(*listener));
  listener_ = adapters_.back().get();
}

void ZAVWebSocket::setChannelListener(IWebSocketChannelListener* listener) { listener_ = listener; }

ZAVWebSocket::WebSocketRef ZAVWebSocket::websocket() const {
  std::lock_guard lock(mu_);
  return websocket_;
}

bool ZAVWebSocket::Gone(const WebSocketRef& ws) {
  if (!ws) return true;
  const auto s = ws->readyState();
  return s == easywsclient::ReadyState::Closed || s == easywsclient::ReadyState::Closing;
}

void ZAVWebSocket::ReportLoss(const char* reason, const char* code) {
  if (auto* l = listener_.load()) {
    l->SetConnectionErrorReason(reason, code);
    l->OnWebSocketClose(kind_);
  }
}

void ZAVWebSocket::WriteRetryNote(const char* text) {
  if (!settings_path_.empty()) base::WriteIniString(settings_path_, "RetryStringForLog", "Value", text);
}

int32_t ZAVWebSocket::SendDataAsBinary(const uint8_t* data, int32_t length) {
  const auto ws = websocket();
  if (ws && length >= 0) {
    ws->sendBinaryBytes({data, static_cast<size_t>(length)});
    ws->flushTx();
  }
  if (!Gone(ws)) return 1;
  if (auto* l = listener_.load()) l->SetConnectionErrorReason("VIEWER_WEBSOCKET_CLOSED_9", "9");
  return -1;
}

int32_t ZAVWebSocket::SendDataAsString(const std::string& data) {
  const auto ws = websocket();
  if (ws) {
    ws->sendBinaryString(data);
    ws->flushTx();
  }
  if (!Gone(ws)) return 1;
  if (auto* l = listener_.load()) l->SetConnectionErrorReason("VIEWER_WEBSOCKET_NOT_CONNECTED_10", "10");
  return -1;
}

int32_t ZAVWebSocket::SendDataAsText(const std::string& text) {
  const auto ws = websocket();
  if (ws) {
    ws->sendText(text);
    ws->flushTx();
  }
  return Gone(ws) ? -1 : 1;
}

int ZAVWebSocket::SendDataAsBinary(protocol::ByteView data) {
  if (data.size() > static_cast<size_t>(INT32_MAX)) return -1;
  return SendDataAsBinary(data.data(), static_cast<int32_t>(data.size()));
}

bool ZAVWebSocket::IsOpen() const { return !Gone(websocket()); }

long ZAVWebSocket::UnsentBytes() const {
  const WebSocketRef ws = websocket();
  return Gone(ws) ? -1 : protocol::UnsentSocketBytes(ws->socketHandle());
}

void ZAVWebSocket::StopReceivingData() {
  {
    std::lock_guard lock(stop_mu_);
    stop_receiving_data_ = true;
  }
  stop_cv_.notify_all();
  WriteLog(1, "inside StopReceivingData---------->%d", 1);
}

void ZAVWebSocket::CloseWebSocket() {
  WebSocketRef ws;
  {
    std::lock_guard lock(mu_);
    ws.swap(websocket_);
  }
  // A loop on another thread may still hold the websocket; its own reference keeps it alive.
  if (ws) {
    ws->closeConnection();
    WriteLog(1, "Closed WebSocket");
  } else {
    WriteLog(1, "Close - WebSocket NULL");
  }
}

bool ZAVWebSocket::SetTCPUsbChannelClosed() {
  auto* l = listener_.load();
  if (!l) return false;
  WriteLog(1, "WebSocket SetTCPUsbChannelClosed");
  l->UnbindDeviceOnTcpChannelClose();
  return true;
}

}  // namespace viewer
