#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace viewer {

// The viewer's stylus websocket (kind 5) as the channel uses it.
class IStylusWebSocket {
 public:
  virtual ~IStylusWebSocket() = default;
  // The relay's next text answer within `limit_s` seconds; empty when none came.
  virtual std::string ReceiveText(int32_t limit_s) = 0;
  virtual void SendBinary(const uint8_t* data, int32_t length) = 0;
  // Waits up to `limit_s` for the next binary message; nothing when none came or the channel is closed.
  virtual std::optional<std::vector<uint8_t>> ReceiveBinary(int32_t limit_s) = 0;
  virtual bool IsOpen() const = 0;
  // Releases a waiting receive and closes the connection; the object stays.
  virtual void Close() = 0;
  // From now on its loss reaches the session (a restart of the stylus channel).
  virtual void ReportLossToSession() = 0;
};

}  // namespace viewer
