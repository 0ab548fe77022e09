#include "peers/relay/relay_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "base/byte_order.h"
#include "base/logger.h"
#include "base/text.h"
#include "common/protocol/protocol_limits.h"
#include "common/websocket/handshake_keys.h"
#include "common/websocket/real_web_socket.h"
#include "peers/relay/connection_source.h"
#include "peers/relay/http_request.h"

namespace relay {
namespace {

constexpr int64_t kBrokerRequestMs = 60'000;
constexpr int64_t kClosingMs = 5'000;
constexpr size_t kProbeChunk = 64 * 1024;

// The value of "key":"value" in a JSON-like text.
std::string QuotedValue(const std::string& text, const std::string& key) {
  const std::string open = "\"" + key + "\":\"";
  const size_t at = text.find(open);
  if (at == std::string::npos) return {};
  const size_t from = at + open.size();
  const size_t end = text.find('"', from);
  return end == std::string::npos ? std::string() : text.substr(from, end - from);
}

std::string StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    default: return "Error";
  }
}

}  // namespace

void LogStreak::Note(const std::string& line) {
  std::lock_guard lock(mu_);
  const int64_t now = websocket::SteadyNowMs();
  if (now - last_ms_ < 1000) {
    ++left_out_;
    return;
  }
  if (left_out_ > 0) WriteLog(1, "%s (and %d more like it since the last such line)", line.c_str(), left_out_);
  else WriteLog(1, "%s", line.c_str());
  last_ms_ = now;
  left_out_ = 0;
}

RelayServer::RelayServer(RelayOptions options, RelaySecrets& secrets)
    : options_(std::move(options)),
      secrets_(secrets),
      guard_(secrets),
      web_(secrets, options_.record_file, &guard_),
      pairing_(&guard_) {}

RelayServer::~RelayServer() {
  Stop();
  if (tls_) SSL_CTX_free(tls_);
}

bool RelayServer::Start(std::string& error) {
  tls_ = SSL_CTX_new(TLS_server_method());
  if (!tls_ || SSL_CTX_use_certificate_chain_file(tls_, options_.cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_, options_.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    error = "certificate or key: " + websocket::TakeTlsErrors();
    return false;
  }
  SSL_CTX_set_min_proto_version(tls_, TLS1_2_VERSION);
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(options_.port));
  if (inet_pton(AF_INET, options_.listen.c_str(), &a.sin_addr) != 1) {
    error = "not an IPv4 address: " + options_.listen;
    return false;
  }
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listen_fd_, 1024) != 0) {
    error = "cannot listen on " + options_.listen + ":" + std::to_string(options_.port);
    return false;
  }
  socklen_t len = sizeof(a);
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void RelayServer::Stop() {
  stop_ = true;
  if (accept_thread_.joinable()) accept_thread_.join();
  {
    std::lock_guard lock(mu_);
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
  }
  std::list<Connection> connections;
  {
    std::lock_guard lock(mu_);
    connections.swap(connections_);
  }
  for (auto& c : connections) {
    if (c.thread.joinable()) c.thread.join();
  }
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
}

void RelayServer::AcceptLoop() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    const std::string source = ConnectionSource(fd);
    std::lock_guard lock(mu_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    int& from_source = waiting_by_source_[source];
    if (waiting_ >= kMaxWaiting || from_source >= kMaxWaitingPerSource) {
      refused_log_.Note("RELAY : refused a connection from " + source + ": " +
                        (from_source >= kMaxWaitingPerSource ? std::to_string(from_source) + " of its own"
                                                             : std::to_string(waiting_)) +
                        " are waiting for TLS or their request");
      if (from_source == 0) waiting_by_source_.erase(source);
      close(fd);
      continue;
    }
    ++waiting_;
    ++from_source;
    open_fds_.insert(fd);
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, fd, source, done] {
                              HandleConnection(fd, source);
                              *done = true;
                            }),
                            done});
  }
}

void RelayServer::StopWaiting(const std::string& source) {
  std::lock_guard lock(mu_);
  --waiting_;
  if (--waiting_by_source_[source] <= 0) waiting_by_source_.erase(source);
}

