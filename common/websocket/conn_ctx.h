#pragma once
// One connection of the websocket client or of a websocket server: a non-blocking TCP socket with an
// optional TLS layer. Reads and writes never block; the open steps wait for readiness up to a deadline.
#include <openssl/ssl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace websocket {

// Steady-clock milliseconds, for the deadlines of socket steps (real I/O runs on real time).
int64_t SteadyNowMs();

struct Deadline {
  int64_t at_ms = 0;
  const std::atomic<bool>* cancel = nullptr;
  bool Passed() const { return SteadyNowMs() >= at_ms || (cancel && cancel->load()); }
};

enum class IoStatus { kOk, kWantRead, kWantWrite, kClosed, kError };

struct IoResult {
  IoStatus status = IoStatus::kError;
  size_t bytes = 0;
  std::string error;  // what failed, for the log
  int code = 0;       // errno of a socket error, the TLS error class of a TLS one
};

// Waits until `fd` is ready for `events` (POLLIN/POLLOUT) or the deadline passes; false on time-out,
// cancel or a socket error.
bool WaitReady(int fd, short events, const Deadline& deadline);

// A connected non-blocking IPv4 stream socket to host:port, or -1 (the reason in `error`). Send and
// receive buffers are 600000 bytes, or the system's sizes without `size_buffers`.
int ConnectTcp(const std::string& host, int port, const Deadline& deadline, std::string& error,
               bool size_buffers = true);

class ConnCtx {
 public:
  explicit ConnCtx(int fd) : sockfd_(fd) {}
  ~ConnCtx();
  ConnCtx(const ConnCtx&) = delete;
  ConnCtx& operator=(const ConnCtx&) = delete;

  int sockfd() const { return sockfd_; }
  bool tls() const { return ssl_ != nullptr; }

  // Client TLS over the socket: the chain is verified against `ca_file` (empty: the system store)
  // and the certificate must name `host` (an IP literal is matched against its IP entries and never
  // sent as the server name).
  // `session_timeout_s` > 0 sets the context's session time-out; the value read back goes to
  // `session_timeout_read` when given. `log_steps`: the session time-out and the handshake's start and
  // end go to the log.
  bool StartClientTls(const std::string& host, const std::string& ca_file, const Deadline& deadline,
                      std::string& error, long session_timeout_s = 0, long* session_timeout_read = nullptr,
                      bool log_steps = false);
  // Server TLS over an accepted socket with a shared server context.
  bool AcceptServerTls(SSL_CTX* server_ctx, const Deadline& deadline, std::string& error);

  IoResult Write(const uint8_t* data, size_t size);
  IoResult Read(uint8_t* buffer, size_t size);
  // Reads or writes exactly `size` bytes, waiting up to the deadline.
  bool WriteAll(const void* data, size_t size, const Deadline& deadline);
  bool ReadByte(uint8_t& byte, const Deadline& deadline);

  // Ends the connection for both directions: later reads and writes fail and any thread polling the
  // socket wakes. The descriptor and TLS objects are released only by the destructor, so a thread
  // that still holds the context never touches a reused descriptor.
  void Shutdown();
  bool is_shut_down() const { return shut_down_; }

 private:
  int sockfd_ = -1;
  SSL* ssl_ = nullptr;
  SSL_CTX* ctx_ = nullptr;
  bool shut_down_ = false;
};

// The OpenSSL error queue as one line (and cleared).
std::string TakeTlsErrors();
// Why a peer's certificate was refused, in a user's words, from the verification result: "unknown
// issuer", "wrong name", "expired", "not yet valid", else "refused"; followed by the library's own
// text in brackets.
std::string CertificateRefusal(long verify_result);

}  // namespace websocket
