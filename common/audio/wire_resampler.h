#pragma once
// Converts captured 16-bit sound of any rate and channel count into the wire's 44,100 Hz stereo, for
// the host's system sound and the viewer's microphone alike.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct SwrContext;

namespace zvaudio {

class WireResampler {
 public:
  static constexpr int kConversionFrames = 5000;  // the conversion frame, in stereo 16-bit frames
  static constexpr int kWireRate = 44100;
  static constexpr int kWireChannels = 2;

  // Log lines start with `log_name` at `log_level`, as each program's capturer has them.
  WireResampler(std::string log_name, int log_level) : log_name_(std::move(log_name)), log_level_(log_level) {}
  ~WireResampler();
  WireResampler(const WireResampler&) = delete;
  WireResampler& operator=(const WireResampler&) = delete;

  // 0 once set up for a source of `sample_rate` and `channels`; -1, logged, when it cannot be.
  int Init(int sample_rate, int channels);
  // Source frames to read at once: at most `block_frames`, and never more than converts into the frame.
  int ReadFrames(int block_frames) const;
  // The converted piece, valid until the next call; nothing when it would not fit or does not convert.
  std::optional<std::span<const uint8_t>> Resample(int frames, const uint8_t* data, size_t bytes);

 private:
  std::string log_name_;
  int log_level_;
  int source_rate_ = 0;
  int source_channels_ = 0;
  SwrContext* swr_ = nullptr;
  std::vector<uint8_t> converted_;
};

}  // namespace zvaudio
