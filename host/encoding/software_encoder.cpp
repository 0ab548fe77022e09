#include "host/encoding/software_encoder.h"

#include <sched.h>

#include <algorithm>
#include <utility>

extern "C" {
#include <libavutil/opt.h>
}

#include "base/logger.h"

namespace host {

namespace {

// libx264 on its own takes one slice thread a core. Twice as many, smaller slices keep both cores of a
// small machine busy while a slice waits for the other programs: on two cores a 1080p frame that
// changes everywhere took about two thirds of the time with 4 slices as with 2, at less CPU time.
int SliceThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::clamp(2 * cores, 2, 8);
}

// The converter's parameters, checked as sws_getContext checks them. Its tables and line buffers (about
// 0.6 MiB at 1080p) are made at its first use: the duplication road converts in the capture and never
// uses it.
SwsContext* MakeScaler(int src_width, int src_height, int width, int height) {
  if (src_width <= 0 || src_height <= 0 || width <= 0 || height <= 0 || !sws_isSupportedInput(AV_PIX_FMT_BGRA) ||
      !sws_isSupportedOutput(AV_PIX_FMT_YUV420P))
    return nullptr;
  SwsContext* c = sws_alloc_context();
  if (!c) return nullptr;
  if (av_opt_set_int(c, "srcw", src_width, 0) < 0 || av_opt_set_int(c, "srch", src_height, 0) < 0 ||
      av_opt_set_int(c, "src_format", AV_PIX_FMT_BGRA, 0) < 0 || av_opt_set_int(c, "dstw", width, 0) < 0 ||
      av_opt_set_int(c, "dsth", height, 0) < 0 || av_opt_set_int(c, "dst_format", AV_PIX_FMT_YUV420P, 0) < 0 ||
      av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0) < 0) {
    sws_freeContext(c);
    return nullptr;
  }
  return c;
}

}  // namespace

const CodecSetupTexts kCurrentCodecTexts = {
    "FFMPEG : Codec %s not found",          "FFMPEG : Codec %s found",
    "FFMPEG : Could not allocate video codec context.", "FFMPEG : Allocate video codec context success.",
    "FFMPEG : Could not open codec %d.", true, true, nullptr};
const CodecSetupTexts kCurrentResetCodecTexts = {
    "FFMPEG : Codec %s not found",          "FFMPEG : Codec %s found",
    "FFMPEG : Could not allocate video codec context", "FFMPEG : Allocate video codec context success.",
    "FFMPEG : Could not open codec FFmpeg %s", false, true, nullptr};
const CodecSetupTexts kOlderInitCodecTexts = {
    "Codec %s not found",
    "Codec '============================================================%s'  found",
    "Could not allocate video codec context - Check",
    " allocate ===================================================video codec context - success",
    "Could =================================================not open codec %d - check",
    true,
    false,
    "CODEC has been reset %d * %d - check"};
const CodecSetupTexts kOlderResetCodecTexts = {"Codec %s not found",
                                               nullptr,
                                               "Could not allocate video codec context",
                                               nullptr,
                                               "Could not open codec FFmpeg %s",
                                               false,
                                               false,
                                               "CODEC has been reset %d * %d"};

