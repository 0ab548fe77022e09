#include "viewer/transfer/zav_session_recording.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/logger.h"
#include "viewer/transfer/recording_finish.h"
#include "platform/library/lazy_library.h"

namespace viewer {

using base::WriteLog;

namespace {

// A writer with no frame checks its stop flag at this interval (a paused one too).
constexpr int64_t kIdleSliceMs = 100;

zvff::FramePtr AllocFrame(AVPixelFormat format, int width, int height, int align) {
  zvff::FramePtr f(av_frame_alloc());
  if (!f) return nullptr;
  f->format = format;
  f->width = width;
  f->height = height;
  if (av_frame_get_buffer(f.get(), align) < 0) return nullptr;
  return f;
}

bool SameAspect(int w1, int h1, int w2, int h2) { return w1 * 10.0 / h1 == w2 * 10.0 / h2; }

constexpr int kDiskFull = 3;

bool IsNoSpace(int av_error) { return av_error == AVERROR(ENOSPC) || av_error == AVERROR(EDQUOT); }

}  // namespace

// The muxer's functions, named as FFmpeg names them. libavformat and the many libraries it pulls in are
// opened when the first recording starts, not at every viewer's start.
struct AvFormatFunctions {
  decltype(&::avformat_network_init) avformat_network_init = nullptr;
  decltype(&::avformat_alloc_output_context2) avformat_alloc_output_context2 = nullptr;
  decltype(&::avformat_new_stream) avformat_new_stream = nullptr;
  decltype(&::av_dump_format) av_dump_format = nullptr;
  decltype(&::avio_open) avio_open = nullptr;
  decltype(&::avformat_write_header) avformat_write_header = nullptr;
  decltype(&::av_interleaved_write_frame) av_interleaved_write_frame = nullptr;
  decltype(&::av_write_trailer) av_write_trailer = nullptr;
  decltype(&::avio_closep) avio_closep = nullptr;
  decltype(&::avformat_free_context) avformat_free_context = nullptr;
};

namespace {

// The bound functions, null (logged once) when the library or one of them is missing.
const AvFormatFunctions* AvFormat() {
  static const AvFormatFunctions* const bound = []() -> const AvFormatFunctions* {
    // The version the code was compiled against: another one may differ in the structures used here.
    static platform::LazyLibrary lib("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
    static AvFormatFunctions f;
#define ZV_BIND(name) lib.Bind(#name, f.name)
    const bool ok = lib.Load() && ZV_BIND(avformat_network_init) && ZV_BIND(avformat_alloc_output_context2) &&
                    ZV_BIND(avformat_new_stream) && ZV_BIND(av_dump_format) && ZV_BIND(avio_open) &&
                    ZV_BIND(avformat_write_header) && ZV_BIND(av_interleaved_write_frame) &&
                    ZV_BIND(av_write_trailer) && ZV_BIND(avio_closep) && ZV_BIND(avformat_free_context);
#undef ZV_BIND
    if (!ok) WriteLog(1, "ERROR(RECORDING) : %s", lib.error().c_str());
    return ok ? &f : nullptr;
  }();
  return bound;
}

}  // namespace

ZAVSessionRecording::Letterbox ZAVSessionRecording::Geometry(int remote_w, int remote_h, int encode_w, int encode_h) {
  Letterbox b{0, 0, encode_w, encode_h};
  const double r = static_cast<double>(remote_w) / remote_h;
  const double e = static_cast<double>(encode_w) / encode_h;
  if (r < e) {
    b.width = static_cast<int>(encode_h * r);
    b.x = (encode_w - b.width) / 2;
  } else {
    b.height = static_cast<int>(encode_w / r);
    b.y = (encode_h - b.height) / 2;
  }
  return b;
}

ZAVSessionRecording::ZAVSessionRecording(std::string file_name, int width, int height, base::Clock* clock)
    : file_name_(std::move(file_name)), width_(width), height_(height), clock_(clock), last_w_(width), last_h_(height) {}

ZAVSessionRecording::~ZAVSessionRecording() {
  Stop();
  Close();
  // Only a writer that held an index gives the table back: a refused one must not reopen it.
  if (writer_index_ && index_ >= 0) writer_index_->store(0);
  WriteLog(1, "RECORDING : Destroying ZAVSessionRecording Class");
}

const AVCodec* ZAVSessionRecording::AddVideoStream() {
  const AVCodec* codec =
      format_->oformat->video_codec != AV_CODEC_ID_NONE ? avcodec_find_encoder(format_->oformat->video_codec) : nullptr;
  if (!codec) {
    WriteLog(1, "ERROR(RECORDING) : Could not find encoder");
    return nullptr;
  }
  stream_ = av_->avformat_new_stream(format_, nullptr);
  if (!stream_) {
    WriteLog(1, "ERROR(RECORDING) : Could not allocate stream");
    return nullptr;
  }
  encoder_.reset(avcodec_alloc_context3(codec));
  if (!encoder_) {
    WriteLog(1, "ERROR(RECORDING) : Could not alloc an encoding context");
    return nullptr;
  }
  stream_->id = static_cast<int>(format_->nb_streams) - 1;
  AVCodecContext* c = encoder_.get();
  c->codec_id = codec->id;
  c->width = width_;
  c->height = height_;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, kTimeBase};
  stream_->time_base = c->time_base;
  c->gop_size = kGop;
  // Pictures come at uneven times; reordered frames would shift the whole file by the first gaps.
  c->max_b_frames = 0;
  av_opt_set(c->priv_data, "crf", kCrf, 0);
  av_opt_set(c->priv_data, "preset", "veryfast", 0);
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  return codec;
}

bool ZAVSessionRecording::Open() {
  // The session's table has five writer threads: a sixth writer would have no place in it.
  if (writer_index_ && writer_index_->load() >= kMaxWriters) {
    WriteLog(1, "ERROR(RECORDING) : no writer index left for %s", file_name_.c_str());
    return false;
  }
  av_ = AvFormat();
  if (!av_) {
    WriteLog(1, "ERROR(RECORDING) : Unable to open MP4 file");
    return false;
  }
  av_->avformat_network_init();
  int r = -1;
  for (int attempt = 1; attempt <= 2 && !format_; ++attempt) {
    r = av_->avformat_alloc_output_context2(&format_, nullptr, nullptr, file_name_.c_str());
    if (r < 0 || !format_) {
      WriteLog(1, "ERROR(RECORDING) : Could not deduce output format from file extension");
      format_ = nullptr;
    }
  }
  if (!format_) return false;
  const AVCodec* codec = AddVideoStream();
  if (!codec) {
    WriteLog(1, "ERROR(RECORDING) : unable to add stream");
    Close();
    return false;
  }
  AVCodecContext* c = encoder_.get();
  if ((r = avcodec_open2(c, codec, nullptr)) < 0) {
    WriteLog(1, "ERROR(RECORDING) : Could not open video codec");
    WriteLog(1, "ERROR(RECORDING) : unable to Open video ");
    Close();
    return false;
  }
  const char* failed = nullptr;
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!frame_ || !packet_) {
    failed = "ERROR(RECORDING) : Could not allocate video frame";
  } else {
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width_;
    frame_->height = height_;
    if (av_frame_get_buffer(frame_.get(), 32) < 0)
      failed = "ERROR(RECORDING) : Could not allocate frame data";
    else if (avcodec_parameters_from_context(stream_->codecpar, c) < 0)
      failed = "ERROR(RECORDING) : Could not copy the stream parameters";
  }
  if (failed) {
    WriteLog(1, "%s", failed);
    WriteLog(1, "ERROR(RECORDING) : unable to Open video ");
    Close();
    return false;
  }
  av_->av_dump_format(format_, 0, file_name_.c_str(), 1);
  // Fragments at key frames: a recording cut short (crash, power) still plays up to its last fragment.
  av_opt_set(format_->priv_data, "movflags", "empty_moov+frag_keyframe+isml+faststart", 0);
  format_->max_interleave_delta = 0;
  av_opt_set_int(format_, "use_wallclock_as_timestamps", 1, 0);
  bool opened = false;
  for (int attempt = 1; attempt <= 3 && !opened; ++attempt) {
    r = av_->avio_open(&format_->pb, file_name_.c_str(), AVIO_FLAG_WRITE);
    opened = r >= 0;
    if (!opened && attempt == 1) {
      // The next attempts tell FFmpeg's own reasons.
      av_log_set_level(AV_LOG_DEBUG);
      WriteLog(1, "ERROR(RECORDING) : Could not open TCP AVSync");
    }
    if (!opened && attempt == 3) WriteLog(1, "ERROR(RECORDING) : Could not open ZAVFileName 3 %d", r);
  }
  file_created_ = opened;
  if (!opened || (r = av_->avformat_write_header(format_, nullptr)) < 0) {
    if (opened) WriteLog(1, "ERROR(RECORDING) : Error occurred when opening output file");
    if (opened && IsNoSpace(r)) WriteLog(1, "RECORDING: no space left on the disk for %s", file_name_.c_str());
    WriteLog(1, "ERROR(RECORDING) : Unable to open MP4 file");
    Close();
    // A file that never got its header is no recording.
    if (opened && ::unlink(file_name_.c_str()) == 0) WriteLog(1, "RECORDING : %s removed", file_name_.c_str());
    file_created_ = false;
    return false;
  }
  index_ = writer_index_ ? writer_index_->fetch_add(1) : 0;
  started_ = true;
  thread_ = std::thread(&ZAVSessionRecording::ZAV_StartSessionRecording_thread, this);
  return true;
}

