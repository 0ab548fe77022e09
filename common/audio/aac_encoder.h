#pragma once
// FFmpeg's "aac" encoder fed with 16-bit interleaved blocks: the host's system sound and the viewer's
// microphone both send raw AAC packets (no ADTS) made this way.
#include <cstdint>
#include <vector>

#include "common/ffmpeg/ffmpeg_handles.h"

struct SwrContext;

namespace zvaudio {

struct AacPacket {
  std::vector<uint8_t> data;
  int64_t pts = 0;
};

class AacEncoder {
 public:
  enum class Status {
    kOk,
    kCodecNotFound,
    kNoContext,
    kOpenFailed,
    kFrameAllocFailed,
    kFrameBufferFailed,
    kResamplerAllocFailed,
    kResamplerInitFailed,
    // Encode only:
    kNoPacket,
    kNotWritable,
    kConvertFailed,
    kSendFailed,
    kEncodeFailed,
  };

  AacEncoder() = default;
  ~AacEncoder();
  AacEncoder(const AacEncoder&) = delete;
  AacEncoder& operator=(const AacEncoder&) = delete;

  // Input: 16-bit interleaved at `sample_rate` with `channels` (1 or 2); output stereo layout.
  Status Open(int sample_rate, int channels, int64_t bit_rate);
  bool is_open() const { return context_ != nullptr; }
  // Sample frames per block (1024 for AAC).
  int frame_size() const { return block_frames_; }
  int sample_rate() const { return sample_rate_; }
  int channels() const { return channels_; }
  // The code of the last FFmpeg call that failed, for log lines.
  int last_error() const { return last_error_; }

  // Encodes one block of frame_size() sample frames stamped `pts`; appends every packet the encoder
  // returns (none at first: its look-ahead holds the first blocks back).
  Status Encode(const uint8_t* s16, int64_t pts, std::vector<AacPacket>& out);

 private:
  zvff::CodecContextPtr context_;
  zvff::FramePtr planar_;
  SwrContext* swr_ = nullptr;
  int block_frames_ = 0;
  int sample_rate_ = 0;
  int channels_ = 0;
  int last_error_ = 0;
};

// An audio frame of `samples` sample frames with its buffers (none for 0 samples); logs what failed
// and returns the frame as far as it got: null when it could not be had, without buffers when they
// could not.
zvff::FramePtr AllocAudioFrame(AVSampleFormat format, const AVChannelLayout& layout, int sample_rate, int samples);

}  // namespace zvaudio
