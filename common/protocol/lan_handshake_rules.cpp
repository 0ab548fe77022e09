#include "common/protocol/lan_handshake_rules.h"

#include <algorithm>
#include <cstdio>

namespace protocol {

namespace {

bool ReadThreeDigits(std::string_view text, size_t at, int32_t& value) {
  value = 0;
  for (size_t i = at; i < at + 3; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string FormatVersionText(ProtocolVersion version) {
  char text[32];
  std::snprintf(text, sizeof text, "RFB %03d.%03d\n", static_cast<int>(version.major % 1000),
                static_cast<int>(version.minor % 1000));
  return std::string(text, kVersionTextSize);
}

std::optional<ProtocolVersion> ParseVersionText(std::string_view text) {
  // Read as the format reads it: what follows the twelve bytes (a longer relay message) is not looked at.
  if (text.size() < kVersionTextSize || text.substr(0, 4) != "RFB " || text[7] != '.' || text[11] != '\n')
    return std::nullopt;
  ProtocolVersion version;
  if (!ReadThreeDigits(text, 4, version.major) || !ReadThreeDigits(text, 8, version.minor)) return std::nullopt;
  return version;
}

int32_t VersionMajorForHost(HostOs os) {
  switch (os) {
    case HostOs::kWindows: return 7;
    case HostOs::kMac: return 8;
    case HostOs::kIos: return 3;
    case HostOs::kAndroid: return 4;
    case HostOs::kLinux: return 6;
  }
  return 7;
}

size_t KeyBlockSize(const HostIdentity& host) {
  switch (host.os) {
    case HostOs::kWindows:
      return host.build > 7648 && IsWindowsAbove60(host) ? kKeyBlockLarge : kKeyBlockSmall;
    case HostOs::kMac: return host.build > 7633 ? kKeyBlockLarge : kKeyBlockSmall;
    case HostOs::kLinux: return host.build >= 440 ? kKeyBlockLarge : kKeyBlockSmall;
    case HostOs::kAndroid: return host.build >= 100 ? kKeyBlockLarge : kKeyBlockSmall;
    case HostOs::kIos: return kKeyBlockSmall;
  }
  return kKeyBlockSmall;
}

std::string TransformKeyBlock(std::string_view key, uint32_t scheme, size_t block_size) {
  std::string block(block_size, '\0');
  const size_t n = std::min(key.size(), block_size);
  for (size_t i = 0; i < n && key[i] != '\0'; ++i)
    block[i] = static_cast<char>(static_cast<uint8_t>(key[i]) + static_cast<uint8_t>(scheme));
  return block;
}

std::string ReverseKeyBlock(ByteView block, uint32_t scheme) {
  std::string key;
  for (uint8_t b : block) {
    if (b == 0) break;
    key.push_back(static_cast<char>(static_cast<uint8_t>(b - static_cast<uint8_t>(scheme))));
  }
  return key;
}

std::array<uint8_t, kExitMessageSize> ExitMessage() {
  std::array<uint8_t, kExitMessageSize> exit{};
  exit[0] = 'E';
  exit[1] = 'X';
  exit[2] = 'I';
  exit[3] = 'T';
  return exit;
}

bool IsExitMessage(ByteView first16) {
  if (first16.size() < kExitMessageSize) return false;
  const auto exit = ExitMessage();
  return std::equal(exit.begin(), exit.end(), first16.begin());
}

}  // namespace protocol
