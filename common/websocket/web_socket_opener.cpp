// Opening a websocket: TCP (directly or to the proxy), the proxy's CONNECT tunnel, TLS and the opening
// handshake. The URL carries the session token, so neither it nor its path is ever written out; the
// proxy credentials are not either.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/logger.h"
#include "common/protocol/protocol_limits.h"
#include "common/websocket/conn_ctx.h"
#include "common/websocket/handshake_keys.h"
#include "common/websocket/real_web_socket.h"
#include "common/websocket/web_socket.h"
#include "common/websocket/websocket_url.h"

namespace easywsclient {
namespace {

using websocket::ConnCtx;
using websocket::Deadline;

constexpr size_t kMaxOrigin = 200;
constexpr size_t kMaxTunnelLine = 255;
constexpr size_t kMaxReplyLine = 1023;
// A reply with more header lines than this is not a websocket server's.
constexpr int kMaxReplyHeaders = 100;

// Reads one line ending in "\n" (or cut at `max` bytes) a byte at a time, so nothing past the reply's
// blank line is taken off the connection. False when the connection ended or the deadline passed.
bool ReadLine(ConnCtx& ctx, size_t max, const Deadline& deadline, std::string& line) {
  line.clear();
  while (line.size() < max) {
    uint8_t b = 0;
    if (!ctx.ReadByte(b, deadline)) return false;
    line.push_back(static_cast<char>(b));
    if (line.size() >= 2 && (b == '\n' || line[line.size() - 2] == '\r')) return true;
  }
  return true;
}

bool OpenTunnel(ConnCtx& ctx, const websocket::WebSocketUrl& url, const std::string& credentials,
                const Deadline& deadline) {
  const std::string target = url.host + ":" + std::to_string(url.port);
  std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
                        "\r\nProxy-Connection: keep-alive\r\nConnection: keep-alive\r\n";
  if (!credentials.empty()) request += "Proxy-Authorization: Basic " + credentials + "\r\n";
  request += "\r\n";
  if (!ctx.WriteAll(request.data(), request.size(), deadline)) return false;
  std::string line;
  if (!ReadLine(ctx, kMaxTunnelLine, deadline, line) || line.size() >= kMaxTunnelLine) return false;
  int minor = 0, status = 0;
  // A proxy that wants credentials (407) or refuses them ends the attempt here, without a message.
  if (std::sscanf(line.c_str(), "HTTP/1.%d %d", &minor, &status) != 2 || status != 200) return false;
  for (int i = 0; i < kMaxReplyHeaders; ++i) {
    if (!ReadLine(ctx, kMaxTunnelLine, deadline, line)) return false;
    if (line.rfind("\r\n", 0) == 0) return true;
  }
  return false;
}

bool Handshake(ConnCtx& ctx, const websocket::WebSocketUrl& url, const std::string& origin,
               const Deadline& deadline) {
  const std::string key = websocket::MakeClientKey();
  std::string request = "GET /" + url.path + " HTTP/1.1\r\nHost: " + websocket::HostHeaderValue(url) +
                        "\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n";
  if (!origin.empty()) request += "Origin: " + origin + "\r\n";
  request += "Sec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (!ctx.WriteAll(request.data(), request.size(), deadline)) return false;

  const std::string where = url.host + ":" + std::to_string(url.port);
  std::string line;
  if (!ReadLine(ctx, kMaxReplyLine, deadline, line)) return false;
  if (line.size() >= kMaxReplyLine) {
    std::fprintf(stderr, "ERROR: Got invalid status line connecting to: %s\n", where.c_str());
    return false;
  }
  int status = 0;
  if (std::sscanf(line.c_str(), "HTTP/1.1 %d", &status) != 1 || status != 101) {
    std::fprintf(stderr, "ERROR: Got bad status connecting to %s: %s", where.c_str(), line.c_str());
    return false;
  }
  const std::string expected = websocket::AcceptKeyFor(key);
  bool accepted = false;
  for (int i = 0; i < kMaxReplyHeaders; ++i) {
    if (!ReadLine(ctx, kMaxReplyLine, deadline, line)) return false;
    if (line.rfind("\r\n", 0) == 0) {
      if (!accepted) std::fprintf(stderr, "ERROR: Got wrong Sec-WebSocket-Accept connecting to %s\n", where.c_str());
      return accepted;
    }
    static constexpr char kName[] = "Sec-WebSocket-Accept:";
    if (strncasecmp(line.c_str(), kName, sizeof(kName) - 1) == 0) {
      std::string value = line.substr(sizeof(kName) - 1);
      const size_t b = value.find_first_not_of(" \t");
      const size_t e = value.find_last_not_of(" \t\r\n");
      value = b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
      accepted = value == expected;
    }
  }
  return false;
}

void Fail(const ConnectOptions& options, const std::string& why) {
  if (options.failure) *options.failure = why;
}

std::unique_ptr<WebSocket> Open(const std::string& url_text, const std::string& proxy_host, int proxy_port,
                                const std::string& credentials, const std::string& origin,
                                const ConnectOptions& options, bool with_proxy) {
  if (origin.size() >= kMaxOrigin) {
    std::fprintf(stderr, "ERROR: origin size limit exceeded: %s\n", origin.c_str());
    Fail(options, "origin too long");
    return nullptr;
  }
  const auto url = websocket::ParseWebSocketUrl(url_text);
  if (!url) {
    std::fprintf(stderr, "ERROR: Could not parse WebSocket url\n");
    Fail(options, "the address is not a websocket URL");
    return nullptr;
  }
  std::fprintf(stderr, "easywsclient: connecting: ssl=%s, host=%s port=%d\n", url->tls ? "true" : "false",
               url->host.c_str(), url->port);
  const Deadline deadline{websocket::SteadyNowMs() + options.timeout_ms, options.cancel};
  const bool via_proxy = with_proxy && !proxy_host.empty();
  std::string error;
  const int fd = via_proxy ? websocket::ConnectTcp(proxy_host, proxy_port, deadline, error, !options.host_form)
                           : websocket::ConnectTcp(url->host, url->port, deadline, error, !options.host_form);
  if (fd < 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    if (with_proxy) WriteLog(1, "ERROR: Unable to connect to.%d", fd);
    else std::fprintf(stderr, "ERROR: Unable to connect to %s:%d\n", url->host.c_str(), url->port);
    Fail(options, error);
    return nullptr;
  }
  auto ctx = std::make_unique<ConnCtx>(fd);
  if (with_proxy) WriteLog(1, "from_urlWithProxy: ptConnCtx->sockfd: %d", fd);
  // A ws URL through a proxy gets no tunnel: the proxy sees the opening handshake itself.
  if (via_proxy && url->tls && !OpenTunnel(*ctx, *url, credentials, deadline)) {
    Fail(options, "the proxy " + proxy_host + " did not open a tunnel to " + url->host);
    return nullptr;
  }
  // The viewer's channels keep TLS sessions for 300 s through a proxy's opener, 180 s through the plain one.
  const long session_s = options.tls_session_timeout_s > 0 ? options.tls_session_timeout_s : with_proxy ? 300 : 180;
  if (url->tls && !ctx->StartClientTls(url->host, options.ca_file, deadline, error, session_s,
                                       options.tls_session_timeout_read, options.host_form)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    Fail(options, url->host + ":" + std::to_string(url->port) + ": " + error);
    return nullptr;
  }
  if (!Handshake(*ctx, *url, origin, deadline)) {
    Fail(options, url->host + ":" + std::to_string(url->port) + ": the opening handshake was refused");
    return nullptr;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  if (!options.host_form) std::fprintf(stderr, "Connected to: %s:%d\n", url->host.c_str(), url->port);
  auto ws = std::make_unique<websocket::RealWebSocket>(std::move(ctx), true, protocol::kMaxWebSocketMessage);
  ws->SetHostForm(options.host_form);
  return ws;
}

}  // namespace

std::unique_ptr<WebSocket> from_url(const std::string& url, const std::string& origin, const ConnectOptions& options) {
  return Open(url, {}, 0, {}, origin, options, false);
}

std::unique_ptr<WebSocket> from_urlWithProxy(const std::string& url, const std::string& proxy_host, int proxy_port,
                                             const std::string& proxy_credentials, const std::string& origin,
                                             const ConnectOptions& options) {
  WriteLog(1, "from_urlWithProxy: httpproxy: %s", proxy_host.c_str());
  WriteLog(1, "from_urlWithProxy: proxyport: %d", proxy_port);
  return Open(url, proxy_host, proxy_port, proxy_credentials, origin, options, true);
}

}  // namespace easywsclient
