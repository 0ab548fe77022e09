#include "peers/session-service/viewer_message_reader.h"

#include "base/byte_order.h"
#include "base/logger.h"
#include "common/protocol/protocol_limits.h"
#include "common/protocol/records.h"

namespace session_service {

namespace {

using protocol::Bytes;
using protocol::ReadStatus;

// Body sizes of the types whose body is fixed; -1 for the others.
int FixedBodySize(uint8_t type) {
  switch (type) {
    case 20: case 60: case 68: case 80: case 81: case 113: case 114: case 115: case 116: case 123:
    case 125: case 126: case 130: case 131: case 136: case 138: case 139: case 140: case 144: case 150:
    case 168: case 192: case 193: case 202: case 204: case 251:
      return 0;  // 60: a current viewer sends no body to a newer host
    case 14: case 30: case 66: case 97: case 117: case 118: case 121: case 124: case 169: case 173: case 240:
      return 1;
    case 127: case 128: return 2;
    case 9: case 145: return 4;
    case 5: case 10: return 6;
    case 4: return 8;
    case 174: return 357;
    default: return -1;
  }
}

class Body {
 public:
  Body(protocol::PieceSource& source, ViewerMessage& out) : source_(source), out_(out) {}

  ReadStatus Take(size_t n) {
    if (n == 0) return ReadStatus::kOk;
    Bytes piece;
    const auto status = source_.ReadFixed(n, piece);
    if (status == ReadStatus::kOk) out_.wire.insert(out_.wire.end(), piece.begin(), piece.end());
    return status;
  }
  ReadStatus TakeCapped(uint64_t n, size_t cap) {
    if (n > cap) {
      WriteLog(1, "SERVICE : viewer message %d announces %llu bytes, more than %zu", out_.type,
               static_cast<unsigned long long>(n), cap);
      return ReadStatus::kOverCap;
    }
    return Take(static_cast<size_t>(n));
  }
  // The bytes of the message after the type byte, from `at`.
  const uint8_t* At(size_t at) const { return out_.wire.data() + 1 + at; }

 private:
  protocol::PieceSource& source_;
  ViewerMessage& out_;
};

ReadStatus ReadFileTransfer(Body& body) {
  if (auto s = body.Take(protocol::FileTransferHeader::kSize); s != ReadStatus::kOk) return s;
  const auto header = protocol::FileTransferHeader::Parse({body.At(0), protocol::FileTransferHeader::kSize});
  if (!header) return ReadStatus::kMalformed;
  switch (header->content_type) {
    case 4: case 6: case 7: case 15: case 19:
      return ReadStatus::kOk;  // the header is the whole request
    case 5: case 18:  // an unchanged block carries no data: `length` is the count skipped
      if (header->size == 2) return ReadStatus::kOk;
      return body.TakeCapped(header->length, protocol::kMaxFileTransferBody);
    case 8:  // a file offer: the path text and the high half of the size, big-endian
      if (auto s = body.TakeCapped(header->length, protocol::kMaxFileTransferBody); s != ReadStatus::kOk) return s;
      return body.Take(4);
    default:  // a text or data of the announced length
      return body.TakeCapped(header->length, protocol::kMaxFileTransferBody);
  }
}

}  // namespace

protocol::ByteView ViewerMessage::ClipboardData() const {
  if (!clipboard) return {};
  return protocol::ByteView(wire.data() + clipboard->data_at, clipboard->header.compressed_length);
}

ReadStatus ReadViewerMessage(protocol::PieceSource& source, ViewerMessage& out) {
  out = ViewerMessage{};
  Bytes type;
  if (auto s = source.ReadFixed(1, type); s != ReadStatus::kOk) return s;
  out.type = type[0];
  out.wire = type;
  Body body(source, out);

  if (const int fixed = FixedBodySize(out.type); fixed >= 0) return body.Take(static_cast<size_t>(fixed));

  ReadStatus s = ReadStatus::kOk;
  switch (out.type) {
    case 6:  // 6, padding, BE32 length, text
      if ((s = body.Take(8)) != ReadStatus::kOk) return s;
      return body.TakeCapped(base::ReadBE32(body.At(4)), kMaxViewerText);
    case 7:
      return ReadFileTransfer(body);
    case 11: {  // a negative length is a control code without text
      if ((s = body.Take(8)) != ReadStatus::kOk) return s;
      const auto length = static_cast<int32_t>(base::ReadBE32(body.At(4)));
      return length < 0 ? ReadStatus::kOk : body.TakeCapped(static_cast<uint32_t>(length), kMaxViewerText);
    }
    case 35:  // LE32 length, text
      if ((s = body.Take(4)) != ReadStatus::kOk) return s;
      return body.TakeCapped(base::ReadLE32(body.At(0)), kMaxViewerText);
    case 90: case 119: case 137: case 141: case 143: case 148: case 158:  // BE32 length, text
      if ((s = body.Take(4)) != ReadStatus::kOk) return s;
      return body.TakeCapped(base::ReadBE32(body.At(0)), kMaxViewerText);
    case 129:
      if ((s = body.Take(4)) != ReadStatus::kOk) return s;
      return body.TakeCapped(base::ReadBE32(body.At(0)), kMaxWhiteboardText);
    case 112: {  // the version byte, the clipboard header, the compressed bytes
      if ((s = body.Take(1 + protocol::ClipboardHeader::kSize)) != ReadStatus::kOk) return s;
      const auto header = protocol::ClipboardHeader::Parse({body.At(1), protocol::ClipboardHeader::kSize});
      if (!header) return ReadStatus::kMalformed;
      const size_t data_at = out.wire.size();
      if ((s = body.TakeCapped(header->compressed_length, protocol::kMaxClipboardData)) != ReadStatus::kOk) return s;
      out.clipboard = ViewerClipboardItem{*header, data_at};
      return s;
    }
    case 170:  // BE32 length, LE32 bind counter, bus id
      if ((s = body.Take(8)) != ReadStatus::kOk) return s;
      return body.TakeCapped(base::ReadBE32(body.At(0)), kMaxViewerText);
    case 200:  // BE32 length, LE32 200, the resolution text
      if ((s = body.Take(8)) != ReadStatus::kOk) return s;
      return body.TakeCapped(base::ReadBE32(body.At(0)), kMaxResolutionText);
    default:
      WriteLog(1, "SERVICE : unknown message type from viewer %d", out.type);
      return ReadStatus::kUnknownType;
  }
}

}  // namespace session_service
