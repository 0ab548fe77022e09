#pragma once
// One pen sample as it crosses the stylus channel: 22 bytes, little-endian, no type byte. The viewer
// builds it from its local pen; the host replays it as pen input.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace protocol {

inline constexpr size_t kPenRecordBytes = 22;
using PenRecordBytes = std::array<uint8_t, kPenRecordBytes>;

// Pen flags.
inline constexpr uint8_t kPenFlagBarrel = 0x01;
inline constexpr uint8_t kPenFlagEraser = 0x02;
inline constexpr uint8_t kPenFlagInverted = 0x04;

enum class PenAction : uint8_t { kHover = 0, kDown = 1, kMove = 2, kUp = 3 };

struct PenEventRecord {
  float x = 0, y = 0;  // host-screen pixels relative to the viewed monitor
  uint16_t pressure = 0;
  int8_t tilt_x = 0, tilt_y = 0;  // degrees
  uint8_t flags = 0;
  uint8_t action = 0;  // a PenAction; the host ignores other values

  PenRecordBytes Serialize() const;
  // Only a whole record: anything but exactly 22 bytes is refused.
  static std::optional<PenEventRecord> Parse(std::span<const uint8_t> bytes);
  bool operator==(const PenEventRecord&) const = default;
};

}  // namespace protocol
