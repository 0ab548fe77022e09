#pragma once
// A scripted host: messages as the host writes them, piece by piece, played into a fake LAN socket
// (the pieces back to back), a fake websocket (one message per piece) or a fake peer-to-peer channel
// (one message per piece).
#include <string>
#include <vector>

#include "common/protocol/fake_channels.h"
#include "common/protocol/video_frame_message.h"

namespace zvtest {

class HostScript {
 public:
  struct Piece {
    protocol::Bytes bytes;
    bool text = false;
  };
  HostScript& Type(uint8_t type);
  HostScript& Raw(protocol::Bytes bytes);
  HostScript& Text(const std::string& s);
  HostScript& BE32(uint32_t v);
  HostScript& LE32(uint32_t v);
  // Message `type` with a BE32 length and the text (websocket: two pieces, the text as a text message).
  HostScript& LengthAndText(uint8_t type, const std::string& text, bool little_endian = false);
  // Message 64 with one encoded frame in the header form `form`.
  HostScript& VideoFrame(const std::vector<uint8_t>& payload, protocol::VideoFrameForm form, int64_t pts = 0);

  void PlayLan(protocol::FakeByteStream& lan) const;
  void PlayWebSocket(protocol::FakeWebSocket& ws) const;
  void PlayP2P(protocol::FakeP2PChannel& p2p) const;

 private:
  std::vector<Piece> pieces_;
};

}  // namespace zvtest
