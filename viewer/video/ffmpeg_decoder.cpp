#include "viewer/video/ffmpeg_decoder.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "base/logger.h"

namespace viewer {

namespace {

// Gives `frame` BGRA buffers of one band of rows of `width` pixels; false when they cannot be had.
bool AllocBgraBand(AVFrame* frame, int width) {
  av_frame_unref(frame);
  frame->format = AV_PIX_FMT_BGRA;
  frame->width = width;
  frame->height = kBgraBandRows;
  return av_frame_get_buffer(frame, kBgraRowAlign) >= 0;
}

SwsContext* BandScaler(int width, int rows, AVPixelFormat format) {
  return sws_getContext(width, rows, format, width, rows, AV_PIX_FMT_BGRA, kBgraScaleFlags, nullptr, nullptr, nullptr);
}

// As many as the cores this process may run on, at most four: a picture has few slices.
int DecodeThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::clamp(CPU_COUNT(&set), 1, 4);
}

uint64_t NextPictureSerial() {
  static std::atomic<uint64_t> next{0};
  return ++next;
}

}  // namespace

bool FFmpegDecoder::CanHoldSize(int width, int height) {
  if (width == 0 && height == 0) return true;
  return av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) >= 0;
}

DecoderInitResult FFmpegDecoder::Init(int width, int height, bool hevc) {
  Close();
  const AVCodec* codec = avcodec_find_decoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  if (!codec) {
    WriteLog(1, "FFMPEG : Failed to find decoder");
    return DecoderInitResult::kNoDecoder;
  }
  context_.reset(avcodec_alloc_context3(codec));
  if (!context_) {
    WriteLog(1, "FFMPEG : Alloc codec failed");
    return DecoderInitResult::kCannotOpen;
  }
  context_->width = width;
  context_->height = height;
  // The host's encoder cuts each picture into slices, one per encoder thread; slice threads decode
  // them side by side without holding a picture back (frame threads would add a picture of delay).
  context_->thread_type = FF_THREAD_SLICE;
  context_->thread_count = DecodeThreads();
  if (avcodec_open2(context_.get(), codec, nullptr) < 0) {
    WriteLog(1, "FFMPEG : Could not open codec");
    context_.reset();
    return DecoderInitResult::kCannotOpen;
  }
  width_ = width;
  height_ = height;

  // Pictures of this size are converted a band of rows at a time.
  scaler_.reset(BandScaler(width, kBgraBandRows, AV_PIX_FMT_YUV420P));
  tail_scaler_.reset();
  tail_rows_ = 0;
  scaler_src_format_ = AV_PIX_FMT_YUV420P;
  scaler_src_w_ = width;
  scaler_src_h_ = height;
  if (scaler_)
    WriteLog(1,
             "FFMPEG : CREATE_CONTEXT : SUCCESS : SrcW : %d, SrcH : %d, SrcFormate : YUV420P, DesW : %d, DesH : %d, "
             "DesFormate : RGB32",
             width, height, width, height);
  else
    WriteLog(1, "FFMPEG : CREATE_CONTEXT : FAILED");

  packet_.reset(av_packet_alloc());
  copy_.reset(av_frame_alloc());
  decoded_.reset(av_frame_alloc());
  if (!decoded_ || !copy_ || !packet_) {
    WriteLog(1, "FFMPEG : src frame alloc failed");
    return DecoderInitResult::kFrameAllocFailed;
  }
  decoded_->format = AV_PIX_FMT_YUV420P;
  decoded_->width = width;
  decoded_->height = height;
  if (av_frame_get_buffer(decoded_.get(), 32) < 0) {
    WriteLog(1, "FFMPEG : Failed to allocate buffer for YUV source AVFrame");
    return DecoderInitResult::kFrameAllocFailed;
  }
  WriteLog(1, "FFMPEG : Successfully allocated buffer to YUV source AVFrame");

  bgra_.reset(av_frame_alloc());
  if (!bgra_) {
    WriteLog(1, "FFMPEG : dst frame alloc failed");
    return DecoderInitResult::kFrameAllocFailed;
  }
  // The band is only a staging area: ScaleCopyRowsToBgra allocates it again at first use, so the
  // decoder stays usable.
  if (!AllocBgraBand(bgra_.get(), width))
    WriteLog(1, "FFMPEG : Failed to allocate buffer for RGB source AVFrame");
  else
    WriteLog(1, "FFMPEG : Successfully allocated buffer to RGB source AVFrame");
  WriteLog(1, "FFMPEG : Initialized Codec Successfully.");
  return DecoderInitResult::kOk;
}

void FFmpegDecoder::Close() {
  context_.reset();
  packet_.reset();
  copy_.reset();
  previous_.reset();
  serial_ = previous_serial_ = 0;
  decoded_.reset();
  bgra_.reset();
  scaler_.reset();
  tail_scaler_.reset();
  tail_rows_ = 0;
  width_ = height_ = 0;
}

SendResult FFmpegDecoder::SendPacket(std::span<const uint8_t> data, int* error) {
  if (!context_) return SendResult::kOtherError;
  av_packet_unref(packet_.get());
  // The decoder may keep a reference to the packet; give it its own padded copy.
  if (av_new_packet(packet_.get(), static_cast<int>(data.size())) < 0) return SendResult::kOtherError;
  std::copy(data.begin(), data.end(), packet_->data);
  const int r = avcodec_send_packet(context_.get(), packet_.get());
  if (error) *error = r;
  if (r >= 0) return SendResult::kSent;
  if (r == AVERROR_INVALIDDATA) return SendResult::kInvalidData;
  if (r == AVERROR(EAGAIN)) return SendResult::kBusy;
  return SendResult::kOtherError;
}

