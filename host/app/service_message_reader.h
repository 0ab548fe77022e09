#pragma once
// Reads the service stream one message at a time: the type byte, then the body its layout gives,
// every announced length checked against its cap before anything is allocated. A body that cannot be
// read whole is a failure: the loop ends rather than read on out of step.
#include <cstdint>
#include <string>

#include "base/clock.h"
#include "common/protocol/channel.h"
#include "common/protocol/records.h"
#include "common/protocol/service_messages.h"
#include "host/app/host_interfaces.h"
#include "host/app/service_socket.h"

namespace host {

enum class ServiceReadStatus {
  kOk,
  kClosed,       // end of stream
  kTimeout,      // nothing from the service for the idle time-out
  kFailed,       // socket error
  kOverCap,      // an announced length past its cap
  kUnknownType,  // not in the catalogue
};
const char* ServiceReadStatusName(ServiceReadStatus status);

struct ServiceMessage {
  uint8_t type = 0;
  protocol::Bytes fixed;  // the fixed part as received (record, header, flags)
  protocol::Bytes data;   // the announced text or data
  int32_t chat_code = 0;  // 11 with a negative length
  bool has_data = false;  // a length-announced part was present (11 with a length >= 0, 86 > 0, 111 with data)
  int32_t recording_count = 0, recording_width = 0, recording_height = 0;  // 240
  protocol::FileTransferHeader file_transfer;  // 7: the header; the dispatch reads the rest
};

// The service socket with the loop's idle time-out on the given clock.
class SocketBodyReader final : public IServiceBodyReader {
 public:
  SocketBodyReader(ServiceSocket& socket, int64_t idle_timeout_ms, base::Clock& clock)
      : socket_(socket), idle_timeout_ms_(idle_timeout_ms), clock_(clock) {}
  IoStatus ReadExact(void* data, size_t size) override {
    return socket_.ReadExact(data, size, idle_timeout_ms_, clock_);
  }

 private:
  ServiceSocket& socket_;
  int64_t idle_timeout_ms_;
  base::Clock& clock_;
};

// The older release's catalogue: the types its loop knows; any other ends its session.
bool OlderReleaseKnowsType(uint8_t type);
// Texts of 90 and 131 as the older release keeps them.
inline constexpr size_t kOlderNameTextMax = 100;

class ServiceMessageReader {
 public:
  explicit ServiceMessageReader(IServiceBodyReader& source) : source_(source) {}

  ServiceReadStatus ReadType(uint8_t& type);
  // The body of `type` into `out` (its type set). For 7 only the 12-byte header.
  ServiceReadStatus ReadBody(uint8_t type, bool session_alive_has_body, ServiceMessage& out);
  // The older release's body of `type`: 88, 139 and 203 carry none, 200 sixteen bytes, 205 one; the
  // texts of 90 and 131 are read whole (within their cap) and cut to 100 bytes.
  ServiceReadStatus ReadOlderBody(uint8_t type, bool session_alive_has_body, ServiceMessage& out);

 private:
  ServiceReadStatus Read(void* data, size_t size);
  ServiceReadStatus ReadAnnounced(uint32_t length, size_t cap, ServiceMessage& out);

  IServiceBodyReader& source_;
};

}  // namespace host
