#pragma once
// The file-transfer viewer's own connection to the host on the relay route: a channel of its own at the
// relay (the session's machine id with "_ft"), opened with the session's token so the relay admits it
// as it admits the session's viewer, then the relay opening the session's viewer speaks (start marker,
// version, key, screen description, each a message of its own). After that the host's messages come
// as websocket messages, which the stream joins back into the bytes the host wrote.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/protocol/channel.h"
#include "common/websocket/web_socket.h"

namespace ftviewer {

// The channel id the service's relay side waits under for this program.
inline constexpr char kFileTransferChannelSuffix[] = "_ft";

struct RelayConnectRequest {
  std::string relay_host;  // host[:port]
  std::string ca_file;     // trusted certificates; empty: the system's store
  std::string user_name;   // the relay topic
  std::string machine_id;  // the session's (the host's description)
  std::string host_mac_id;
  std::string access_token;  // never logged
  std::string host_key;      // never logged
  int64_t timeout_ms = 20'000;  // each step of the opening
};

// A relay channel as a byte stream: what is sent goes as one binary message; received messages are
// read as one run of bytes. The relay's notice that the host's side left ends it like a closed socket.
class RelayStream final : public protocol::ByteStream {
 public:
  explicit RelayStream(std::unique_ptr<easywsclient::WebSocket> ws) : ws_(std::move(ws)) {}
  ~RelayStream() override;
  long Send(protocol::ByteView data) override;
  long Receive(std::span<uint8_t> buffer) override;
  // Unblocks a reader on another thread and closes the channel.
  void Shutdown();
  // The next binary message within `limit_ms`; nothing on time-out, close or the partner's leaving.
  std::optional<protocol::Bytes> NextMessage(int64_t limit_ms);

 private:
  std::unique_ptr<easywsclient::WebSocket> ws_;
  std::atomic<bool> shut_{false};
  protocol::Bytes rest_;  // the reader's: what the last message left over
  size_t rest_at_ = 0;
};

// A connected, authenticated stream, or null with `error` telling why (never holding a secret).
std::unique_ptr<RelayStream> ConnectThroughRelay(const RelayConnectRequest& request, std::string& error);

}  // namespace ftviewer