ReceiveResult FFmpegDecoder::ReceiveFrame(int* error) {
  if (!context_ || !decoded_) return ReceiveResult::kCritical;
  const int r = avcodec_receive_frame(context_.get(), decoded_.get());
  if (error) *error = r;
  if (r == AVERROR(EAGAIN)) return ReceiveResult::kNeedInput;
  if (r == AVERROR_EOF) return ReceiveResult::kEndOfStream;
  if (r == AVERROR_INVALIDDATA) return ReceiveResult::kInvalidData;
  if (r < 0) return ReceiveResult::kCritical;
  if (!copy_) copy_.reset(av_frame_alloc());
  KeepAsPrevious();
  if (av_frame_ref(copy_.get(), decoded_.get()) < 0) WriteLog(1, "INTEL : Failed to copy src to dest avframe.");
  serial_ = NextPictureSerial();
  return ReceiveResult::kFrame;
}

void FFmpegDecoder::KeepAsPrevious() {
  if (!copy_has_picture()) return;  // the previous picture stays the one released last
  if (!previous_) previous_.reset(av_frame_alloc());
  if (previous_) {
    av_frame_unref(previous_.get());
    av_frame_move_ref(previous_.get(), copy_.get());
    previous_serial_ = serial_;
  }
  av_frame_unref(copy_.get());
  serial_ = 0;
}

void FFmpegDecoder::ReleaseCopy() {
  if (copy_) KeepAsPrevious();
}

bool FFmpegDecoder::AdoptPicture(const AVFrame& picture) {
  if (!copy_) return false;
  KeepAsPrevious();
  serial_ = NextPictureSerial();
  return av_frame_ref(copy_.get(), &picture) == 0;
}

bool FFmpegDecoder::RowsSameAsPrevious(int first, int count) const {
  if (!copy_has_picture() || !previous_ || !previous_->data[0]) return false;
  const AVFrame& a = *copy_;
  const AVFrame& b = *previous_;
  if (a.width != b.width || a.height != b.height || a.format != b.format || first < 0 || count <= 0 ||
      count > a.height - first)
    return false;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(a.format));
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM))) return false;
  for (int p = 0; p < 4 && a.data[p]; ++p) {
    if (!b.data[p]) return false;
    const bool chroma = p == 1 || p == 2;
    const int hs = chroma ? desc->log2_chroma_h : 0;
    // The band's rows of this plane, as ScaleCopyRowsToBgra reads them.
    const int y0 = first >> hs, y1 = (first + count + (1 << hs) - 1) >> hs;
    const int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(a.format), a.width, p);
    if (bytes <= 0) return false;
    for (int y = y0; y < y1; ++y)
      if (std::memcmp(a.data[p] + static_cast<ptrdiff_t>(y) * a.linesize[p],
                      b.data[p] + static_cast<ptrdiff_t>(y) * b.linesize[p], static_cast<size_t>(bytes)) != 0)
        return false;
  }
  return true;
}

int FFmpegDecoder::ScaleCopyRowsToBgra(int first, int count) {
  if (!copy_has_picture() || !bgra_) return 0;
  const int w = copy_->width;
  if (bgra_->width != w || !bgra_->data[0]) {
    if (!AllocBgraBand(bgra_.get(), w)) return 0;
  }
  if (av_frame_make_writable(bgra_.get()) < 0) return 0;
  return ScaleRowsToBgraAt(first, count, bgra_->data[0], bgra_->linesize[0]);
}

int FFmpegDecoder::ScaleRowsToBgraAt(int first, int count, uint8_t* dst, int dst_pitch) {
  if (!copy_has_picture() || !dst) return 0;
  const int w = copy_->width, h = copy_->height;
  const auto format = static_cast<AVPixelFormat>(copy_->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (!desc || first < 0 || count <= 0 || count > kBgraBandRows || first % kBgraBandRows != 0 || count > h - first ||
      dst_pitch < (w + 7) / 8 * 8 * 4)
    return 0;
  // A picture of another size than the decoder was opened for gets scalers and a band of its own
  // size instead of being read or written past the ends of the old ones.
  if (!scaler_ || w != scaler_src_w_ || h != scaler_src_h_ || format != scaler_src_format_) {
    scaler_.reset(BandScaler(w, kBgraBandRows, format));
    tail_scaler_.reset();
    tail_rows_ = 0;
    scaler_src_w_ = w;
    scaler_src_h_ = h;
    scaler_src_format_ = format;
    if (!scaler_) return 0;
  }
  SwsContext* scaler = scaler_.get();
  if (count != kBgraBandRows) {
    if (!tail_scaler_ || tail_rows_ != count) {
      tail_scaler_.reset(BandScaler(w, count, format));
      tail_rows_ = count;
    }
    scaler = tail_scaler_.get();
    if (!scaler) return 0;
  }
  // The band's rows of every plane; the chroma planes have fewer rows.
  const uint8_t* src[4] = {};
  for (int p = 0; p < 4 && copy_->data[p]; ++p) {
    const int shift = (p == 1 || p == 2) ? desc->log2_chroma_h : 0;
    src[p] = copy_->data[p] + static_cast<ptrdiff_t>(first >> shift) * copy_->linesize[p];
  }
  uint8_t* const out[4] = {dst, nullptr, nullptr, nullptr};
  const int out_pitch[4] = {dst_pitch, 0, 0, 0};
  const int rows = sws_scale(scaler, src, copy_->linesize, 0, count, out, out_pitch);
  if (rows != count) {
    WriteLog(1, "STRETCHBLT : DECODE : sws_scale failed, sws_scale_height : %d, sur_height : %d, dest_height : %d.",
             first + std::max(rows, 0), h, h);
    return 0;
  }
  return rows;
}

}  // namespace viewer
