// Feeds arbitrary bytes to the host's reader of the service link: type after type, each body as its
// layout gives it, until the stream ends or a message cannot be read whole.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/app/service_message_reader.h"
#include "tests/fuzz/memory_body_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool session_alive_has_body = data[0] & 1;
  zvfuzz::MemoryBodyReader source(data + 1, size - 1);
  host::ServiceMessageReader reader(source);
  for (int messages = 0; messages < 64; ++messages) {
    uint8_t type = 0;
    if (reader.ReadType(type) != host::ServiceReadStatus::kOk) break;
    host::ServiceMessage m;
    if (reader.ReadBody(type, session_alive_has_body, m) != host::ServiceReadStatus::kOk) break;
  }
  return 0;
}
