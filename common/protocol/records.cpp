#include "common/protocol/records.h"

#include "base/byte_order.h"

namespace protocol {

std::array<uint8_t, KeyEventRecord::kSize> KeyEventRecord::Serialize() const {
  std::array<uint8_t, kSize> b{};
  b[0] = kind;
  b[1] = down ? 1 : 0;
  base::WriteLE16(&b[2], code_hint);
  base::WriteBE32(&b[4], keysym);
  return b;
}

std::optional<KeyEventRecord> KeyEventRecord::Parse(ByteView bytes) {
  if (bytes.size() < kSize) return std::nullopt;
  KeyEventRecord r;
  r.kind = bytes[0];
  r.down = bytes[1] != 0;
  r.code_hint = base::ReadLE16(&bytes[2]);
  r.keysym = base::ReadBE32(&bytes[4]);
  return r;
}

std::array<uint8_t, PointerEventRecord::kSize> PointerEventRecord::Serialize() const {
  std::array<uint8_t, kSize> b{};
  b[0] = type;
  b[1] = button_mask;
  base::WriteBE16(&b[2], x);
  base::WriteBE16(&b[4], y);
  return b;
}

std::optional<PointerEventRecord> PointerEventRecord::Parse(ByteView bytes) {
  if (bytes.size() < kSize) return std::nullopt;
  PointerEventRecord r;
  r.type = bytes[0];
  r.button_mask = bytes[1];
  r.x = base::ReadBE16(&bytes[2]);
  r.y = base::ReadBE16(&bytes[4]);
  return r;
}

std::array<uint8_t, ClipboardHeader::kSize> ClipboardHeader::Serialize() const {
  std::array<uint8_t, kSize> b{};
  base::WriteLE32(&b[0], compressed_length);
  base::WriteLE32(&b[4], uncompressed_length);
  base::WriteLE16(&b[8], format);
  b[10] = chunk_count;
  b[11] = reserved;
  return b;
}

std::optional<ClipboardHeader> ClipboardHeader::Parse(ByteView bytes) {
  if (bytes.size() != kSize && bytes.size() != kShortSize) return std::nullopt;
  ClipboardHeader h;
  h.compressed_length = base::ReadLE32(&bytes[0]);
  h.uncompressed_length = base::ReadLE32(&bytes[4]);
  h.format = base::ReadLE16(&bytes[8]);
  h.chunk_count = bytes[10];
  h.reserved = bytes.size() == kSize ? bytes[11] : 0;
  return h;
}

std::array<uint8_t, FileTransferHeader::kSize> FileTransferHeader::Serialize() const {
  std::array<uint8_t, kSize> b{};
  b[0] = type;
  b[1] = content_type;
  base::WriteLE16(&b[2], content_param);
  base::WriteBE32(&b[4], size);
  base::WriteBE32(&b[8], length);
  return b;
}

std::optional<FileTransferHeader> FileTransferHeader::Parse(ByteView bytes) {
  if (bytes.size() < kSize) return std::nullopt;
  FileTransferHeader h;
  h.type = bytes[0];
  h.content_type = bytes[1];
  h.content_param = base::ReadLE16(&bytes[2]);
  h.size = base::ReadBE32(&bytes[4]);
  h.length = base::ReadBE32(&bytes[8]);
  return h;
}

std::array<uint8_t, DataLengthAndTimeStampStruct::kSize> DataLengthAndTimeStampStruct::Serialize() const {
  std::array<uint8_t, kSize> b{};
  base::WriteLE32(&b[0], data_length);
  base::WriteLE64(&b[8], static_cast<uint64_t>(time_stamp));
  return b;
}

std::optional<DataLengthAndTimeStampStruct> DataLengthAndTimeStampStruct::Parse(ByteView bytes) {
  if (bytes.size() < kSize) return std::nullopt;
  DataLengthAndTimeStampStruct s;
  s.data_length = base::ReadLE32(&bytes[0]);
  s.time_stamp = static_cast<int64_t>(base::ReadLE64(&bytes[8]));
  return s;
}

std::array<uint8_t, MediaPacketRecord::kSize> MediaPacketRecord::Serialize() const {
  std::array<uint8_t, kSize> b{};
  base::WriteLE64(&b[0], static_cast<uint64_t>(pts));
  base::WriteLE64(&b[8], static_cast<uint64_t>(dts));
  base::WriteLE32(&b[16], static_cast<uint32_t>(stream_index));
  base::WriteLE64(&b[24], static_cast<uint64_t>(duration));
  base::WriteLE64(&b[32], static_cast<uint64_t>(pos));
  base::WriteLE32(&b[40], static_cast<uint32_t>(flags));
  return b;
}

std::optional<MediaPacketRecord> MediaPacketRecord::Parse(ByteView bytes) {
  if (bytes.size() < kSize) return std::nullopt;
  MediaPacketRecord r;
  r.pts = static_cast<int64_t>(base::ReadLE64(&bytes[0]));
  r.dts = static_cast<int64_t>(base::ReadLE64(&bytes[8]));
  r.stream_index = static_cast<int32_t>(base::ReadLE32(&bytes[16]));
  r.duration = static_cast<int64_t>(base::ReadLE64(&bytes[24]));
  r.pos = static_cast<int64_t>(base::ReadLE64(&bytes[32]));
  r.flags = static_cast<int32_t>(base::ReadLE32(&bytes[40]));
  return r;
}

uint32_t MediaLeadIn::TotalLength(ByteView lead_in) { return base::ReadBE32(&lead_in[4]); }

std::array<uint8_t, MediaLeadIn::kSize> MediaLeadIn::Make(uint32_t total_length) {
  std::array<uint8_t, kSize> b{};
  base::WriteBE32(&b[4], total_length);
  return b;
}

}  // namespace protocol
