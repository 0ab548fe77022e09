// Feeds arbitrary bytes to the reader of the viewer's opening record on the LAN route (the initial
// information the service reads before the version exchange).
#include <cstddef>
#include <cstdint>

#include "common/protocol/initial_information.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  protocol::InitialInformation::Parse(protocol::ByteView(data, size));
  return 0;
}
