#include "platform/gpu/stand_in_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <cstring>

#include "base/logger.h"

namespace gpu {

StandInEncoder::~StandInEncoder() { Close(); }

void StandInEncoder::Close() {
  avcodec_free_context(&ctx_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
}

bool StandInEncoder::Open(const StandInConfig& config) {
  Close();
  config_ = config;
  av_log_set_level(AV_LOG_ERROR);  // the encoder's per-stream statistics are noise in test logs
  const AVCodec* codec = avcodec_find_encoder_by_name(config.codec == 0 ? "libx264" : "libx265");
  if (!codec || config.width <= 0 || config.height <= 0) return false;
  ctx_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!ctx_ || !frame_ || !packet_) {
    Close();
    return false;
  }
  ctx_->width = config.width;
  ctx_->height = config.height;
  ctx_->pix_fmt = AV_PIX_FMT_NV12;
  ctx_->time_base = AVRational{1, config.fps > 0 ? config.fps : 60};
  ctx_->framerate = AVRational{config.fps > 0 ? config.fps : 60, 1};
  ctx_->gop_size = config.gop;
  ctx_->max_b_frames = 0;
  ctx_->bit_rate = static_cast<int64_t>(config.kbps) * 1000;
  ctx_->thread_count = 1;
  av_opt_set(ctx_->priv_data, "preset", "ultrafast", 0);
  av_opt_set(ctx_->priv_data, "tune", "zerolatency", 0);
  if (config.codec == 0) {
    av_opt_set(ctx_->priv_data, "profile", config.profile == 66 ? "baseline" : config.profile == 77 ? "main" : "high", 0);
    av_opt_set(ctx_->priv_data, "forced-idr", "1", 0);
  } else {
    av_opt_set(ctx_->priv_data, "forced-idr", "1", 0);
    av_opt_set(ctx_->priv_data, "x265-params", "log-level=error", 0);
  }
  if (avcodec_open2(ctx_, codec, nullptr) < 0) {
    WriteLog(0, "stand-in encoder: %s refused %dx%d", codec->name, config.width, config.height);
    Close();
    return false;
  }
  frame_->format = AV_PIX_FMT_NV12;
  frame_->width = config.width;
  frame_->height = config.height;
  if (av_frame_get_buffer(frame_, 0) < 0) {
    Close();
    return false;
  }
  pts_ = 0;
  return true;
}

void StandInEncoder::SetBitrate(int kbps) {
  config_.kbps = kbps;
  if (ctx_) ctx_->bit_rate = static_cast<int64_t>(kbps) * 1000;  // libx264 reconfigures on a change
}

bool StandInEncoder::EncodeNv12(const uint8_t* y, const uint8_t* uv, int pitch, bool force_idr,
                                std::vector<uint8_t>& out, bool* key) {
  if (!ctx_ || av_frame_make_writable(frame_) < 0) return false;
  for (int r = 0; r < config_.height; ++r)
    std::memcpy(frame_->data[0] + static_cast<size_t>(r) * frame_->linesize[0], y + static_cast<size_t>(r) * pitch,
                static_cast<size_t>(config_.width));
  for (int r = 0; r < config_.height / 2; ++r)
    std::memcpy(frame_->data[1] + static_cast<size_t>(r) * frame_->linesize[1], uv + static_cast<size_t>(r) * pitch,
                static_cast<size_t>(config_.width));
  frame_->pts = pts_++;
  frame_->pict_type = force_idr ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (avcodec_send_frame(ctx_, frame_) < 0) return false;
  bool any = false;
  for (;;) {
    const int rc = avcodec_receive_packet(ctx_, packet_);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) return false;
    out.insert(out.end(), packet_->data, packet_->data + packet_->size);
    if (key) *key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    any = true;
    av_packet_unref(packet_);
  }
  return any;
}

}  // namespace gpu
