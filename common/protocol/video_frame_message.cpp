#include "common/protocol/video_frame_message.h"

#include <algorithm>

#include "base/byte_order.h"
#include "base/logger.h"
#include "common/protocol/protocol_limits.h"

namespace protocol {

VideoFrameForm ChooseVideoFrameForm(int32_t audio_video_field, int32_t viewer_type) {
  if (audio_video_field == 1) return VideoFrameForm::kAudioVideo;
  if (viewer_type < 6) return VideoFrameForm::kWebViewer;
  return VideoFrameForm::kPacketList;
}

std::optional<VideoFrameMessage> VideoFrameMessage::ParseHeader(ByteView header, bool short_form) {
  if (header.size() != HeaderSize(short_form)) return std::nullopt;
  VideoFrameMessage m;
  if (short_form) {
    m.payload_size = static_cast<int32_t>(base::ReadLE32(&header[0]));
    m.pts = static_cast<int64_t>(base::ReadLE64(&header[8]));
  } else {
    m.packet_count = static_cast<int32_t>(base::ReadLE32(&header[0]));
    m.payload_size = static_cast<int32_t>(base::ReadLE32(&header[4]));
    for (size_t i = 0; i < kMaxListedPackets; ++i)
      m.packet_sizes[i] = static_cast<int32_t>(base::ReadLE32(&header[8 + 4 * i]));
  }
  if (m.payload_size < 0 || static_cast<size_t>(m.payload_size) > kMaxVideoPayload) {
    WriteLog(1, "PROTOCOL : Video frame size %d out of range", m.payload_size);
    return std::nullopt;
  }
  return m;
}

bool VideoFrameWriter::Frame(VideoFrameForm form, const EncodedFrame& frame) {
  const size_t size = frame.payload.size();
  header_.fill(0);
  switch (form) {
    case VideoFrameForm::kAudioVideo:
      if (size > kMaxVideoPayload) break;
      base::WriteLE32(&header_[0], static_cast<uint32_t>(size));
      base::WriteLE64(&header_[8], static_cast<uint64_t>(frame.pts));
      header_size_ = VideoFrameMessage::kShortHeaderSize;
      data_ = frame.payload;
      return true;
    case VideoFrameForm::kWebViewer: {
      const size_t pad = 8 - size % 8;  // a multiple of 8 still gets 8
      const size_t block = VideoFrameMessage::kWebHeaderSize + 8 + size + pad;
      if (block > kMaxVideoPayload) break;
      base::WriteLE32(&header_[0], static_cast<uint32_t>(VideoFrameMessage::kWebHeaderSize));
      header_size_ = 4;
      block_.assign(block, 0);
      base::WriteLE32(&block_[24], static_cast<uint32_t>(size));
      std::copy(frame.payload.begin(), frame.payload.end(), block_.begin() + VideoFrameMessage::kWebHeaderSize + 8);
      data_ = block_;
      return true;
    }
    case VideoFrameForm::kPacketList: {
      if (size > kMaxVideoPayload) break;
      base::WriteLE32(&header_[0], static_cast<uint32_t>(frame.packet_sizes.size()));
      base::WriteLE32(&header_[4], static_cast<uint32_t>(size));
      const size_t listed = std::min(frame.packet_sizes.size(), VideoFrameMessage::kMaxListedPackets);
      for (size_t i = 0; i < listed; ++i)
        base::WriteLE32(&header_[8 + 4 * i], static_cast<uint32_t>(frame.packet_sizes[i]));
      header_size_ = VideoFrameMessage::kLongHeaderSize;
      data_ = frame.payload;
      return true;
    }
  }
  WriteLog(1, "SENDER THREAD : frame of %zu bytes does not fit the frame buffer, dropped", size);
  header_size_ = 0;
  data_ = {};
  return false;
}

}  // namespace protocol
