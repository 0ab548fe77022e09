#include "common/audio/wire_resampler.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include "base/logger.h"

namespace zvaudio {

WireResampler::~WireResampler() { swr_free(&swr_); }

int WireResampler::Init(int sample_rate, int channels) {
  swr_free(&swr_);
  source_rate_ = sample_rate;
  source_channels_ = channels;
  AVChannelLayout in{}, out{};
  av_channel_layout_default(&in, channels);
  av_channel_layout_default(&out, kWireChannels);
  const int r = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, kWireRate, &in, AV_SAMPLE_FMT_S16, sample_rate, 0,
                                    nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (r < 0 || !swr_) {
    base::WriteLog(log_level_, "%s: Could not allocate resampler context", log_name_.c_str());
    return -1;
  }
  if (swr_init(swr_) < 0) {
    base::WriteLog(log_level_, "%s: Failed to initialize the resampling context", log_name_.c_str());
    swr_free(&swr_);
    return -1;
  }
  converted_.assign(static_cast<size_t>(kConversionFrames) * kWireChannels * 2, 0);
  return 0;
}

int WireResampler::ReadFrames(int block_frames) const {
  if (source_rate_ <= 0) return block_frames;
  // Leave room for what the converter holds back: a read converts to well under the frame.
  const int64_t fit = static_cast<int64_t>(kConversionFrames - 256) * source_rate_ / kWireRate;
  return static_cast<int>(std::clamp<int64_t>(fit, 1, block_frames));
}

std::optional<std::span<const uint8_t>> WireResampler::Resample(int frames, const uint8_t* data, size_t bytes) {
  if (!swr_ || frames < 0) return std::nullopt;
  const int64_t out_count =
      av_rescale_rnd(swr_get_delay(swr_, source_rate_) + frames, kWireRate, source_rate_, AV_ROUND_UP);
  // Never past the conversion frame: a piece that would not fit is refused, not cut.
  if (out_count > kConversionFrames || bytes < static_cast<size_t>(frames) * source_channels_ * 2) {
    std::printf("Error while AudioReSampling..\n");
    return std::nullopt;
  }
  uint8_t* out[1] = {converted_.data()};
  const uint8_t* in[1] = {data};
  const int n = swr_convert(swr_, out, kConversionFrames, in, frames);
  if (n < 0) {
    std::printf("Error while AudioReSampling..\n");
    return std::nullopt;
  }
  return std::span<const uint8_t>(converted_.data(), static_cast<size_t>(n) * kWireChannels * 2);
}

}  // namespace zvaudio