void RelayServer::HandleConnection(int fd, const std::string& source) {
  auto ctx = std::make_unique<websocket::ConnCtx>(fd);
  websocket::Deadline deadline{websocket::SteadyNowMs() + kRequestDeadlineMs, &stop_};
  std::string error;
  // The descriptor leaves the set Stop shuts down before the context closes it.
  auto forget = [this, fd] {
    std::lock_guard lock(mu_);
    open_fds_.erase(fd);
  };
  bool waiting = true;
  auto stop_waiting = [&] {
    if (waiting) StopWaiting(source);
    waiting = false;
  };
  struct Leave {
    std::function<void()> f;
    ~Leave() { f(); }
  } leave{stop_waiting};
  if (!ctx->AcceptServerTls(tls_, deadline, error)) {
    tls_log_.Note("RELAY : TLS accept from " + source + " failed: " + error);
    forget();
    return;
  }
  HeadError head_error = HeadError::kNone;
  const auto request = ReadRequestHead(*ctx, deadline, &head_error);
  stop_waiting();
  if (!request) {
    if (head_error == HeadError::kLineTooLong || head_error == HeadError::kHeadTooLong) {
      if (head_error == HeadError::kLineTooLong)
        long_line_log_.Note("RELAY : request from " + source + " refused: request line over " +
                            std::to_string(kMaxRequestLine) + " bytes");
      else
        long_head_log_.Note("RELAY : request from " + source + " refused: request head over " +
                            std::to_string(kMaxRequestHead) + " bytes");
      const std::string reply = head_error == HeadError::kLineTooLong
                                    ? "HTTP/1.1 414 URI Too Long\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                                    : "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ctx->WriteAll(reply.data(), reply.size(), deadline);
    } else if (head_error == HeadError::kTimedOutOrClosed && !stop_) {
      no_request_log_.Note("RELAY : connection from " + source + " gave no whole request within " +
                           std::to_string(kRequestDeadlineMs) + " ms or closed");
    }
    forget();
    return;
  }
  {
    std::lock_guard lock(mu_);
    if (channels_ >= kMaxChannels) {
      refused_log_.Note("RELAY : refused a request from " + source + ": " + std::to_string(kMaxChannels) +
                        " channels are open");
      const std::string reply = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ctx->WriteAll(reply.data(), reply.size(), deadline);
      open_fds_.erase(fd);
      return;
    }
    ++channels_;
  }
  struct Release {
    RelayServer* server;
    ~Release() {
      std::lock_guard lock(server->mu_);
      --server->channels_;
    }
  } release{this};
  // What follows the request (a body, the upgrade answer) has a deadline of its own.
  deadline.at_ms = websocket::SteadyNowMs() + kRequestDeadlineMs;
  const bool upgrade = request->Header("upgrade").find("websocket") != std::string::npos ||
                       request->Header("upgrade").find("WebSocket") != std::string::npos;
  if (!upgrade) {
    std::string body;
    const size_t length = static_cast<size_t>(std::strtoul(request->Header("content-length").c_str(), nullptr, 10));
    WebAnswer answer;
    if (length > kMaxRequestBody) {
      answer = {400, "body too large"};
    } else {
      body.resize(length);
      for (size_t i = 0; i < length; ++i) {
        uint8_t b = 0;
        if (!ctx->ReadByte(b, deadline)) {
          forget();
          return;
        }
        body[i] = static_cast<char>(b);
      }
      answer = web_.Handle(request->method, request->path, request->query, body);
      if (options_.web_status != 0) answer = {options_.web_status, "status " + std::to_string(options_.web_status)};
    }
    const std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " " + StatusText(answer.status) +
                              "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(answer.body.size()) +
                              "\r\nConnection: close\r\n\r\n" + answer.body;
    ctx->WriteAll(reply.data(), reply.size(), deadline);
    ctx->Shutdown();
    forget();
    return;
  }
  const std::string key = request->Header("sec-websocket-key");
  if (key.empty() || request->method != "GET" ||
      (request->path != "/proxy/connect" && request->path != "/proxy/remotehosts")) {
    const std::string reply = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    ctx->WriteAll(reply.data(), reply.size(), deadline);
    forget();
    return;
  }
  const std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: " + websocket::AcceptKeyFor(key) + "\r\n\r\n";
  if (!ctx->WriteAll(reply.data(), reply.size(), deadline)) {
    forget();
    return;
  }
  auto ws = std::make_shared<websocket::RealWebSocket>(std::move(ctx), false, protocol::kMaxWebSocketMessage);
  if (request->path == "/proxy/remotehosts") ServeBroker(*request, ws);
  else ServeRelayChannel(*request, ws);
  // End with a close frame and let the client close first: closing at once could reset the
  // connection before the client has read our last text.
  ws->sendClose(1000);
  ws->flushTx();
  const int64_t give_up = websocket::SteadyNowMs() + kClosingMs;
  bool text = false;
  while (ws->readyState() == easywsclient::ReadyState::Open && websocket::SteadyNowMs() < give_up && !stop_) {
    ws->pollRx();
    if (!ws->receiveMessage(&text)) {
      pollfd p{ws->socketHandle(), POLLIN, 0};
      poll(&p, 1, 100);
    }
  }
  ws->closeConnection();
  forget();
}