void ZAVSessionRecording::SubmitFrame(const AVFrame& frame, RecordingPath path) {
  if (!started_.load() || frame.width < 1 || frame.height < 1) return;
  std::lock_guard<std::mutex> g(frame_mu_);
  if (!source_ || source_->width != frame.width || source_->height != frame.height || source_->format != frame.format) {
    source_ = AllocFrame(static_cast<AVPixelFormat>(frame.format), frame.width, frame.height, 8);
    if (!source_) return;
  }
  if (av_frame_copy(source_.get(), &frame) < 0) return;
  source_path_ = path;
  source_ms_ = clock().NowMs();
  source_fresh_ = true;
  frame_event_.Set();
}

void ZAVSessionRecording::SetPaused(bool paused) {
  {
    std::lock_guard<std::mutex> g(time_mu_);
    const int64_t now = clock().NowMs();
    if (paused && paused_since_ms_ < 0) paused_since_ms_ = now;
    if (!paused && paused_since_ms_ >= 0) {
      if (first_ms_ >= 0) paused_total_ms_ += now - paused_since_ms_;
      paused_since_ms_ = -1;
    }
  }
  paused_ = paused;
}

int64_t ZAVSessionRecording::PtsAt(int64_t ms) {
  std::lock_guard<std::mutex> g(time_mu_);
  if (first_ms_ < 0) first_ms_ = ms;
  const int64_t elapsed = std::max<int64_t>(0, ms - first_ms_ - paused_total_ms_);
  return (elapsed * kTimeBase + 500) / 1000;
}

