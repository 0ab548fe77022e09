#pragma once
// Reads the viewer's messages off the LAN data socket whole, so that the relay knows where each one
// ends: the service converts some of them and slips its own messages in only between whole messages.
// Bodies follow the viewer's catalogue for a newer Windows host; every announced length is checked
// against its cap before any of it is read.
#include <cstdint>
#include <optional>

#include "common/protocol/framing.h"
#include "common/protocol/records.h"

namespace session_service {

inline constexpr size_t kMaxViewerText = 1'000'000;     // names, pairing texts, chat, clipboard text
inline constexpr size_t kMaxWhiteboardText = 307'100;   // the viewer's own limit for message 129
inline constexpr size_t kMaxResolutionText = 1'024;     // message 200: "W*H*M*S*VW*VH"

// Message 112 as the reader parsed it: its header, and where in the message its compressed bytes
// (exactly the header's compressed length, within its cap) begin.
struct ViewerClipboardItem {
  protocol::ClipboardHeader header;
  size_t data_at = 0;
};

struct ViewerMessage {
  uint8_t type = 0;
  protocol::Bytes wire;  // the whole message as the viewer wrote it, type byte first
  std::optional<ViewerClipboardItem> clipboard;  // set by the reader for a whole 112

  // The compressed bytes of a 112 the reader took whole; empty otherwise.
  protocol::ByteView ClipboardData() const;
};

// One message: kOk, or the status that ends the connection (kUnknownType for a type whose body the
// service cannot know, kOverCap for a length past its cap).
protocol::ReadStatus ReadViewerMessage(protocol::PieceSource& source, ViewerMessage& out);

}  // namespace session_service
