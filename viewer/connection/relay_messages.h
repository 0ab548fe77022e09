#pragma once
// The relay exchange's reads and writes on the main channel: each is one websocket message. The
// service's parts of the exchange come as binary messages; the relay's own notices come as text.
#include <cstdint>
#include <optional>
#include <string>

#include "common/protocol/channel.h"

namespace viewer {

class IRelayMessages {
 public:
  virtual ~IRelayMessages() = default;
  // The next binary message within `limit_s` seconds; nothing on time-out or a lost channel.
  virtual std::optional<protocol::Bytes> ReceiveBinary(int32_t limit_s) = 0;
  // The next message's bytes as text, the relay's text notices skipped; nothing on time-out or loss.
  virtual std::optional<std::string> ReceiveString(int32_t limit_s) = 0;
  // As ReceiveString, with the relay's text notices skipped only when `drop_text`; `limit_s` 0 is the
  // channel's default wait.
  virtual std::optional<std::string> ReceiveText(bool drop_text, int32_t limit_s) {
    (void)drop_text;
    return ReceiveString(limit_s);
  }
  // Sends the bytes as one binary message; above 0 when sent.
  virtual int SendString(const std::string& bytes) = 0;
};

}  // namespace viewer