void ZAVSessionRecording::Stop() {
  stop_ = true;
  frame_event_.Set();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ZAVSessionRecording::ZAV_StartSessionRecording_thread() {
  while (!stop_.load()) {
    if (paused_.load()) {
      frame_event_.Wait(kIdleSliceMs);
      continue;
    }
    const int r = EncodeOneFrame();
    if (r == kDiskFull) {
      // Retrying cannot help, and the failure is not the medium's: the caller says why it stopped.
      no_space_ = true;
      WriteLog(1, "RECORDING: Recording stopped, as the disk is full: %s", file_name_.c_str());
      if (on_give_up_) on_give_up_(true);
      break;
    }
    if (r == -1 || r == 2) {
      ++failures_;
      if (failures_ > kMaxFailures || r == 2) {
        encode_failed_ = true;
        WriteLog(1, "ERROR(RECORDING) : Encode fail");
        clock().SleepMs(100);
        if (on_give_up_) on_give_up_(false);
        break;
      }
    }
  }
  HoldLastPictureToTheEnd();
  Close();
  WriteLog(1, "RECORDING : Closing Session Recording thread %d datapresent %d", rec_monitor_num_ ? rec_monitor_num_->load() : 0,
           data_present_.load() ? 1 : 0);
  if (rec_monitor_num_) {
    const int left = --*rec_monitor_num_;
    if (left == 0 || m_isMonitorSwitching.load()) {
      WriteLog(1, "zero m_RecMonitorNum: %d", left);
      rec_monitor_num_->store(-1);
    }
  }
  if (on_ended_) on_ended_(*this);
}

// A screen that stopped changing still counts: the last picture is stamped again at the end, so the
// file lasts until the recording ended.
void ZAVSessionRecording::HoldLastPictureToTheEnd() {
  if (!started_.load() || !encoder_ || !frame_ || last_pts_ < 0 || encode_failed_.load() || no_space_.load()) return;
  int64_t end_ms = clock().NowMs();
  {
    std::lock_guard<std::mutex> g(time_mu_);
    if (paused_since_ms_ >= 0) end_ms = paused_since_ms_;
  }
  const int64_t pts = PtsAt(end_ms);
  if (pts <= last_pts_) return;
  frame_->pts = pts;
  last_pts_ = pts;
  if (avcodec_send_frame(encoder_.get(), frame_.get()) < 0) return;
  frames_encoded_.fetch_add(1);
  while (avcodec_receive_packet(encoder_.get(), packet_.get()) >= 0) {
    if (packet_->size > 0 && WritePacket(packet_.get()) >= 0) data_present_ = true;
  }
}

int ZAVSessionRecording::EncodeOneFrame() {
  AVFrame* f = GetVideoFrame();
  if (!f) return 0;
  int r = avcodec_send_frame(encoder_.get(), f);
  if (r < 0) {
    WriteLog(1, "ERROR(RECORDING) : Unable to send a video frame for encoding %d %d Codec %d %d ret %d String %s",
             f->width, f->height, width_, height_, r, zvff::ErrorText(r).c_str());
    clock().SleepMs(100);
    return 2;
  }
  for (;;) {
    r = avcodec_receive_packet(encoder_.get(), packet_.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
    if (r < 0) {
      WriteLog(1, "ERROR(RECORDING) : Unable to encode");
      return -1;
    }
    if (packet_->size == 0) continue;
    if ((r = WritePacket(packet_.get())) < 0) {
      WriteLog(1, "ERROR(RECORDING) : Unable to write video frame");
      if (IsNoSpace(r)) {
        WriteLog(1, "RECORDING: no space left on the disk for %s", file_name_.c_str());
        return kDiskFull;
      }
      return -1;
    }
    data_present_ = true;
    clock().SleepMs(kWriteGapMs);
  }
}

int ZAVSessionRecording::WritePacket(AVPacket* pkt) {
  // A picture lasts until the next one; the last one of the file one step, not the gap before it.
  pkt->duration = 1;
  av_packet_rescale_ts(pkt, encoder_->time_base, stream_->time_base);
  pkt->stream_index = stream_->index;
  return av_->av_interleaved_write_frame(format_, pkt);
}

AVFrame* ZAVSessionRecording::GetVideoFrame() {
  if (stop_.load() || !started_.load()) {
    WriteLog(1, "ERROR(RECORDING) : Recording is not enabled..");
    return nullptr;
  }
  // The wait ends on stop too: after a change of view no frame may ever come.
  while (!stop_.load()) {
    if (frame_event_.Wait(kIdleSliceMs)) break;
  }
  if (stop_.load()) return nullptr;
  std::lock_guard<std::mutex> g(frame_mu_);
  if (!source_ || !source_fresh_) return nullptr;
  source_fresh_ = false;
  // Two pictures within one step of the file's clock: the newer one waits for the next picture or
  // the end, so no time stamp runs ahead of the session.
  const int64_t pts = PtsAt(source_ms_);
  if (pts <= last_pts_) return nullptr;
  if (!PrepareSource()) return nullptr;
  if (av_frame_make_writable(frame_.get()) < 0) return nullptr;
  if (letterboxed_) {
    if (!ScaleWithResolutionChange()) {
      WriteLog(1, "ERROR(RECORDING) : Unable to change resolution(%s)",
               source_->format == AV_PIX_FMT_BGRA ? "CPU" : "GPU");
      return nullptr;
    }
  } else if (source_->format == AV_PIX_FMT_YUV420P && source_->width == width_ && source_->height == height_) {
    if (av_frame_copy(frame_.get(), source_.get()) < 0) {
      WriteLog(1, "ERROR(RECORDING): Failed to copy frame data for session recording");
      return nullptr;
    }
  } else {
    sws_scale(direct_scaler_.get(), source_->data, source_->linesize, 0, source_->height, frame_->data,
              frame_->linesize);
  }
  frame_->pts = pts;
  last_pts_ = pts;
  frames_encoded_.fetch_add(1);
  return frame_.get();
}

bool ZAVSessionRecording::PrepareSource() {
  const int w = source_->width, h = source_->height, fmt = source_->format;
  if (w == last_w_ && h == last_h_ && fmt == last_format_ && source_path_ == last_path_) return true;
  const bool cpu = source_path_ == RecordingPath::kCpu;
  if (fmt != (cpu ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P)) {
    WriteLog(1, cpu ? "ERROR(RECORDING) : Pixel format mismatch rbg(CPU)" : "ERROR(RECORDING) : Pixel format mismatch yuv(GPU)");
    return false;
  }
  const char* path = cpu ? "CPU" : "GPU";
  const bool resized = w != last_w_ || h != last_h_;
  letterboxed_ = !SameAspect(w, h, width_, height_);
  direct_scaler_.reset();
  if (!letterboxed_) {
    if (resized && (w != width_ || h != height_))
      WriteLog(1, "RECORDING : Less Resolution change or switch monitor(%s)", path);
    if (!(fmt == AV_PIX_FMT_BGRA ? ResChangeContextCPU() : ResChangeContextGPU())) return false;
  } else {
    if (resized) WriteLog(1, "RECORDING : Resolution change or switch monitor(%s)", path);
    if (!SetupResolutionChange()) return false;
  }
  last_w_ = w;
  last_h_ = h;
  last_format_ = fmt;
  last_path_ = source_path_;
  return true;
}

bool ZAVSessionRecording::SetupResolutionChange() {
  const int w = source_->width, h = source_->height, fmt = source_->format;
  box_ = Geometry(w, h, width_, height_);
  scaled_.reset(av_frame_alloc());
  if (!scaled_) {
    WriteLog(1, "ERROR(RECORDING) : Could not allocate video frame for Recording");
    return false;
  }
  scaled_->format = AV_PIX_FMT_BGRA;
  scaled_->width = box_.width;
  scaled_->height = box_.height;
  if (av_frame_get_buffer(scaled_.get(), 8) < 0) {
    scaled_.reset();
    WriteLog(1, "ERROR(RECORDING) : Could not allocate the video frame data");
    return false;
  }
  scaled_scaler_.reset(sws_getContext(w, h, static_cast<AVPixelFormat>(fmt), box_.width, box_.height, AV_PIX_FMT_BGRA,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
  canvas_scaler_.reset(sws_getContext(width_, height_, AV_PIX_FMT_BGRA, width_, height_, AV_PIX_FMT_YUV420P,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
  canvas_.assign(static_cast<size_t>(width_) * height_ * 4, 0);  // the borders stay black
  if (!scaled_scaler_ || !canvas_scaler_) {
    WriteLog(1, "ERROR(RECORDING) : Failed to get sws Context for Resolution change");
    return false;
  }
  return true;
}

bool ZAVSessionRecording::ResChangeContextGPU() {
  if (!source_ || !frame_) {
    WriteLog(1, "RECORDING: Null pointer detected (ResChangeContextGPU)");
    return false;
  }
  const int w = source_->width, h = source_->height;
  if (w < 1 || h < 1 || frame_->width < 1 || frame_->height < 1) {
    WriteLog(1, "RECORDING: Invalid dimensions src=%dx%d dst=%dx%d", w, h, frame_->width, frame_->height);
    return false;
  }
  direct_scaler_.reset(sws_getContext(w, h, AV_PIX_FMT_YUV420P, frame_->width, frame_->height, AV_PIX_FMT_YUV420P,
                                      SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!direct_scaler_) WriteLog(1, "RECORDING: sws_getContext failed (ResChangeContextGPU)");
  return direct_scaler_ != nullptr;
}

bool ZAVSessionRecording::ResChangeContextCPU() {
  if (!source_ || !frame_) {
    WriteLog(1, "RECORDING: Null pointer detected (ResChangeContextCPU)");
    return false;
  }
  const int w = source_->width, h = source_->height;
  if (w < 1 || h < 1 || frame_->width < 1 || frame_->height < 1) {
    WriteLog(1, "RECORDING: Invalid dimensions (CPU) src=%dx%d dst=%dx%d", w, h, frame_->width, frame_->height);
    return false;
  }
  direct_scaler_.reset(sws_getContext(w, h, AV_PIX_FMT_BGRA, frame_->width, frame_->height, AV_PIX_FMT_YUV420P,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!direct_scaler_) WriteLog(1, "RECORDING: sws_getContext failed (ResChangeContextCPU)");
  return direct_scaler_ != nullptr;
}

bool ZAVSessionRecording::ScaleWithResolutionChange() {
  sws_scale(scaled_scaler_.get(), source_->data, source_->linesize, 0, source_->height, scaled_->data, scaled_->linesize);
  const size_t stride = static_cast<size_t>(width_) * 4;
  for (int y = 0; y < box_.height; ++y)
    std::memcpy(canvas_.data() + (box_.y + y) * stride + static_cast<size_t>(box_.x) * 4,
                scaled_->data[0] + static_cast<size_t>(scaled_->linesize[0]) * y, static_cast<size_t>(box_.width) * 4);
  const uint8_t* src[1] = {canvas_.data()};
  const int src_stride[1] = {static_cast<int>(stride)};
  return sws_scale(canvas_scaler_.get(), src, src_stride, 0, height_, frame_->data, frame_->linesize) > 0;
}

void ZAVSessionRecording::Close() {
  if (format_ && started_.load()) {
    // Frames the encoder still holds are written too: the file has every frame that was encoded.
    if (encoder_ && avcodec_send_frame(encoder_.get(), nullptr) >= 0) {
      while (avcodec_receive_packet(encoder_.get(), packet_.get()) >= 0) {
        if (WritePacket(packet_.get()) >= 0) data_present_ = true;
      }
    }
    av_->av_write_trailer(format_);
  }
  const bool had_file = format_ && format_->pb && file_created_;
  if (format_ && format_->pb) av_->avio_closep(&format_->pb);
  if (format_) av_->avformat_free_context(format_);
  format_ = nullptr;
  stream_ = nullptr;
  encoder_.reset();
  frame_.reset();
  packet_.reset();
  started_ = false;
  failures_ = 0;
  if (had_file) KeepWholeFragments();
}

// The muxer takes a short write on a full disk as done, so no error need have been reported: every
// closed file is walked. A clean file is left as it is.
void ZAVSessionRecording::KeepWholeFragments() {
  const Mp4WholePart part = WholePartOfFragmentedMp4(file_name_);
  if (!part.readable) return;
  if (!part.media) {
    if (!data_present_.load()) return;  // no picture: the recording's end removes it
    data_present_ = false;
    if (::unlink(file_name_.c_str()) == 0)
      WriteLog(1, "RECORDING : %s held no whole picture (the disk was full), file deleted", file_name_.c_str());
    return;
  }
  if (part.end == part.size) return;
  if (::truncate(file_name_.c_str(), static_cast<off_t>(part.end)) == 0)
    WriteLog(1, "RECORDING : %s was cut short (the disk was full): kept its whole fragments, %llu of %llu bytes",
             file_name_.c_str(), static_cast<unsigned long long>(part.end), static_cast<unsigned long long>(part.size));
  else
    WriteLog(1, "RECORDING : %s was cut short and cannot be trimmed (%d)", file_name_.c_str(), errno);
}

}  // namespace viewer
