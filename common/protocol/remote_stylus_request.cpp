#include "common/protocol/remote_stylus_request.h"

#include <algorithm>
#include <cstring>

namespace protocol {
namespace {

void PutText(uint8_t* field, size_t width, const std::string& text) {
  const size_t n = std::min(text.size(), width - 1);
  std::memcpy(field, text.data(), n);
}

std::string GetText(const uint8_t* field, size_t width) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, width));
  return std::string(reinterpret_cast<const char*>(field), end ? static_cast<size_t>(end - field) : width);
}

}  // namespace

std::array<uint8_t, kRemoteStylusRequestBytes> RemoteStylusRequest::Serialize() const {
  std::array<uint8_t, kRemoteStylusRequestBytes> b{};
  PutText(&b[0], kStylusRelayHostField, relay_host);
  PutText(&b[kStylusRelayHostField], kStylusChannelIdField, channel_id);
  b[kStylusEnableOffset] = enable;
  return b;
}

RemoteStylusRequest RemoteStylusRequest::Parse(std::span<const uint8_t, kRemoteStylusRequestBytes> b) {
  RemoteStylusRequest r;
  r.relay_host = GetText(&b[0], kStylusRelayHostField);
  r.channel_id = GetText(&b[kStylusRelayHostField], kStylusChannelIdField);
  r.enable = b[kStylusEnableOffset];
  return r;
}

}  // namespace protocol
