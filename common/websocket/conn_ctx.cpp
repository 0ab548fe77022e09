#include "common/websocket/conn_ctx.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/logger.h"

namespace websocket {
namespace {

constexpr int kSocketBufferBytes = 600'000;
// Polls are cut into slices so that a cancel is noticed promptly.
constexpr int64_t kPollSliceMs = 100;

// The TLS library writes with plain write(), and a write on a socket that is no longer connected (a
// cut or reset connection) raises SIGPIPE, which ends the program: held for this thread while the
// library writes, and a SIGPIPE that write raised is taken back. The write reports the loss itself.
class SigpipeHold {
 public:
  SigpipeHold() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigpipeHold() {
    if (!already_pending_) {
      const timespec none{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeHold(const SigpipeHold&) = delete;
  SigpipeHold& operator=(const SigpipeHold&) = delete;

 private:
  sigset_t pipe_, previous_;
  bool already_pending_ = false;
};

bool IsIpLiteral(const std::string& host) {
  in_addr a4;
  in6_addr a6;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

void SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Runs one step of a non-blocking TLS handshake until it completes, fails or the deadline passes.
template <class Step>
bool RunTlsHandshake(SSL* ssl, int fd, const Deadline& deadline, std::string& error, Step step) {
  while (true) {
    ERR_clear_error();
    int r;
    {
      SigpipeHold hold;
      r = step(ssl);
    }
    if (r == 1) return true;
    const int e = SSL_get_error(ssl, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      if (!WaitReady(fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
        error = "TLS handshake timed out";
        return false;
      }
      continue;
    }
    error = "TLS handshake failed: " + TakeTlsErrors();
    // A refused certificate is the failure a user can mend (a CA file, a name, a renewal): say which.
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) error = "TLS handshake failed: certificate " + CertificateRefusal(verify);
    return false;
  }
}

// The send queue may grow (and move) between a write that would block and its retry, and a write
// may take part of the queue.
void SetWriteModes(SSL* ssl) {
  SSL_set_mode(ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
}

}  // namespace

int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string CertificateRefusal(long verify_result) {
  const char* reason = "refused";
  switch (verify_result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      reason = "unknown issuer";
      break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      reason = "wrong name";
      break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      reason = "expired";
      break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      reason = "not yet valid";
      break;
    default:
      break;
  }
  return std::string(reason) + " (" + X509_verify_cert_error_string(verify_result) + ")";
}

std::string TakeTlsErrors() {
  std::string out;
  while (const unsigned long e = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(e, text, sizeof(text));
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out.empty() ? "no TLS error queued" : out;
}

bool WaitReady(int fd, short events, const Deadline& deadline) {
  while (true) {
    if (deadline.Passed()) return false;
    const int64_t left = std::min(deadline.at_ms - SteadyNowMs(), kPollSliceMs);
    pollfd p{fd, events, 0};
    const int r = poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) continue;
    if (p.revents & POLLNVAL) return false;
    // An error or hang-up is "ready" too: the next read or write reports it.
    return true;
  }
}

int ConnectTcp(const std::string& host, int port, const Deadline& deadline, std::string& error, bool size_buffers) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int gai = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (gai != 0) {
    error = std::string("getaddrinfo: ") + gai_strerror(gai);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    SetNonBlocking(fd);
    int r = connect(fd, a->ai_addr, a->ai_addrlen);
    if (r < 0 && errno == EINPROGRESS) {
      int so_error = ETIMEDOUT;
      if (WaitReady(fd, POLLOUT, deadline)) {
        socklen_t len = sizeof(so_error);
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
      }
      r = so_error == 0 ? 0 : -1;
      errno = so_error;
    }
    if (r != 0) {
      error = std::string("connect: ") + std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  if (fd < 0) return -1;
  if (!size_buffers) return fd;
  const int size = kSocketBufferBytes;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  return fd;
}

ConnCtx::~ConnCtx() {
  if (ssl_) SSL_free(ssl_);
  if (ctx_) SSL_CTX_free(ctx_);
  if (sockfd_ >= 0) close(sockfd_);
}

bool ConnCtx::StartClientTls(const std::string& host, const std::string& ca_file, const Deadline& deadline,
                             std::string& error, long session_timeout_s, long* session_timeout_read,
                             bool log_steps) {
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) {
    error = "TLS context: " + TakeTlsErrors();
    return false;
  }
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  if (session_timeout_s > 0) SSL_CTX_set_timeout(ctx_, session_timeout_s);
  if (session_timeout_read) *session_timeout_read = SSL_CTX_get_timeout(ctx_);
  if (log_steps) WriteLog(1, "Socket SSL_CTX_get_timeout: %d", static_cast<int>(SSL_CTX_get_timeout(ctx_)));
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  const int loaded = ca_file.empty() ? SSL_CTX_set_default_verify_paths(ctx_)
                                     : SSL_CTX_load_verify_locations(ctx_, ca_file.c_str(), nullptr);
  if (loaded != 1) {
    error = "TLS trust store " + (ca_file.empty() ? std::string("(system)") : ca_file) + ": " + TakeTlsErrors();
    return false;
  }
  ssl_ = SSL_new(ctx_);
  if (!ssl_) {
    error = "TLS connection: " + TakeTlsErrors();
    return false;
  }
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (IsIpLiteral(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_, host.c_str());
    SSL_set1_host(ssl_, host.c_str());
  }
  SSL_set_fd(ssl_, sockfd_);
  SetWriteModes(ssl_);
  if (log_steps) WriteLog(1, "Socket before SSL_connect");
  const bool connected = RunTlsHandshake(ssl_, sockfd_, deadline, error, [](SSL* s) { return SSL_connect(s); });
  if (log_steps) WriteLog(1, "Socket after SSL_connect");
  return connected;
}

bool ConnCtx::AcceptServerTls(SSL_CTX* server_ctx, const Deadline& deadline, std::string& error) {
  SSL_CTX_up_ref(server_ctx);
  ctx_ = server_ctx;
  ssl_ = SSL_new(ctx_);
  if (!ssl_) {
    error = "TLS connection: " + TakeTlsErrors();
    return false;
  }
  SSL_set_fd(ssl_, sockfd_);
  SetWriteModes(ssl_);
  return RunTlsHandshake(ssl_, sockfd_, deadline, error, [](SSL* s) { return SSL_accept(s); });
}

namespace {

// One non-blocking TLS read or write in our terms. A read that meets the peer's plain end of the
// connection (no close_notify) counts as closed.
IoResult TlsOutcome(SSL* ssl, bool ok, size_t bytes, bool reading) {
  IoResult r;
  if (ok) {
    r.status = IoStatus::kOk;
    r.bytes = bytes;
    return r;
  }
  const int e = SSL_get_error(ssl, 0);
  if (e == SSL_ERROR_WANT_READ) r.status = IoStatus::kWantRead;
  else if (e == SSL_ERROR_WANT_WRITE) r.status = IoStatus::kWantWrite;
  else if (e == SSL_ERROR_ZERO_RETURN) r.status = IoStatus::kClosed;
  else if (reading && e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) r.status = IoStatus::kClosed;
  else {
    r.status = IoStatus::kError;
    r.error = e == SSL_ERROR_SSL ? TakeTlsErrors() : "TLS error class " + std::to_string(e);
  }
  if (r.status != IoStatus::kWantRead && r.status != IoStatus::kWantWrite) r.code = e;
  return r;
}

}  // namespace

IoResult ConnCtx::Write(const uint8_t* data, size_t size) {
  IoResult r;
  if (shut_down_) {
    r.status = IoStatus::kClosed;
    return r;
  }
  if (ssl_) {
    ERR_clear_error();
    size_t written = 0;
    bool ok;
    {
      SigpipeHold hold;
      ok = SSL_write_ex(ssl_, data, size, &written) == 1;
    }
    return TlsOutcome(ssl_, ok, written, /*reading=*/false);
  }
  const ssize_t n = send(sockfd_, data, size, MSG_NOSIGNAL);
  if (n >= 0) {
    r.status = IoStatus::kOk;
    r.bytes = static_cast<size_t>(n);
  } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    r.status = IoStatus::kWantWrite;
  } else {
    r.status = IoStatus::kError;
    r.code = errno;
    r.error = std::strerror(errno);
  }
  return r;
}

IoResult ConnCtx::Read(uint8_t* buffer, size_t size) {
  IoResult r;
  if (shut_down_) {
    r.status = IoStatus::kClosed;
    return r;
  }
  if (ssl_) {
    ERR_clear_error();
    size_t got = 0;
    bool ok;
    {
      SigpipeHold hold;  // a read may answer the peer (a key update)
      ok = SSL_read_ex(ssl_, buffer, size, &got) == 1;
    }
    return TlsOutcome(ssl_, ok, got, /*reading=*/true);
  }
  const ssize_t n = recv(sockfd_, buffer, size, 0);
  if (n > 0) {
    r.status = IoStatus::kOk;
    r.bytes = static_cast<size_t>(n);
  } else if (n == 0) {
    r.status = IoStatus::kClosed;
  } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    r.status = IoStatus::kWantRead;
  } else {
    r.status = IoStatus::kError;
    r.code = errno;
    r.error = std::strerror(errno);
  }
  return r;
}

bool ConnCtx::WriteAll(const void* data, size_t size, const Deadline& deadline) {
  auto p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const IoResult r = Write(p, size);
    if (r.status == IoStatus::kOk) {
      p += r.bytes;
      size -= r.bytes;
    } else if (r.status == IoStatus::kWantWrite || r.status == IoStatus::kWantRead) {
      if (!WaitReady(sockfd_, r.status == IoStatus::kWantRead ? POLLIN : POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool ConnCtx::ReadByte(uint8_t& byte, const Deadline& deadline) {
  while (true) {
    const IoResult r = Read(&byte, 1);
    if (r.status == IoStatus::kOk && r.bytes == 1) return true;
    if (r.status == IoStatus::kWantRead || r.status == IoStatus::kWantWrite) {
      if (!WaitReady(sockfd_, r.status == IoStatus::kWantRead ? POLLIN : POLLOUT, deadline)) return false;
      continue;
    }
    return false;
  }
}

void ConnCtx::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  if (ssl_ && SSL_is_init_finished(ssl_)) {
    ERR_clear_error();
    SigpipeHold hold;
    SSL_shutdown(ssl_);  // one close_notify, not waited for
  }
  if (sockfd_ >= 0) shutdown(sockfd_, SHUT_RDWR);
}

}  // namespace websocket
