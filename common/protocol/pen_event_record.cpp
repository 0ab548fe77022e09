#include "common/protocol/pen_event_record.h"

#include <bit>
#include <cstring>

namespace protocol {
namespace {

void PutFloat(uint8_t* at, float v) {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

float GetFloat(const uint8_t* at) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(at[i]) << (8 * i);
  return std::bit_cast<float>(bits);
}

}  // namespace

PenRecordBytes PenEventRecord::Serialize() const {
  PenRecordBytes b{};
  PutFloat(&b[8], x);
  PutFloat(&b[12], y);
  b[16] = static_cast<uint8_t>(pressure);
  b[17] = static_cast<uint8_t>(pressure >> 8);
  b[18] = static_cast<uint8_t>(tilt_x);
  b[19] = static_cast<uint8_t>(tilt_y);
  b[20] = flags;
  b[21] = action;
  return b;
}

std::optional<PenEventRecord> PenEventRecord::Parse(std::span<const uint8_t> b) {
  if (b.size() != kPenRecordBytes) return std::nullopt;
  PenEventRecord r;
  r.x = GetFloat(&b[8]);
  r.y = GetFloat(&b[12]);
  r.pressure = static_cast<uint16_t>(b[16] | (b[17] << 8));
  r.tilt_x = static_cast<int8_t>(b[18]);
  r.tilt_y = static_cast<int8_t>(b[19]);
  r.flags = b[20];
  r.action = b[21];
  return r;
}

}  // namespace protocol
