#pragma once
// Message 64, one encoded video frame: a header, then the data block. The host picks the header form
// by its command line; the viewer reads the 16-byte or the 48-byte form by the host's identity.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/protocol/records.h"

namespace protocol {

enum class VideoFrameForm {
  kAudioVideo,  // A: LE32 payload size, 4 zero bytes, LE64 pts (16 bytes)
  kWebViewer,   // B: LE32 88, then an 88-byte header, 8 zero bytes, payload and padding in the data block
  kPacketList,  // C: LE32 packet count, LE32 payload size, LE32 packet sizes[10] (48 bytes)
};

// The host's rule: command-line field 5 ("Is Audio video support") and the viewer type (field 2).
VideoFrameForm ChooseVideoFrameForm(int32_t audio_video_field, int32_t viewer_type);

// The header as the viewer reads it.
struct VideoFrameMessage {
  static constexpr size_t kShortHeaderSize = 16;
  static constexpr size_t kLongHeaderSize = 48;
  static constexpr size_t kMaxListedPackets = 10;
  static constexpr size_t kWebHeaderSize = 88;

  int32_t payload_size = 0;
  int64_t pts = 0;                    // short form only
  int32_t packet_count = 0;           // long form only
  std::array<int32_t, kMaxListedPackets> packet_sizes{};  // long form only

  static size_t HeaderSize(bool short_form) { return short_form ? kShortHeaderSize : kLongHeaderSize; }
  // Parses a header of HeaderSize(short_form) bytes. Fails on a wrong size or a payload size that is
  // negative or above kMaxVideoPayload.
  static std::optional<VideoFrameMessage> ParseHeader(ByteView header, bool short_form);
};

// One encoded frame as the host's pipeline hands it to the sender.
struct EncodedFrame {
  ByteView payload;                   // the encoder packets one after another
  int64_t pts = 0;
  std::span<const int32_t> packet_sizes;  // up to 100 entries
};

// Builds the header and data block of message 64. The buffers are kept between frames, so a running
// sender does not allocate per frame; forms A and C point the data block at the frame itself.
class VideoFrameWriter {
 public:
  // False (with a log line) for a frame that does not fit the host's 4,000,000-byte buffer.
  bool Frame(VideoFrameForm form, const EncodedFrame& frame);
  ByteView header() const { return {header_.data(), header_size_}; }
  ByteView data() const { return data_; }

 private:
  std::array<uint8_t, VideoFrameMessage::kLongHeaderSize> header_{};
  size_t header_size_ = 0;
  std::vector<uint8_t> block_;
  ByteView data_;
};

}  // namespace protocol
