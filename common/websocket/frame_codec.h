#pragma once
// Websocket frame headers (RFC 6455 base framing): building the header of an outgoing frame and reading
// the header of an incoming one. Payload lengths are checked against the caller's cap before anything
// is allocated for them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace websocket {

enum Opcode : uint8_t {
  kContinuation = 0,
  kText = 1,
  kBinary = 2,
  kClose = 8,
  kPing = 9,
  kPong = 10,
};

inline constexpr size_t kMaxFrameHeader = 14;

using MaskKey = std::array<uint8_t, 4>;

struct FrameHeader {
  bool fin = false;
  uint8_t opcode = 0;
  bool masked = false;
  uint64_t payload_size = 0;
  size_t header_size = 0;
  MaskKey mask{};
};

enum class HeaderResult {
  kComplete,   // `out` holds the header; the payload may still be arriving
  kNeedMore,   // the header itself is not all there yet
  kTooLarge,   // the announced payload is past the cap: the connection must end
};

HeaderResult ParseFrameHeader(std::span<const uint8_t> data, uint64_t max_payload, FrameHeader& out);

// Writes a FIN frame header into `out` (at least kMaxFrameHeader bytes); `mask` null leaves the frame
// unmasked. Returns the header's length: 2, 4 or 10 bytes, plus 4 with a mask.
size_t WriteFrameHeader(uint8_t opcode, uint64_t payload_size, const MaskKey* mask, uint8_t* out);

// XORs `data` with the key, byte i with key byte ((offset + i) mod 4).
void ApplyMask(uint8_t* data, size_t size, const MaskKey& key, size_t offset = 0);

}  // namespace websocket
