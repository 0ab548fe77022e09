#pragma once
// The websocket client every relay channel runs over: ws or wss (TLS through OpenSSL, certificate and
// host name verified), directly or through an HTTP proxy's CONNECT tunnel. An open websocket is
// non-blocking: callers queue frames and flush, and poll for what has arrived.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace easywsclient {

using Bytes = std::vector<uint8_t>;

enum class ReadyState : int32_t { Closing = 0, Closed = 1, Connecting = 2, Open = 3 };

class WebSocket {
 public:
  virtual ~WebSocket() = default;
  // Writes the send queue; returns when it is empty or the connection failed (then Closed).
  virtual void flushTx() = 0;
  // Moves everything the connection has into the receive buffer; a failed connection turns Closed.
  virtual void pollRx() = 0;
  // The next whole data message, or nothing while none is complete. `text` is set when the message
  // came as text. Pings are answered and close frames close, on the way.
  virtual std::optional<Bytes> receiveMessage(bool* text) = 0;
  virtual void sendText(const std::string& message) = 0;
  virtual void sendBinaryBytes(std::span<const uint8_t> message) = 0;
  virtual void sendBinaryString(const std::string& message) = 0;
  virtual void sendPingFrame() = 0;
  virtual void closeConnection() = 0;
  virtual ReadyState readyState() const = 0;
  virtual int socketHandle() const = 0;
  // Hands every complete text message to `callback`; a binary message closes the connection.
  virtual void dispatchText(const std::function<void(const std::string&)>& callback) = 0;
};

struct ConnectOptions {
  // Trusted certificates (PEM); empty: the system's store.
  std::string ca_file;
  // Every step of the open (connect, tunnel, TLS, handshake) ends by this many milliseconds.
  int timeout_ms = 20'000;
  // Set by another thread to end an open that is under way.
  const std::atomic<bool>* cancel = nullptr;
  // TLS session time-out of the client context in seconds (0: the opener's, 300 with the proxy's
  // opener and 180 without); the value read back
  // goes to `tls_session_timeout_read` when given.
  long tls_session_timeout_s = 0;
  long* tls_session_timeout_read = nullptr;
  // When given, why an open that returns nothing failed (no URL, no connection, a refused
  // certificate and why, a refused proxy tunnel or opening handshake); never holds the URL's query.
  std::string* failure = nullptr;
  // The host's build of the client: socket buffers left at the system's sizes, the TLS set-up logged
  // step by step, no "Connected to" line, and the host's own texts for failed sends and reads and
  // unexpected frames (a close frame then closes without a log line).
  bool host_form = false;
};

std::unique_ptr<WebSocket> from_url(const std::string& url, const std::string& origin,
                                    const ConnectOptions& options = {});
// `proxy_credentials`: Base64 of "user:password", or empty. An empty proxy host connects directly.
std::unique_ptr<WebSocket> from_urlWithProxy(const std::string& url, const std::string& proxy_host, int proxy_port,
                                             const std::string& proxy_credentials, const std::string& origin,
                                             const ConnectOptions& options = {});

}  // namespace easywsclient
