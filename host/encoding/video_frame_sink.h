#pragma once
// Where the sender puts each encoded frame: the session link (the service socket or the peer-to-peer
// channel) frames it as the video frame message. The sender hands over the values of the header and
// the payload; the byte layout and the choice of header are the protocol library's.
#include <cstddef>
#include <cstdint>

#include "common/protocol/video_frame_message.h"

namespace host {

using protocol::VideoFrameForm;

struct VideoFrame {
  VideoFrameForm form = VideoFrameForm::kPacketList;
  const uint8_t* payload = nullptr;  // the encoder's packets, one after another
  int32_t payload_size = 0;
  int32_t packet_count = 0;
  const int32_t* packet_sizes = nullptr;  // packet_count entries
  int64_t pts = 0;          // on the wire: the picture's time stamp
  int64_t frame_index = 0;  // the encoder's own count, which ties the host's stage times together
};

class IVideoFrameSink {
 public:
  virtual ~IVideoFrameSink() = default;
  // Writes one whole frame message. False when the link is gone (the sender then ends the session's
  // send side).
  virtual bool SendVideoFrame(const VideoFrame& frame) = 0;
  // The link's own error code after a failed send (errno for a socket), for the sender's last line.
  virtual int LastSendError() const { return 0; }
};

}  // namespace host