void RelayServer::ServeRelayChannel(const HttpRequest& request, const ChannelPairing::Socket& ws) {
  // The id only names the pairing; what is logged or recorded of it is escaped.
  const std::string named_id = HttpRequest::Field(request.query, "machine_id");
  const std::string logged_id = base::EscapeForLog(named_id);
  const bool viewer_side = HttpRequest::Field(request.query, "action") == "connect_to_host_machine";
  // A viewer may name the host by its host machine id; admission and pairing go by the machine's own.
  const std::string machine_id = viewer_side ? secrets_.ViewerChannelOf(named_id) : named_id;
  if (machine_id != named_id)
    WriteLog(1, "RELAY : the viewer side %s is the channel of %s", logged_id.c_str(),
             base::EscapeForLog(machine_id).c_str());
  const auto account = secrets_.AccountOf(HttpRequest::Field(request.query, "token"));
  const Admission admission = !account || machine_id.empty() ? Refused("unknown token")
                              : viewer_side                  ? guard_.AdmitViewer(machine_id, *account)
                                                             : guard_.AdmitHost(machine_id, *account);
  if (!admission.admitted) {
    WriteLog(1, "RELAY : refused a %s side for %s: invalid token (%s)", viewer_side ? "viewer" : "host",
             logged_id.c_str(), admission.why.c_str());
    web_.Record("CONNECT refused machine_id=" + logged_id + (viewer_side ? " side=viewer" : " side=host"));
    ws->sendText(kInvalidTokenText);
    ws->flushTx();
    return;
  }
  if (viewer_side && options_.busy_machines.count(machine_id)) {
    WriteLog(1, "RELAY : told the viewer side for %s to try later (--busy-machine)", logged_id.c_str());
    web_.Record("CONNECT busy machine_id=" + logged_id + " side=viewer");
    ws->sendText(kBusyText);
    ws->flushTx();
    return;
  }
  web_.Record("CONNECT machine_id=" + logged_id + (viewer_side ? " side=viewer" : " side=host"));
  // The speed test's channel has no host side: the relay itself answers its probes.
  if (viewer_side && AccessGuard::IsSpeedTest(machine_id)) {
    ServeSpeedTest(ws);
    return;
  }
  const auto since = std::chrono::steady_clock::now();
  bool joined = false;
  if (!pairing_.Serve(machine_id, viewer_side, ws, stop_, {*account, admission.verified, admission.grant}, &joined)) {
    web_.Record("CONNECT refused machine_id=" + logged_id + (viewer_side ? " side=viewer" : " side=host"));
    return;
  }
  // The viewer then only says that the host did not join: what the relay can tell is said here. A
  // host waits under its own machine id, which a viewer names only through a `host` line.
  if (viewer_side && !joined && machine_id == named_id && !stop_) {
    std::string open;
    for (const auto& id : pairing_.OpenHostSides(8)) open += (open.empty() ? "" : ", ") + base::EscapeForLog(id);
    const auto waited =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since).count();
    // The host machine id a `host` line would name: the id without its channel's suffix and without the
    // viewer's id in front of it.
    std::string mac = named_id;
    for (const char* tail : {"_usb_ping", "_ping", "_rs", "_stylus", "_ft"})
      if (mac.size() > std::strlen(tail) && mac.ends_with(tail)) {
        mac.resize(mac.size() - std::strlen(tail));
        break;
      }
    if (const size_t cut = mac.rfind('_'); cut != std::string::npos && cut + 1 < mac.size()) mac.erase(0, cut + 1);
    WriteLog(1, "RELAY : the viewer side %s left after %lld s without a host side: no host side opened it, and the "
             "secrets file has no line \"host %s <machine id>\" that gives that host machine id its machine (host "
             "sides open: %s)",
             logged_id.c_str(), static_cast<long long>(waited), base::EscapeForLog(mac).c_str(),
             open.empty() ? "none" : open.c_str());
  }
}

