#pragma once
// The body of message 174 (zavRemoteStylus): which relay host and stylus channel id the host joins,
// and whether it joins (1) or leaves (0). 357 bytes after the type byte.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace protocol {

inline constexpr size_t kRemoteStylusRequestBytes = 357;
inline constexpr size_t kStylusRelayHostField = 100;   // NUL-terminated, at most 99 characters
inline constexpr size_t kStylusChannelIdField = 256;   // NUL-terminated, at most 255 characters
inline constexpr size_t kStylusEnableOffset = 356;

struct RemoteStylusRequest {
  std::string relay_host;
  std::string channel_id;
  uint8_t enable = 0;  // 1 join, 0 leave; other values mean nothing

  // Over-long texts are cut to their fields; the bytes after each terminator are zero.
  std::array<uint8_t, kRemoteStylusRequestBytes> Serialize() const;
  // Each text is read up to its terminator or the end of its field, whichever comes first.
  static RemoteStylusRequest Parse(std::span<const uint8_t, kRemoteStylusRequestBytes> body);
};

}  // namespace protocol
