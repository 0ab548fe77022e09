#include "tests/unit/viewer/session/host_script.h"

#include "base/byte_order.h"

namespace zvtest {

HostScript& HostScript::Type(uint8_t type) { return Raw({type}); }

HostScript& HostScript::Raw(protocol::Bytes bytes) {
  pieces_.push_back({std::move(bytes), false});
  return *this;
}

HostScript& HostScript::Text(const std::string& s) {
  pieces_.push_back({protocol::Bytes(s.begin(), s.end()), true});
  return *this;
}

HostScript& HostScript::BE32(uint32_t v) {
  protocol::Bytes b(4);
  base::WriteBE32(b.data(), v);
  return Raw(std::move(b));
}

HostScript& HostScript::LE32(uint32_t v) {
  protocol::Bytes b(4);
  base::WriteLE32(b.data(), v);
  return Raw(std::move(b));
}

HostScript& HostScript::LengthAndText(uint8_t type, const std::string& text, bool little_endian) {
  Type(type);
  little_endian ? LE32(static_cast<uint32_t>(text.size())) : BE32(static_cast<uint32_t>(text.size()));
  return text.empty() ? *this : Text(text);
}

HostScript& HostScript::VideoFrame(const std::vector<uint8_t>& payload, protocol::VideoFrameForm form, int64_t pts) {
  protocol::VideoFrameWriter writer;
  const int32_t sizes[1] = {static_cast<int32_t>(payload.size())};
  writer.Frame(form, protocol::EncodedFrame{payload, pts, sizes});
  Type(64);
  Raw(protocol::Bytes(writer.header().begin(), writer.header().end()));
  if (!writer.data().empty()) Raw(protocol::Bytes(writer.data().begin(), writer.data().end()));
  return *this;
}

void HostScript::PlayLan(protocol::FakeByteStream& lan) const {
  for (const auto& p : pieces_) lan.AddInput(p.bytes);
}

void HostScript::PlayWebSocket(protocol::FakeWebSocket& ws) const {
  for (const auto& p : pieces_) p.text ? ws.AddText(p.bytes) : ws.AddBinary(p.bytes);
}

void HostScript::PlayP2P(protocol::FakeP2PChannel& p2p) const {
  for (const auto& p : pieces_) p2p.AddMessage(p.bytes);
}

}  // namespace zvtest
