#include "common/audio/aac_encoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "base/logger.h"

namespace zvaudio {

zvff::FramePtr AllocAudioFrame(AVSampleFormat format, const AVChannelLayout& layout, int sample_rate, int samples) {
  zvff::FramePtr frame(av_frame_alloc());
  if (!frame) {
    base::WriteLog(1, "Error allocating an audio frame");
    return frame;
  }
  frame->format = format;
  av_channel_layout_copy(&frame->ch_layout, &layout);
  frame->sample_rate = sample_rate;
  frame->nb_samples = samples;
  if (samples > 0 && av_frame_get_buffer(frame.get(), 0) < 0) base::WriteLog(1, "Error getting buffer for an audio frame");
  return frame;
}

AacEncoder::~AacEncoder() { swr_free(&swr_); }

AacEncoder::Status AacEncoder::Open(int sample_rate, int channels, int64_t bit_rate) {
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) return Status::kCodecNotFound;
  context_.reset(avcodec_alloc_context3(codec));
  if (!context_) return Status::kNoContext;
  AVCodecContext* c = context_.get();
  c->sample_rate = sample_rate;
  c->bit_rate = bit_rate;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&c->ch_layout, channels);
  c->bits_per_raw_sample = 16;
  c->block_align = channels * 2;
  c->time_base = AVRational{1, sample_rate};
  if (int r = avcodec_open2(c, codec, nullptr); r < 0) {
    last_error_ = r;
    context_.reset();
    return Status::kOpenFailed;
  }
  block_frames_ = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? 100000 : c->frame_size;
  sample_rate_ = sample_rate;
  channels_ = channels;

  planar_ = AllocAudioFrame(AV_SAMPLE_FMT_FLTP, c->ch_layout, sample_rate, block_frames_);
  // A frame without its buffers would be written through: the encoder does not count as open.
  if (!planar_) return context_.reset(), Status::kFrameAllocFailed;
  if (!planar_->data[0]) return context_.reset(), Status::kFrameBufferFailed;
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, channels);
  const int r = swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_FLTP, sample_rate, &layout, AV_SAMPLE_FMT_S16,
                                    sample_rate, 0, nullptr);
  av_channel_layout_uninit(&layout);
  if (r < 0 || !swr_) {
    context_.reset();
    return Status::kResamplerAllocFailed;
  }
  if (int e = swr_init(swr_); e < 0) {
    last_error_ = e;
    context_.reset();
    return Status::kResamplerInitFailed;
  }
  return Status::kOk;
}

AacEncoder::Status AacEncoder::Encode(const uint8_t* s16, int64_t pts, std::vector<AacPacket>& out) {
  if (!context_) return Status::kNoContext;
  zvff::PacketPtr packet(av_packet_alloc());
  if (!packet) return Status::kNoPacket;
  if (int r = av_frame_make_writable(planar_.get()); r < 0) {
    last_error_ = r;
    return Status::kNotWritable;
  }
  const uint8_t* in[1] = {s16};
  const int converted = swr_convert(swr_, planar_->data, block_frames_, in, block_frames_);
  if (converted < 0) {
    last_error_ = converted;
    return Status::kConvertFailed;
  }
  planar_->nb_samples = block_frames_;
  planar_->pts = pts;
  if (int r = avcodec_send_frame(context_.get(), planar_.get()); r < 0) {
    last_error_ = r;
    return Status::kSendFailed;
  }
  for (;;) {
    const int r = avcodec_receive_packet(context_.get(), packet.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return Status::kOk;
    if (r < 0) {
      last_error_ = r;
      return Status::kEncodeFailed;
    }
    out.push_back(AacPacket{std::vector<uint8_t>(packet->data, packet->data + packet->size), packet->pts});
    av_packet_unref(packet.get());
  }
}

}  // namespace zvaudio
