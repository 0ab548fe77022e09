#include "common/websocket/websocket_url.h"

#include <cstdio>
#include <vector>

namespace websocket {
namespace {

constexpr size_t kMaxField = 1023;

}  // namespace

std::optional<WebSocketUrl> ParseWebSocketUrl(std::string_view url_view) {
  // Longer than three full fields and their separators: some field is past its limit.
  if (url_view.size() > 3 * kMaxField + 16) return std::nullopt;
  const std::string url(url_view);
  std::vector<char> tail(kMaxField + 1), host(kMaxField + 1), path(kMaxField + 1);
  int port = 0;
  bool have_port = false;
  bool matched = false;
  tail[0] = host[0] = path[0] = '\0';
  // The four forms in the order that decides between them; the first that matches whole wins.
  if (std::sscanf(url.c_str(), "w%1023[s]://%1023[^:/]:%d/%1023s", tail.data(), host.data(), &port, path.data()) == 4) {
    have_port = matched = true;
  } else if (path[0] = '\0', std::sscanf(url.c_str(), "w%1023[s]://%1023[^:/]/%1023s", tail.data(), host.data(), path.data()) == 3) {
    matched = true;
  } else if (path[0] = '\0', std::sscanf(url.c_str(), "w%1023[s]://%1023[^:/]:%d", tail.data(), host.data(), &port) == 3) {
    have_port = matched = true;
  } else if (std::sscanf(url.c_str(), "w%1023[s]://%1023[^:/]", tail.data(), host.data()) == 2) {
    matched = true;
  }
  if (!matched) return std::nullopt;
  const std::string scheme_tail(tail.data());
  WebSocketUrl out;
  if (scheme_tail == "s") {
    out.tls = false;
  } else if (scheme_tail == "ss") {
    out.tls = true;
  } else {
    return std::nullopt;
  }
  out.host = host.data();
  out.path = path.data();
  if (out.host.size() >= kMaxField || out.path.size() >= kMaxField) return std::nullopt;
  out.port = have_port ? port : (out.tls ? 443 : 80);
  if (out.port < 1 || out.port > 65535) return std::nullopt;
  return out;
}

std::string HostHeaderValue(const WebSocketUrl& url) {
  return url.port == 80 ? url.host : url.host + ":" + std::to_string(url.port);
}

}  // namespace websocket