void RelayServer::ServeSpeedTest(const ChannelPairing::Socket& ws) {
  ws->sendText(kJoinedText);
  ws->flushTx();
  bool text = false;
  while (auto m = WaitForMessage(*ws, &text, stop_)) {
    if (text || m->empty() || (*m)[0] != '<') continue;
    uint8_t size[4];
    base::WriteBE32(size, options_.probe_bytes);
    ws->sendBinaryBytes(size);
    ws->flushTx();
    std::vector<uint8_t> chunk(kProbeChunk, 'z');
    for (uint32_t sent = 0; sent < options_.probe_bytes && ws->readyState() == easywsclient::ReadyState::Open;) {
      const size_t n = std::min<size_t>(kProbeChunk, options_.probe_bytes - sent);
      ws->sendBinaryBytes({chunk.data(), n});
      ws->flushTx();
      sent += static_cast<uint32_t>(n);
    }
  }
}

void RelayServer::ServeBroker(const HttpRequest& request, const ChannelPairing::Socket& ws) {
  // The token travels in the upgrade's query; the broker's first text says whether it was taken.
  const auto account = secrets_.AccountOf(HttpRequest::Field(request.query, "token"));
  if (!account) {
    web_.Record("BROKER refused");
    ws->sendText(kInvalidTokenText);
    ws->flushTx();
    return;
  }
  ws->sendText("{\"host_details\":{\"status\":\"online\"}}");
  ws->flushTx();
  const int64_t give_up = websocket::SteadyNowMs() + kBrokerRequestMs;
  while (!stop_ && websocket::SteadyNowMs() < give_up) {
    ws->pollRx();
    bool text = false;
    auto m = ws->receiveMessage(&text);
    if (!m) {
      if (ws->readyState() != easywsclient::ReadyState::Open) return;
      pollfd p{ws->socketHandle(), POLLIN, 0};
      poll(&p, 1, 100);
      continue;
    }
    const std::string body(m->begin(), m->end());
    if (!text || body.find("MESSAGE_TO") == std::string::npos) continue;
    const std::string host = QuotedValue(body, "to_machine_id");
    const std::string desc = QuotedValue(body, "hostdesc");
    // Form B names the relay host the viewer chose so far; form A does not.
    const bool form_b = body.find("\"vproxy\":") != std::string::npos;
    // The request lets this account's viewer into the machine the relay knows by its description, when
    // the account owns it or may be granted it.
    const bool granted = !options_.rejecting_hosts.count(host) && guard_.RequestConnection(desc, *account);
    web_.Record("BROKER MESSAGE_TO to_machine_id=" + base::EscapeForLog(host) + (form_b ? " form=B" : " form=A") +
                (granted ? " granted" : " not granted"));
    const std::string answer =
        options_.rejecting_hosts.count(host)
            ? std::string("Host Rejected")
            : "{\"type\":\"BestProxy\",\"hostdesc\":\"" + desc + "\",\"bestproxy\":\"" +
                  (options_.best_proxy.empty() ? "localhost:" + std::to_string(port_) : options_.best_proxy) +
                  "\",\"ack\":\"1\",\"desc\":\"" + desc + "\",\"to_machine_id\":\"" + host + "\"}";
    ws->sendText(answer);
    ws->flushTx();
    // The viewer closes the broker channel once it has its answer.
    while (!stop_ && WaitForMessage(*ws, &text, stop_)) {
    }
    return;
  }
}

}  // namespace relay
