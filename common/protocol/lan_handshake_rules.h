#pragma once
// The rules of the exchange that opens a LAN session with the session service on the host computer:
// the version text, the authentication scheme word, the key transform and its block size, the cancel
// message and the result words. Viewer and service both follow these, so they live here once.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/protocol/channel.h"
#include "common/protocol/peer_identity.h"

namespace protocol {

// "RFB %03d.%03d\n", exactly 12 bytes.
inline constexpr size_t kVersionTextSize = 12;
struct ProtocolVersion {
  int32_t major = 0;
  int32_t minor = 0;
  bool operator==(const ProtocolVersion&) const = default;
};
std::string FormatVersionText(ProtocolVersion version);
// Both numbers must be three decimal digits in the fixed layout of the first 12 bytes; bytes after them
// are ignored.
std::optional<ProtocolVersion> ParseVersionText(std::string_view text);

// The major number that names each host platform in the service's version text.
int32_t VersionMajorForHost(HostOs os);
// The minor numbers a current viewer answers with (the service also accepts its own).
inline constexpr int32_t kViewerMinorLowest = 35;
inline constexpr int32_t kViewerMinorHighest = 38;

// The one authentication scheme the viewer and the service share. The service sends it as the scheme
// word; the key transform adds its low byte to every key byte.
inline constexpr uint32_t kAuthScheme = 2;

// The transformed key travels in a zero-padded block of this many bytes (100 for newer hosts, else 16).
size_t KeyBlockSize(const HostIdentity& host);
inline constexpr size_t kKeyBlockLarge = 100;
inline constexpr size_t kKeyBlockSmall = 16;

// Adds the scheme to every byte of the key up to its end; a key longer than the block is cut.
std::string TransformKeyBlock(std::string_view key, uint32_t scheme, size_t block_size);
// The service's side: the key text the block carries (bytes up to the first zero, scheme taken off).
std::string ReverseKeyBlock(ByteView block, uint32_t scheme);

// Sent by the viewer in place of the key block when its user cancels: "EXIT" and 12 zero bytes.
inline constexpr size_t kExitMessageSize = 16;
std::array<uint8_t, kExitMessageSize> ExitMessage();
bool IsExitMessage(ByteView first16);

// The service's answer to a key block (big-endian word). 3 and 4 are followed by a little-endian block
// count in seconds, 5 by the host user's little-endian answer (0 allows).
enum class AuthResult : uint32_t {
  kAccepted = 0,
  kWrongKey = 1,
  kRefused = 2,
  kWindowsCredentialsRefused = 3,
  kAddressBlocked = 4,
  kAskHostUser = 5,
};

}  // namespace protocol
