#pragma once
// Reads the host's messages as the viewer receives them: one type byte, then the body the catalogue
// gives that type on that transport, with every announced length checked against its cap before any
// byte of it is read. The listeners dispatch the typed result; a status other than kOk ends the
// connection.
#include <atomic>
#include <optional>

#include "common/protocol/framing.h"
#include "common/protocol/peer_identity.h"
#include "common/protocol/records.h"
#include "common/protocol/video_frame_message.h"

namespace protocol {

// Message 59 header, long (20 bytes) or short (16 bytes, Mac hosts of build 768 or lower).
struct CursorShapeHeader {
  static constexpr size_t kLongSize = 20;
  static constexpr size_t kShortSize = 16;
  static constexpr uint8_t kKindColour = 3;

  uint8_t kind = 0;
  bool mask_only = false;
  uint16_t hotspot_x = 0, hotspot_y = 0, width = 0, height = 0;
  uint32_t mask_length = 0;
  uint32_t colour_length = 0;

  static std::optional<CursorShapeHeader> Parse(ByteView bytes, bool short_form);
};

struct HostMessage {
  uint8_t type = 0;
  Bytes fixed;  // the fixed part of the body as received (header, record, flags)
  Bytes data;   // the variable part: text, payload, audio, mask bits
  Bytes colour_bits;  // message 59 of kind 3
  int32_t chat_code = 0;  // message 11: a negative control code without text
  bool clipboard_chunk = false;  // message 111 carrying one chunk of an announced transfer
  bool clipboard_overrun = false;  // that chunk passed the announced size: read whole, item dropped
  std::optional<VideoFrameMessage> video;  // messages 64 and 66 (older hosts)
  std::optional<ClipboardHeader> clipboard;
  std::optional<MediaPacketRecord> media;  // message 63, older sound frames
  std::optional<DataLengthAndTimeStampStruct> sound;  // newer sound frames
  std::optional<FileTransferHeader> file_transfer;
  std::optional<uint32_t> file_transfer_high;  // the trailer after a file or print header
  std::optional<CursorShapeHeader> cursor;
};

class HostMessageReader {
 public:
  explicit HostMessageReader(const HostIdentity& host) : host_(host) {}
  void SetHost(const HostIdentity& host) { host_ = host; }

  // Main channel: reads the type byte and the body.
  ReadStatus ReadMessage(PieceSource& source, HostMessage& out);
  // Main channel: the body of a message whose type byte the caller has read.
  ReadStatus ReadBody(uint8_t type, PieceSource& source, HostMessage& out);
  // The file-transfer engine switched to an old-protocol host: file headers carry no trailer. Set on
  // the window thread while the listener waits for the message it handed over.
  void SetFileTransferOldProtocol(bool old) { ft_old_protocol_ = old; }
  // Sound channel: the type byte ('A' or 60) and the body.
  ReadStatus ReadSoundMessage(PieceSource& source, HostMessage& out);

 private:
  ReadStatus ReadVideoFrame(PieceSource& source, HostMessage& out);
  ReadStatus ReadClipboard(PieceSource& source, HostMessage& out);
  ReadStatus ReadCursor(PieceSource& source, HostMessage& out);
  ReadStatus ReadFileTransfer(PieceSource& source, HostMessage& out);
  ReadStatus ReadMediaPacket(PieceSource& source, size_t cap, HostMessage& out);

  HostIdentity host_;
  std::atomic<bool> ft_old_protocol_{false};
  // An announced chunked clipboard transfer: chunks still to come and bytes still expected.
  uint32_t clipboard_chunks_left_ = 0;
  uint32_t clipboard_bytes_left_ = 0;
};

}  // namespace protocol
