#include "host/older/older_video_frame.h"

#include <algorithm>

#include "base/byte_order.h"
#include "base/logger.h"
#include "common/protocol/protocol_limits.h"

namespace host::older {

size_t FormBBlockSize(size_t payload_size) {
  return payload_size - payload_size % 8 + kFormBHeaderSize + 16;
}

bool OlderFormBWriter::Frame(protocol::ByteView payload) {
  const size_t block = FormBBlockSize(payload.size());
  if (payload.size() > protocol::kMaxVideoPayload || block > protocol::kMaxVideoPayload) {
    WriteLog(1, "SENDER THREAD : frame of %zu bytes does not fit the frame buffer, dropped", payload.size());
    block_.clear();
    return false;
  }
  base::WriteLE32(header_, static_cast<uint32_t>(kFormBHeaderSize));
  block_.assign(block, 0);
  base::WriteLE32(&block_[kFormBSizeOffset], static_cast<uint32_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), block_.begin() + kFormBHeaderSize + 8);
  return true;
}

}  // namespace host::older
