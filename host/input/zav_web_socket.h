#pragma once
// The host's end of the stylus channel at the relay: the common websocket client, directly (no proxy),
// with a TLS session time-out of 300 s. Only relay hosts on the allow-list are contacted, since the
// name comes from the viewer and the host's token goes to it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/websocket/web_socket.h"

namespace host {

using WebSocketOpen = std::function<std::unique_ptr<easywsclient::WebSocket>(const std::string& url,
                                                                             const easywsclient::ConnectOptions&)>;

// The relay's name and the channel's credentials; everything else comes from the settings file.
struct HostWebSocketParams {
  std::string settings_path;
  int32_t kind = 5;
  std::string user;        // HostPT
  std::string token;       // HostAT
  std::string channel_id;  // from the viewer
  WebSocketOpen open;      // empty: the common client
};

// The relay host used when the viewer names none, and the domains a relay host may belong to
// ([Network Settings] StylusRelayHost, StylusRelayAllowList: comma-separated).
inline constexpr const char* kDefaultStylusRelayHost = "relay.zovizuvo.com";
inline constexpr const char* kDefaultStylusRelayAllowList = "zovizuvo.com";
bool RelayHostAllowed(const std::string& relay_host, const std::string& allow_list);

// The process-wide relay host for new websockets (replaced by every "on" request).
void SetStylusRelayHost(const std::string& host);
std::string GetStylusRelayHost();

// "wss://" relay "/proxy/connect?username=…&action=start_host_machine&machine_id=…&token=…&auth=true",
// the values percent-encoded.
std::string BuildStylusUrl(const std::string& relay_host, const std::string& user, const std::string& channel_id,
                           const std::string& token);
// The URL with its token value replaced, for logs.
std::string RedactToken(const std::string& url);

class ZAVWebSocket {
 public:
  static constexpr long kTlsSessionTimeoutS = 300;

  // Opens at once; IsOpen tells whether it worked.
  explicit ZAVWebSocket(HostWebSocketParams params);
  ~ZAVWebSocket();
  ZAVWebSocket(const ZAVWebSocket&) = delete;
  ZAVWebSocket& operator=(const ZAVWebSocket&) = delete;

  bool IsOpen() const;
  const std::string& url() const { return url_; }
  // 1 sent (or nothing to send on), 0 after an earlier failure, -1 when the connection is found closed.
  int32_t SendDataAsBinary(const uint8_t* data, int32_t length);
  // The next message (text or binary), waiting up to `wait` × 25 rounds (500 when 0) of at most 4 ms
  // for the socket to become readable; nothing when none came, the connection is closed or `stop`.
  std::optional<std::vector<uint8_t>> RecieveDataAsBinary(int32_t wait, const std::atomic<bool>* stop = nullptr);
  void CloseSocket();

 private:
  std::shared_ptr<easywsclient::WebSocket> websocket() const;

  HostWebSocketParams params_;
  std::string url_;
  mutable std::mutex mu_;
  std::shared_ptr<easywsclient::WebSocket> ws_;  // guarded by mu_
  std::atomic<bool> failed_{false};
};

}  // namespace host
