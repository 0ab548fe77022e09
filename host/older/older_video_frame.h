#pragma once
// The older release's own form of message 64 for web and early viewers: LE32 72, then a block of a
// 72-byte header (payload size at bytes 20 to 23), 8 zero bytes, the payload and 1 to 8 zero bytes.
// Its viewers read the block by that size, so the layout is kept byte for byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/protocol/records.h"

namespace host::older {

inline constexpr size_t kFormBHeaderSize = 72;
inline constexpr size_t kFormBSizeOffset = 20;

// Size of the block that follows the LE32 72 for `payload_size` bytes.
size_t FormBBlockSize(size_t payload_size);

class OlderFormBWriter {
 public:
  // False (logged) when the block would not fit the host's 4,000,000-byte frame buffer: the frame is
  // not sent, and the caller asks for a key frame so the viewer's picture recovers.
  bool Frame(protocol::ByteView payload);
  protocol::ByteView header() const { return {header_, sizeof(header_)}; }
  protocol::ByteView data() const { return block_; }

 private:
  uint8_t header_[4] = {};
  std::vector<uint8_t> block_;
};

}  // namespace host::older
