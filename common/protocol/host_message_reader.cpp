#include "common/protocol/host_message_reader.h"

#include <algorithm>

#include "base/byte_order.h"
#include "base/logger.h"
#include "common/protocol/protocol_limits.h"

namespace protocol {

namespace {

enum class LengthOrder { kBig, kLittle };

// How long a websocket waits for the session ID's length; other pieces wait the channel's own limit.
constexpr int32_t kSessionIdLengthLimitS = 200;

// A 4-byte length, then that many bytes of text (no text for a length of 0).
// `length_limit_s`, when set, is how long a websocket waits for the length piece.
ReadStatus ReadLengthAndText(PieceSource& source, LengthOrder order, size_t cap, HostMessage& out,
                             int32_t length_limit_s = 0) {
  const ReadStatus length = length_limit_s > 0 ? source.ReadFixedWithin(4, length_limit_s, out.fixed)
                                               : source.ReadFixed(4, out.fixed);
  if (length != ReadStatus::kOk) return length;
  const uint32_t n = order == LengthOrder::kBig ? base::ReadBE32(out.fixed.data()) : base::ReadLE32(out.fixed.data());
  if (n > cap) {
    WriteLog(1, "PROTOCOL : message %d announces %u bytes, cap %zu", out.type, n, cap);
    return ReadStatus::kOverCap;
  }
  if (n == 0) return ReadStatus::kOk;
  return source.ReadText(n, out.data);
}

size_t FixedBodySize(HostMsg type) {
  switch (type) {
    case HostMsg::kBlankScreenState: return 4;
    case HostMsg::kOtherMonitor:
    case HostMsg::kCurrentMonitor:
    case HostMsg::kCurrentScreenResolution: return 12;
    case HostMsg::kMonitorNotice:
    case HostMsg::kDecodeProfile:
    case HostMsg::kRedirectMicInput:
    case HostMsg::kLockOnSessionEnd:
    case HostMsg::kElevationAnswer:
    case HostMsg::kUsbMenuState:
    case HostMsg::kMouseConnected:
    case HostMsg::kHostState: return 1;
    case HostMsg::kRemoteInputBlocked:
    case HostMsg::kRecordingStatus: return 2;
    case HostMsg::kStreamParameters: return 32;
    default: return 0;
  }
}

}  // namespace

std::optional<CursorShapeHeader> CursorShapeHeader::Parse(ByteView b, bool short_form) {
  // A Linux host's peer-to-peer header is one byte short: its missing last byte, the low byte of the
  // colour length, reads as 0, and the lengths keep their other bytes.
  const size_t size = short_form ? kShortSize : kLongSize;
  if (b.size() != size && b.size() != size - 1) return std::nullopt;
  uint8_t whole[kLongSize] = {};
  std::copy(b.begin(), b.end(), whole);
  b = ByteView(whole, size);
  CursorShapeHeader h;
  h.kind = b[0];
  h.mask_only = b[1] != 0;
  h.hotspot_x = base::ReadLE16(&b[2]);
  h.hotspot_y = base::ReadLE16(&b[4]);
  h.width = base::ReadLE16(&b[6]);
  h.height = base::ReadLE16(&b[8]);
  if (short_form) {
    h.mask_length = base::ReadBE16(&b[12]);
    h.colour_length = base::ReadBE16(&b[14]);
  } else {
    h.mask_length = base::ReadBE32(&b[12]);
    h.colour_length = base::ReadBE32(&b[16]);
  }
  return h;
}

ReadStatus HostMessageReader::ReadMessage(PieceSource& source, HostMessage& out) {
  Bytes type;
  if (auto s = source.ReadFixed(1, type); s != ReadStatus::kOk) return s;
  return ReadBody(type[0], source, out);
}

ReadStatus HostMessageReader::ReadBody(uint8_t type, PieceSource& source, HostMessage& out) {
  out = HostMessage{};
  out.type = type;
  if (!HostMsgAcceptedOn(type, source.transport())) {
    WriteLog(1, "PROTOCOL : unknown message type %d on transport %d", type, static_cast<int>(source.transport()));
    return ReadStatus::kUnknownType;
  }
  const auto msg = static_cast<HostMsg>(type);
  if (const size_t n = FixedBodySize(msg); n > 0) return source.ReadFixed(n, out.fixed);

  switch (msg) {
    case HostMsg::kFileTransfer:
      return ReadFileTransfer(source, out);
    case HostMsg::kTextChat: {
      if (auto s = source.ReadFixed(8, out.fixed); s != ReadStatus::kOk) return s;
      const auto length = static_cast<int32_t>(base::ReadBE32(&out.fixed[4]));
      if (length < 0) {
        out.chat_code = length;
        return ReadStatus::kOk;
      }
      if (static_cast<size_t>(length) > kMaxChatText) return ReadStatus::kOverCap;
      return length == 0 ? ReadStatus::kOk : source.ReadText(static_cast<size_t>(length), out.data);
    }
    case HostMsg::kDisplayChange:
    case HostMsg::kMonitorText:
    case HostMsg::kAllMonitorsInfo:
      return ReadLengthAndText(source, LengthOrder::kBig, kMaxDisplayText, out);
    case HostMsg::kSessionId:
      // The session ID's length may follow its type byte long after the other pieces would.
      return ReadLengthAndText(source, LengthOrder::kBig, kMaxHostText, out, kSessionIdLengthLimitS);
    case HostMsg::kMonitorMessage:
    case HostMsg::kRdpSessionList:
    case HostMsg::kP2PStatus:
    case HostMsg::kPairInfoMain:
    case HostMsg::kPairInfoUsb:
    case HostMsg::kPairInfoStylus:
      return ReadLengthAndText(source, LengthOrder::kBig, kMaxHostText, out);
    case HostMsg::kDraggedFilePaths:
    case HostMsg::kDragPaths:
      return ReadLengthAndText(source, LengthOrder::kLittle, kMaxHostText, out);
    case HostMsg::kWindowsLockState: {
      // Two flag bytes, then a length and text; the websocket sends each as its own piece.
      Bytes flag, flags;
      for (int i = 0; i < 2; ++i) {
        if (auto s = source.ReadFixed(1, flag); s != ReadStatus::kOk) return s;
        flags.push_back(flag[0]);
      }
      auto s = ReadLengthAndText(source, LengthOrder::kBig, kMaxHostText, out);
      out.fixed.insert(out.fixed.begin(), flags.begin(), flags.end());
      return s;
    }
    case HostMsg::kCursorShape:
      return ReadCursor(source, out);
    case HostMsg::kAudioVideoPacket:
      return ReadMediaPacket(source, kMaxMediaPacket, out);
    case HostMsg::kVideoFrame:
      return ReadVideoFrame(source, out);
    case HostMsg::kOpenFileTransfer:
      // Newer Android hosts send a permission byte; every other host follows 66 with one video frame.
      if (host_.os == HostOs::kAndroid && host_.build >= 119 && host_.os_detail_number >= 29)
        return source.ReadFixed(1, out.fixed);
      return ReadVideoFrame(source, out);
    case HostMsg::kCopyPaste:
      return ReadClipboard(source, out);
    default:
      return ReadStatus::kOk;  // the types without a body
  }
}

ReadStatus HostMessageReader::ReadFileTransfer(PieceSource& source, HostMessage& out) {
  if (auto s = source.ReadFixed(FileTransferHeader::kSize, out.fixed); s != ReadStatus::kOk) return s;
  out.file_transfer = FileTransferHeader::Parse(out.fixed);
  const FileTransferHeader& h = *out.file_transfer;
  // The framing follows the header alone, never the engine's state, so a refused, ignored or
  // unexpected message still leaves the stream in step.
  bool body = true;
  bool trailer = false;
  switch (h.content_type) {
    case 5: case 18:
      body = h.size != 2;  // mode 2: `length` is the count the receiver skips
      break;
    case 2:
      // Command results and the close request: hosts announce a byte for the close request that
      // they never send.
      body = !(h.content_param == 4 || h.content_param == 5 || h.content_param == 7 || h.content_param == 8 ||
               h.content_param == 9 || h.content_param == 12);
      break;
    case 21:
      body = false;
      break;
    case 4:
      trailer = !ft_old_protocol_ && host_.os == HostOs::kWindows;
      break;
    case 15:
      trailer = !ft_old_protocol_;
      break;
    default:
      break;
  }
  if (body && h.length > 0) {
    if (h.length > kMaxFileTransferBody) {
      WriteLog(1, "PROTOCOL : file-transfer body of %u bytes, cap %zu", h.length, kMaxFileTransferBody);
      return ReadStatus::kOverCap;
    }
    if (auto s = source.ReadFixed(h.length, out.data); s != ReadStatus::kOk) return s;
  }
  if (trailer) {
    Bytes t;
    if (auto s = source.ReadFixed(4, t); s != ReadStatus::kOk) return s;
    out.file_transfer_high = base::ReadBE32(t.data());
  }
  return ReadStatus::kOk;
}

ReadStatus HostMessageReader::ReadVideoFrame(PieceSource& source, HostMessage& out) {
  const bool short_form = HostSendsShortVideoHeader(host_);
  Bytes header;
  if (auto s = source.ReadGathered(VideoFrameMessage::HeaderSize(short_form), header); s != ReadStatus::kOk) return s;
  out.video = VideoFrameMessage::ParseHeader(header, short_form);
  if (!out.video) return ReadStatus::kOverCap;
  out.fixed = std::move(header);
  if (out.video->payload_size == 0) return ReadStatus::kOk;
  return source.ReadGathered(static_cast<size_t>(out.video->payload_size), out.data);
}

ReadStatus HostMessageReader::ReadMediaPacket(PieceSource& source, size_t cap, HostMessage& out) {
  if (auto s = source.ReadFixed(MediaLeadIn::kSize, out.fixed); s != ReadStatus::kOk) return s;
  const uint32_t total = MediaLeadIn::TotalLength(out.fixed);
  if (total == 0) return ReadStatus::kOk;
  if (total > cap) {
    WriteLog(1, "PROTOCOL : packet of %u bytes, cap %zu", total, cap);
    return ReadStatus::kOverCap;
  }
  if (total < MediaPacketRecord::kSize) return ReadStatus::kMalformed;
  Bytes packet;
  if (auto s = source.ReadGathered(total, packet); s != ReadStatus::kOk) return s;
  out.media = MediaPacketRecord::Parse(packet);
  out.data.assign(packet.begin() + MediaPacketRecord::kSize, packet.end());
  return ReadStatus::kOk;
}

ReadStatus HostMessageReader::ReadClipboard(PieceSource& source, HostMessage& out) {
  if (clipboard_chunks_left_ > 0) {
    // One chunk of an announced transfer: BE32 length and the bytes.
    out.clipboard_chunk = true;
    if (auto s = source.ReadFixed(4, out.fixed); s != ReadStatus::kOk) return s;
    const auto n = static_cast<int32_t>(base::ReadBE32(out.fixed.data()));
    if (n <= 0) return ReadStatus::kMalformed;
    if (static_cast<uint32_t>(n) > kMaxClipboardData) return ReadStatus::kOverCap;
    if (auto s = source.ReadFixed(static_cast<size_t>(n), out.data); s != ReadStatus::kOk) return s;
    if (static_cast<uint32_t>(n) > clipboard_bytes_left_) {
      // Read whole so the stream stays in step; the item is abandoned.
      out.clipboard_overrun = true;
      clipboard_chunks_left_ = clipboard_bytes_left_ = 0;
      return ReadStatus::kOk;
    }
    clipboard_bytes_left_ -= static_cast<uint32_t>(n);
    --clipboard_chunks_left_;
    return ReadStatus::kOk;
  }
  if (!HostSendsNewClipboardForm(host_))
    return ReadLengthAndText(source, LengthOrder::kLittle, kMaxClipboardData, out);

  // The version byte stays in `fixed` when the header after it cannot be read: a failure says which
  // of the two was lost.
  if (auto s = source.ReadFixed(1, out.fixed); s != ReadStatus::kOk) return s;
  const bool short_header = source.transport() == Transport::kP2P && host_.os == HostOs::kLinux;
  Bytes header;
  if (auto s = source.ReadFixed(short_header ? ClipboardHeader::kShortSize : ClipboardHeader::kSize, header);
      s != ReadStatus::kOk)
    return s;
  out.fixed.insert(out.fixed.end(), header.begin(), header.end());
  out.clipboard = ClipboardHeader::Parse(ByteView(out.fixed).subspan(1));
  const ClipboardHeader& h = *out.clipboard;
  if (h.compressed_length > kMaxClipboardData) return ReadStatus::kOverCap;
  if (h.chunk_count > 0) {
    clipboard_chunks_left_ = h.chunk_count;
    clipboard_bytes_left_ = h.compressed_length;
    return ReadStatus::kOk;
  }
  if (h.compressed_length == 0) return ReadStatus::kOk;
  return source.ReadFixed(h.compressed_length, out.data);
}

ReadStatus HostMessageReader::ReadCursor(PieceSource& source, HostMessage& out) {
  const bool short_form = host_.os == HostOs::kMac && host_.build <= 768;
  size_t size = short_form ? CursorShapeHeader::kShortSize : CursorShapeHeader::kLongSize;
  if (source.transport() == Transport::kP2P && host_.os == HostOs::kLinux) --size;
  // Each transport names itself in the read-failure lines ("TCP" is the websocket).
  const char* via = source.transport() == Transport::kP2P ? "p2p" : source.transport() == Transport::kLan ? "LAN" : "TCP";
  if (auto s = source.ReadFixed(size, out.fixed); s != ReadStatus::kOk) {
    if (source.transport() != Transport::kWebSocket) WriteLog(1, "RemoteCursor : %s : failed at read cursor structur", via);
    return s;
  }
  out.cursor = CursorShapeHeader::Parse(out.fixed, short_form);
  const CursorShapeHeader& h = *out.cursor;
  if (h.mask_length > kMaxCursorBits || (h.kind == CursorShapeHeader::kKindColour && h.colour_length > kMaxCursorBits)) {
    WriteLog(1, "RemoteCursor : cursor lengths %u/%u over cap", h.mask_length, h.colour_length);
    return ReadStatus::kOverCap;
  }
  if (h.kind == CursorShapeHeader::kKindColour && h.colour_length > 0)
    if (auto s = source.ReadFixed(h.colour_length, out.colour_bits); s != ReadStatus::kOk) {
      WriteLog(1, "RemoteCursor : %s : failed at GetHostCursorImage : ColorBits is NULL", via);
      return s;
    }
  if (h.mask_length > 0)
    if (auto s = source.ReadFixed(h.mask_length, out.data); s != ReadStatus::kOk) {
      WriteLog(1, "RemoteCursor : %s : failed at GetHostCursorImage : MaskBits is NULL", via);
      return s;
    }
  return ReadStatus::kOk;
}

ReadStatus HostMessageReader::ReadSoundMessage(PieceSource& source, HostMessage& out) {
  Bytes type;
  if (auto s = source.ReadFixed(1, type); s != ReadStatus::kOk) return s;
  out = HostMessage{};
  out.type = type[0];
  switch (static_cast<HostSoundMsg>(type[0])) {
    case HostSoundMsg::kSessionAlive:
      return ReadStatus::kOk;
    case HostSoundMsg::kSoundFrame:
      break;
    default:
      WriteLog(1, "PROTOCOL : unknown sound message type %d", type[0]);
      return ReadStatus::kUnknownType;
  }
  if (!HostSendsNewSoundForm(host_)) return ReadMediaPacket(source, kMaxSoundFrame, out);
  if (auto s = source.ReadFixed(DataLengthAndTimeStampStruct::kSize, out.fixed); s != ReadStatus::kOk) return s;
  out.sound = DataLengthAndTimeStampStruct::Parse(out.fixed);
  const uint32_t n = out.sound->data_length;
  if (n > kMaxSoundFrame) {
    WriteLog(1, "PROTOCOL : sound frame of %u bytes, cap %zu", n, kMaxSoundFrame);
    return ReadStatus::kOverCap;
  }
  if (n == 0) return ReadStatus::kOk;
  return source.ReadGathered(n, out.data);
}

}  // namespace protocol
