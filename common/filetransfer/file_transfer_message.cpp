#include "common/filetransfer/file_transfer_message.h"

#include "base/byte_order.h"

namespace filetransfer {

Framing FramingOfViewerMessage(const FileTransferHeader& h, bool windows_client) {
  Framing f;
  switch (h.content_type) {
    case kFilePacket:
    case kPrintPacket:
      f.body = h.size != kUnchanged && h.length > 0;
      break;
    case kUploadOffer:
      f.trailer = windows_client;
      break;
    default:
      break;
  }
  return f;
}

Bytes Message::Serialize() const {
  Bytes out;
  out.reserve(1 + FileTransferHeader::kSize + body.size() + 4);
  out.push_back(kMessageType);
  const auto h = header.Serialize();
  out.insert(out.end(), h.begin(), h.end());
  out.insert(out.end(), body.begin(), body.end());
  if (trailer) {
    uint8_t t[4];
    base::WriteBE32(t, *trailer);
    out.insert(out.end(), t, t + 4);
  }
  return out;
}

Message MakeMessage(uint8_t content_type, uint16_t param, uint32_t size, ByteView body) {
  Message m;
  m.header.content_type = content_type;
  m.header.content_param = param;
  m.header.size = size;
  m.header.length = static_cast<uint32_t>(body.size());
  m.body.assign(body.begin(), body.end());
  return m;
}

Message MakeTextMessage(uint8_t content_type, uint16_t param, uint32_t size, std::string_view text) {
  const Bytes b = ToBytes(text);
  return MakeMessage(content_type, param, size, b);
}

Message MakeSkipPacket(uint8_t content_type, uint32_t skipped) {
  Message m;
  m.header.content_type = content_type;
  m.header.size = kUnchanged;
  m.header.length = skipped;
  return m;
}

}  // namespace filetransfer