SoftwareEncoder::OpenResult SoftwareEncoder::Open(int width, int height, int screen_width, int screen_height,
                                                  const char* crf, const CodecSetupTexts& texts) {
  const AVCodec* codec = avcodec_find_encoder_by_name(kCodecName);
  if (!codec) {
    WriteLog(0, texts.not_found, kCodecName);
    return OpenResult::kCodecMissing;
  }
  if (texts.found) WriteLog(0, texts.found, kCodecName);
  context_.reset();
  context_.reset(avcodec_alloc_context3(codec));
  if (!context_) {
    WriteLog(0, "%s", texts.no_context);
    return OpenResult::kContextFailed;
  }
  if (texts.context_ok) WriteLog(0, "%s", texts.context_ok);
  AVCodecContext* c = context_.get();
  c->width = width;
  c->height = height;
  c->time_base = AVRational{1, 60};
  c->framerate = AVRational{60, 1};
  c->bit_rate = kBitRate;
  c->profile = FF_PROFILE_H264_BASELINE;
  c->gop_size = kGopSize;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->thread_count = threads_ > 0 ? threads_ : SliceThreads();
  if (codec->id == AV_CODEC_ID_H264) {
    av_opt_set(c->priv_data, "crf", crf, 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    av_opt_set(c->priv_data, "vprofile", "baseline", 0);
  }
  if (texts.size_lines) {
    WriteLog(0, "FFMPEG : Encoding Width : %d, Height : %d", width, height);
    WriteLog(0, "FFMPEG : Encoding Bitrate : %d, GOP Size : %d", kBitRate, kGopSize);
  }
  int rc = avcodec_open2(c, codec, nullptr);
  if (rc < 0) {
    if (texts.open_failed_code)
      WriteLog(0, texts.open_failed, rc);
    else
      WriteLog(0, texts.open_failed, zvff::ErrorText(rc).c_str());
    context_.reset();
    return OpenResult::kOpenFailed;
  }
  scaler_.reset(MakeScaler(screen_width, screen_height, width, height));
  scaler_ready_ = false;
  screen_width_ = screen_width;
  screen_height_ = screen_height;
  if (texts.size_lines) {
    if (scaler_)
      WriteLog(0, "FFMPEG : Context created successfully.");
    else
      WriteLog(0, "FFMPEG : Failed to create codec context.");
  }
  if (texts.opened) WriteLog(0, texts.opened, width, height);
  if (!packet_) packet_.reset(av_packet_alloc());
  repeat_.Reset();
  coded_version_ = 0;
  same_encodes_ = 0;
  repeats_ = 0;
  changed_pictures_ = 0;
  refine_left_ = kSettleEncodes;
  showing_changed_ = false;
  has_coded_ = false;
  changed_run_ = 0;
  DropShown();
  shown_failed_ = false;
  start_shown_ = false;
  hashed_version_ = 0;
  force_key_ = false;
  return OpenResult::kOk;
}

bool SoftwareEncoder::AllocatePicture(PictureFailure* failure) {
  PictureFailure ignored;
  PictureFailure& why = failure ? *failure : ignored;
  why = PictureFailure::kFrame;
  if (!context_) return false;
  picture_.reset(av_frame_alloc());
  if (!picture_) return false;
  why = PictureFailure::kData;
  picture_->format = context_->pix_fmt;
  picture_->width = context_->width;
  picture_->height = context_->height;
  if (av_frame_get_buffer(picture_.get(), 8) < 0) {
    picture_.reset();
    return false;
  }
  why = PictureFailure::kNone;
  return true;
}

void SoftwareEncoder::Cleanup(bool free_context) {
  picture_.reset();
  if (free_context) context_.reset();
}

bool SoftwareEncoder::Convert(const uint8_t* pixels, int stride, int height) {
  if (!scaler_ || !picture_ || height != screen_height_) return false;
  if (!scaler_ready_) {
    const int rc = sws_init_context(scaler_.get(), nullptr, nullptr);
    if (rc < 0) {
      WriteLog(0, "FFMPEG : the converter could not be set up: %s", zvff::ErrorText(rc).c_str());
      return false;
    }
    scaler_ready_ = true;
  }
  if (av_frame_make_writable(picture_.get()) < 0) return false;
  const uint8_t* src[1] = {pixels};
  const int src_stride[1] = {stride};
  return sws_scale(scaler_.get(), src, src_stride, 0, height, picture_->data, picture_->linesize) > 0;
}

bool SoftwareEncoder::EncodeFrame(bool key_frame, int64_t pts,
                                  const std::function<void(const AVPacket&)>& on_packet) {
  if (!context_ || !picture_) return false;
  return Send(picture_.get(), key_frame, pts, on_packet);
}

bool SoftwareEncoder::EncodeLentPicture(const uint8_t* const planes[3], const int linesizes[3], bool key_frame,
                                        int64_t pts, const std::function<void(const AVPacket&)>& on_packet,
                                        uint64_t version, const PictureChange* change) {
  if (!context_ || !planes || !planes[0] || !planes[1] || !planes[2]) return false;
  if (version != 0 && !key_frame) {
    const int changed = SendChanged(planes, linesizes, pts, on_packet, version, change);
    if (changed != 0) return changed > 0;
  }
  key_frame = key_frame || std::exchange(force_key_, false);
  const bool same = version != 0 && version == coded_version_;
  if (same && !key_frame && same_encodes_ >= kSettleEncodes && SendRepeat(pts, on_packet)) {
    showing_changed_ = false;
    return true;
  }
  // A key frame starts the refinement again.
  same_encodes_ = same && !key_frame ? same_encodes_ + 1 : 0;
  coded_version_ = version;
  if (!lent_) lent_.reset(av_frame_alloc());
  if (!lent_) return false;
  AVFrame* f = lent_.get();
  f->format = context_->pix_fmt;
  f->width = context_->width;
  f->height = context_->height;
  for (int i = 0; i < 3; ++i) {
    // The encoder only reads its input; AVFrame has no const planes.
    f->data[i] = const_cast<uint8_t*>(planes[i]);
    f->linesize[i] = linesizes[i];
  }
  // A frame without a buffer would be copied whole by the send: a buffer that frees nothing makes the
  // send take a reference instead.
  f->buf[0] = av_buffer_create(f->data[0], static_cast<size_t>(linesizes[0]) * context_->height,
                               [](void*, uint8_t*) {}, nullptr, 0);
  if (!f->buf[0]) {
    av_frame_unref(f);
    return false;
  }
  AVBufferRef* mine = f->buf[0];
  const bool sent = Send(f, key_frame, pts, on_packet, version != 0);
  const int holders = av_buffer_get_ref_count(mine);
  av_frame_unref(f);
  if (holders != 1) {
    // The caller writes the next picture into these planes: an encoder that still reads them would
    // encode a torn picture.
    WriteLog(0, "FFMPEG : the encoder kept the lent picture (%d references)", holders);
    return false;
  }
  showing_changed_ = false;
  changed_run_ = 0;
  if (key_frame)
    refine_left_ = kSettleEncodes;
  else if (refine_left_ > 0)
    --refine_left_;
  // Changed pictures are coded against this one only once x264 owes no more encodes; while a
  // moving screen keeps it busy, no digests are taken.
  if (sent && version != 0 && refine_left_ == 0)
    KeepCoded(planes, linesizes, version, change);
  else
    has_coded_ = false;
  return sent;
}

int SoftwareEncoder::SendChanged(const uint8_t* const planes[3], const int linesizes[3], int64_t pts,
                                 const std::function<void(const AVPacket&)>& on_packet, uint64_t version,
                                 const PictureChange* change) {
  if (showing_changed_ && version == changed_version_) {
    if (changed_sends_ >= kChangedSettle) {
      refine_left_ = kSettleEncodes + 1;
      return 0;
    }
    // The same content again: the viewer shows the same picture again.
    if (!Emit(changed_bytes_, pts, on_packet)) return -1;
    ++changed_sends_;
    ++changed_pictures_;
    return 1;
  }
  // Content x264 coded last is its own repeat's to send.
  if (refine_left_ > 0 || !has_coded_ || version == coded_version_) return 0;
  if (changed_run_ >= kChangedRun) {
    refine_left_ = 1;
    return 0;
  }
  const zvvideo::YuvView now = View(planes, linesizes);
  HashNow(planes, linesizes, version, change);
  const int limit = static_cast<int>(now_hashes_.size()) / kChangedShare;
  if (!zvvideo::FindChangedMacroblocks(now_hashes_, coded_hashes_, limit, &changed_blocks_)) {
    refine_left_ = kSettleEncodes + 1;  // the encoder codes this change, and refines it
    return 0;
  }
  if (changed_blocks_.empty()) {
    // Back to what the encoder coded last: its picture as it is.
    if (!SendRepeat(pts, on_packet)) return 0;
    showing_changed_ = false;
    return 1;
  }
  busy_encodes_ = 0;
  if (!shown_ok_) {
    force_key_ = start_shown_ = !shown_failed_;
    return 0;
  }
  const zvvideo::YuvView shown = View(shown_->data, shown_->linesize);
  switch (zvvideo::BuildChangedPicture(repeat_, changed_blocks_, now, shown, kChangedQp, &changed_bytes_,
                                       kMaxChangedBytes)) {
    case zvvideo::ChangedPictureResult::kBuilt:
      break;
    case zvvideo::ChangedPictureResult::kTooLarge:
      refine_left_ = kRefineSmallChange + 1;
      return 0;
    case zvvideo::ChangedPictureResult::kRefused:
      return 0;
  }
  if (!Emit(changed_bytes_, pts, on_packet)) return -1;
  showing_changed_ = true;
  changed_sends_ = 1;
  ++changed_run_;
  changed_version_ = version;
  ++changed_pictures_;
  return 1;
}

bool SoftwareEncoder::SendRepeat(int64_t pts, const std::function<void(const AVPacket&)>& on_packet) {
  if (!repeat_.Build(&repeat_bytes_) || !Emit(repeat_bytes_, pts, on_packet)) return false;
  ++repeats_;
  return true;
}

bool SoftwareEncoder::Emit(const std::vector<uint8_t>& bytes, int64_t pts,
                           const std::function<void(const AVPacket&)>& on_packet) {
  AVPacket* pkt = packet_.get();
  if (!pkt || av_new_packet(pkt, static_cast<int>(bytes.size())) < 0) return false;
  std::copy(bytes.begin(), bytes.end(), pkt->data);
  pkt->pts = pkt->dts = pts;
  on_packet(*pkt);
  av_packet_unref(pkt);
  return true;
}

void SoftwareEncoder::FollowShown(const AVPacket& packet) {
  const bool key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
  // It starts only where a small change asked for it, and only at a key frame.
  if (shown_failed_ || (!shown_decoder_ && !(key && start_shown_))) return;
  if (!key && ++busy_encodes_ > kBusyEncodes) {
    DropShown();
    return;
  }
  if (key) busy_encodes_ = 0;
  if (!shown_decoder_) {
    start_shown_ = false;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    shown_decoder_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    shown_.reset(av_frame_alloc());
    decoded_.reset(av_frame_alloc());
    if (shown_decoder_) {
      shown_decoder_->thread_count = 1;
      shown_decoder_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    }
    if (!shown_decoder_ || !shown_ || !decoded_ || avcodec_open2(shown_decoder_.get(), codec, nullptr) < 0) {
      WriteLog(0, "FFMPEG : no H.264 decoder to follow the encoder with; it codes every change");
      DropShown();
      shown_failed_ = true;
      return;
    }
  }
  shown_ok_ = false;
  int rc = avcodec_send_packet(shown_decoder_.get(), &packet);
  // A receive that finds nothing empties the frame it is given: each picture lands in one of its own.
  while (rc >= 0) {
    rc = avcodec_receive_frame(shown_decoder_.get(), decoded_.get());
    if (rc < 0) break;
    av_frame_unref(shown_.get());
    av_frame_move_ref(shown_.get(), decoded_.get());
    shown_ok_ = true;
  }
  if (rc != AVERROR(EAGAIN) || !shown_ok_ || shown_->format != AV_PIX_FMT_YUV420P ||
      shown_->width != context_->width || shown_->height != context_->height) {
    WriteLog(0, "FFMPEG : the encoder's picture did not decode (%s); it codes every change%s", zvff::ErrorText(rc).c_str(),
             key ? "" : " until its next key frame");
    DropShown();
    shown_failed_ = key;  // a key frame that does not decode would be asked for again and again
  }
}

void SoftwareEncoder::DropShown() {
  shown_decoder_.reset();
  shown_.reset();
  decoded_.reset();
  shown_ok_ = false;
  busy_encodes_ = 0;
}

zvvideo::YuvView SoftwareEncoder::View(const uint8_t* const planes[3], const int linesizes[3]) const {
  zvvideo::YuvView v;
  for (int i = 0; i < 3; ++i) {
    v.planes[i] = planes[i];
    v.linesizes[i] = linesizes[i];
  }
  v.width = context_->width;
  v.height = context_->height;
  return v;
}

void SoftwareEncoder::HashNow(const uint8_t* const planes[3], const int linesizes[3], uint64_t version,
                              const PictureChange* change) {
  if (version != 0 && version == hashed_version_) return;
  if (change && change->since != 0 && change->since == hashed_version_ && !change->rects.empty())
    zvvideo::RehashMacroblocks(View(planes, linesizes), change->rects, &now_hashes_);
  else
    zvvideo::HashMacroblocks(View(planes, linesizes), &now_hashes_);
  hashed_version_ = version;
}

void SoftwareEncoder::KeepCoded(const uint8_t* const planes[3], const int linesizes[3], uint64_t version,
                                const PictureChange* change) {
  HashNow(planes, linesizes, version, change);
  coded_hashes_ = now_hashes_;
  has_coded_ = true;
}

bool SoftwareEncoder::Send(AVFrame* frame, bool key_frame, int64_t pts,
                           const std::function<void(const AVPacket&)>& on_packet, bool follow) {
  if (!packet_) {
    packet_.reset(av_packet_alloc());
    if (!packet_) {
      WriteLog(0, "Could not allocate temporary AVPacket");
      return false;
    }
  }
  if (key_frame) {
    frame->pict_type = AV_PICTURE_TYPE_I;
    frame->key_frame = 1;
    WriteLog(0, "FFMPEG : key frame set");
  } else {
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    frame->key_frame = 0;
  }
  frame->pts = pts;
  int rc = avcodec_send_frame(context_.get(), frame);
  if (rc < 0) {
    WriteLog(0, "1error sending a frame for encoding %d %s", rc, zvff::ErrorText(rc).c_str());
    return false;
  }
  for (;;) {
    rc = avcodec_receive_packet(context_.get(), packet_.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) {
      WriteLog(0, "2error receiving frame for encoding %d %s", rc, zvff::ErrorText(rc).c_str());
      return false;
    }
    if (packet_->size > 0) {
      repeat_.Observe(packet_->data, static_cast<size_t>(packet_->size));
      on_packet(*packet_);
      if (follow) FollowShown(*packet_);  // after the send: the picture does not wait for it
    }
    av_packet_unref(packet_.get());
  }
}

bool SoftwareEncoder::SetCrf(const char* crf) {
  if (!context_) return false;
  same_encodes_ = 0;  // another quality refines the picture again
  refine_left_ = kSettleEncodes;
  return av_opt_set(context_->priv_data, "crf", crf, 0) >= 0;
}

}  // namespace host
