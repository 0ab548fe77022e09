#include "common/websocket/frame_codec.h"

#include "base/byte_order.h"

namespace websocket {

HeaderResult ParseFrameHeader(std::span<const uint8_t> data, uint64_t max_payload, FrameHeader& out) {
  if (data.size() < 2) return HeaderResult::kNeedMore;
  FrameHeader h;
  h.fin = (data[0] & 0x80) != 0;
  h.opcode = data[0] & 0x0f;
  h.masked = (data[1] & 0x80) != 0;
  const uint8_t code = data[1] & 0x7f;
  h.header_size = 2 + (code == 126 ? 2 : code == 127 ? 8 : 0) + (h.masked ? 4 : 0);
  if (data.size() < h.header_size) return HeaderResult::kNeedMore;
  size_t pos = 2;
  if (code == 126) {
    h.payload_size = base::ReadBE16(&data[pos]);
    pos += 2;
  } else if (code == 127) {
    h.payload_size = base::ReadBE64(&data[pos]);
    pos += 8;
  } else {
    h.payload_size = code;
  }
  if (h.masked) {
    for (size_t i = 0; i < 4; ++i) h.mask[i] = data[pos + i];
  }
  if (h.payload_size > max_payload) return HeaderResult::kTooLarge;
  out = h;
  return HeaderResult::kComplete;
}

size_t WriteFrameHeader(uint8_t opcode, uint64_t payload_size, const MaskKey* mask, uint8_t* out) {
  out[0] = static_cast<uint8_t>(0x80 | (opcode & 0x0f));
  const uint8_t mask_bit = mask ? 0x80 : 0;
  size_t n = 2;
  if (payload_size < 126) {
    out[1] = static_cast<uint8_t>(mask_bit | payload_size);
  } else if (payload_size <= 0xffff) {
    out[1] = mask_bit | 126;
    base::WriteBE16(out + 2, static_cast<uint16_t>(payload_size));
    n = 4;
  } else {
    out[1] = mask_bit | 127;
    base::WriteBE64(out + 2, payload_size);
    n = 10;
  }
  if (mask) {
    for (size_t i = 0; i < 4; ++i) out[n + i] = (*mask)[i];
    n += 4;
  }
  return n;
}

void ApplyMask(uint8_t* data, size_t size, const MaskKey& key, size_t offset) {
  for (size_t i = 0; i < size; ++i) data[i] ^= key[(offset + i) & 3];
}

}  // namespace websocket
