#pragma once
// The ws and wss URLs the client opens: "ws[s]://host[:port][/path]".
#include <optional>
#include <string>
#include <string_view>

namespace websocket {

struct WebSocketUrl {
  bool tls = false;
  std::string host;
  int port = 0;
  std::string path;  // without its leading '/'
  bool operator==(const WebSocketUrl&) const = default;
};

// Host, scheme and path each hold at most 1023 characters; longer ones, a scheme other than ws or wss,
// a port outside 1-65535 and a URL that fits no form give nothing.
std::optional<WebSocketUrl> ParseWebSocketUrl(std::string_view url);

// The handshake's Host line value: the port is left out only for port 80.
std::string HostHeaderValue(const WebSocketUrl& url);

}  // namespace websocket
