#include "host/services/recording/host_session_recording.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <exception>

#include "base/byte_order.h"
#include "base/logger.h"

namespace host {

namespace {

// The named event is waited on in slices, so the thread that waits can be ended without a signal.
constexpr int64_t kStopEventSliceMs = 250;
// The pauses of the recording's start, stop and resume.
constexpr int64_t kStartSettleMs = 200, kStopFlushWaitMs = 100, kStopCleanupWaitMs = 200, kPausedWaitMs = 500;

bool SameShape(int w1, int h1, int w2, int h2) { return w1 * 10 / h1 == w2 * 10 / h2; }

// Each failure says which of the two steps failed: the frame, or its picture buffers.
zvff::FramePtr AllocFrame(AVPixelFormat format, int width, int height, const char* no_frame = nullptr,
                          const char* no_data = nullptr) {
  zvff::FramePtr f(av_frame_alloc());
  if (!f) {
    if (no_frame) WriteLog(0, "%s", no_frame);
    return nullptr;
  }
  f->format = format;
  f->width = width;
  f->height = height;
  if (av_frame_get_buffer(f.get(), 8) < 0) {
    if (no_data) WriteLog(0, "%s", no_data);
    return nullptr;
  }
  return f;
}

}  // namespace

HostSessionRecording::Letterbox HostSessionRecording::LetterboxGeometry(int capture_w, int capture_h, int record_w,
                                                                        int record_h) {
  Letterbox b{0, 0, record_w, record_h};
  const double capture_aspect = static_cast<double>(capture_w) / capture_h;
  const double record_aspect = static_cast<double>(record_w) / record_h;
  if (capture_aspect < record_aspect) {
    b.width = static_cast<int>(record_h * capture_aspect);
    b.left = (record_w - b.width) / 2;
  } else {
    b.height = static_cast<int>(record_w / capture_aspect);
    b.top = (record_h - b.height) / 2;
  }
  return b;
}

uint32_t HostSessionRecording::SampleDuration(size_t frames, int64_t ms) {
  const float fps = static_cast<float>(frames) * 1000.0f / static_cast<float>(ms);
  const float d = 2500.0f / fps;
  const uint32_t duration = static_cast<uint32_t>(d);
  if (duration > 250) return 240;
  if (duration < 10) return 100;
  return duration;
}

HostSessionRecording::HostSessionRecording(HostRecordingDeps deps) : deps_(std::move(deps)) {}

HostSessionRecording::~HostSessionRecording() { Shutdown(); }

void HostSessionRecording::ProcessRecording(uint32_t start_time, int width, int height) {
  // A stop thread that fired takes the control lock itself, so it is ended before the lock is taken.
  EndStopThread();
  std::lock_guard<std::mutex> g(control_mu_);
  if (recording_.load()) {
    Stop(true);
  } else {
    Stop(false);  // joins what an earlier recording left (an encode thread that gave up, its writer)
    Start(start_time, width, height);
  }
}

void HostSessionRecording::OnMonitorSwitch() {
  EndStopThread();
  std::lock_guard<std::mutex> g(control_mu_);
  if (!recording_.load()) return;
  WriteLog(0, "stop recording after Switch Monitor");
  Stop(true);
  paused_ = true;
  resume_after_switch_ = true;
}

bool HostSessionRecording::OnFrameSent(size_t bytes) {
  if (bytes <= kSwitchResumeBytes || !resume_after_switch_.exchange(false)) return false;
  EndStopThread();
  std::lock_guard<std::mutex> g(control_mu_);
  if (recording_.load()) return false;  // the service started one meanwhile
  Stop(false);
  Start(0, 0, 0);
  return true;
}

void HostSessionRecording::Shutdown() {
  EndStopThread();
  std::lock_guard<std::mutex> g(control_mu_);
  if (recording_.load() || encode_thread_.joinable() || writer_thread_.joinable()) Stop(false);
}

void HostSessionRecording::EndStopThread() {
  if (stop_thread_quit_) stop_thread_quit_->store(true);
  if (stop_thread_.joinable()) stop_thread_.join();
  stop_thread_quit_.reset();
}

void HostSessionRecording::Start(uint32_t start_time, int width, int height) {
  stop_thread_quit_ = std::make_shared<std::atomic<bool>>(false);
  // The event is manual-reset and nobody else resets it: a stop signalled for an earlier recording
  // would otherwise end this one at once.
  if (auto ev = ipc().CreateEvent(deps_.stop_event_name, base::ResetKind::kManual, false)) ev->Reset();
  stop_thread_ = std::thread(&HostSessionRecording::RecordingStopThread, this, stop_thread_quit_);
  paused_ = false;

  int cw = 0, ch = 0;
  const bool software = deps_.picture_size && deps_.picture_size(cw, ch);
  capture_w_ = cw;
  capture_h_ = ch;
  if (start_time != 0) {
    record_w_ = width;
    record_h_ = height;
  } else {
    record_w_ = cw;
    record_h_ = ch;
    std::string m(1, static_cast<char>(kMsgRecording));
    base::AppendLE32(m, 0);
    base::AppendLE32(m, static_cast<uint32_t>(record_w_));
    base::AppendLE32(m, static_cast<uint32_t>(record_h_));
    if (deps_.send_to_service) deps_.send_to_service(m);
  }

  pipe_connected_ = false;
  track_ = Mp4Track();
  track_.SetPendingSize(static_cast<uint32_t>(record_w_), static_cast<uint32_t>(record_h_));
  writer_ = Mp4FragmentWriter();
  writer_.set_decode_time(start_time);
  segment_counter_ = 0;
  key_counter_ = 0;
  building_ = Segment();
  last_frame_ms_ = 0;

  if (!software) {
    // The encode thread reports it and clears the flag, as a recording without the software path does.
    recording_ = true;
    encode_thread_ = std::thread(&HostSessionRecording::RecordingEncodeThread, this);
    return;
  }
  if (!InitRecordingEncoder()) return;
  recording_ = true;
  clock().SleepMs(kStartSettleMs);
  stop_wait_.Reset();
  {
    std::lock_guard<std::mutex> q(queue_mu_);
    writer_quit_ = false;
    queue_.clear();
  }
  writer_thread_ = std::thread(&HostSessionRecording::WriterThread, this);
  encode_thread_ = std::thread(&HostSessionRecording::RecordingEncodeThread, this);
}

void HostSessionRecording::Stop(bool write_open_segment) {
  recording_ = false;
  stop_wait_.Set();
  wake_.Set();
  if (encode_thread_.joinable()) encode_thread_.join();
  if (write_open_segment) {
    clock().SleepMs(kStopFlushWaitMs);
    QueueSegment(kLastSegmentDuration);
  }
  {
    std::lock_guard<std::mutex> q(queue_mu_);
    writer_quit_ = true;
  }
  queue_cv_.notify_all();
  if (writer_thread_.joinable()) writer_thread_.join();
  if (write_open_segment) clock().SleepMs(kStopCleanupWaitMs);
  RecordingCleanup();
}

bool HostSessionRecording::InitRecordingEncoder() {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    WriteLog(0, "REC Codec %s not found", "libx264");
    return false;
  }
  encoder_.reset(avcodec_alloc_context3(codec));
  if (!encoder_) {
    WriteLog(0, "REC Could not allocate video codec context - Check");
    return false;
  }
  AVCodecContext* c = encoder_.get();
  c->width = record_w_;
  c->height = record_h_;
  c->time_base = AVRational{1, 60};
  c->framerate = AVRational{60, 1};
  c->bit_rate = 4'000'000;
  c->profile = 66;
  c->gop_size = 5000;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  if (codec->id == AV_CODEC_ID_H264) {
    av_opt_set(c->priv_data, "crf", "27", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    av_opt_set(c->priv_data, "vprofile", "baseline", 0);
  }
  const int r = avcodec_open2(c, codec, nullptr);
  if (r < 0) {
    WriteLog(0, "RECORDING Could not open codec %d - check", r);
    encoder_.reset();
    return false;
  }
  WriteLog(0, "RECORDING CODECContxt for recording has been reset %d * %d - check", record_w_, record_h_);
  record_frame_ = AllocFrame(AV_PIX_FMT_YUV420P, record_w_, record_h_, "RECORDING Could not allocate video frame for Recording",
                             "RECORDING Could not allocate the video frame data");
  if (record_frame_)
    capture_copy_ = AllocFrame(AV_PIX_FMT_YUV420P, capture_w_, capture_h_,
                               "RECORDING: Could not allocate video frame for Recording",
                               "RECORDING:::Could not allocate the video frame data");
  packet_.reset(av_packet_alloc());
  if (record_frame_ && capture_copy_ && !packet_) WriteLog(0, "Could not allocate temporary AVPacket");
  if (!record_frame_ || !capture_copy_ || !packet_) {
    recording_ = false;
    RecordingCleanup();
    return false;
  }
  WriteLog(0, "RECORDING: allocated video frame data for recording");
  clock().SleepMs(kStartSettleMs);
  return true;
}

void HostSessionRecording::RecordingCleanup() {
  {
    std::lock_guard<std::mutex> g(pipe_mu_);
    if (pipe_) pipe_->Close();
    pipe_.reset();
  }
  pipe_connected_ = false;
  writer_ = Mp4FragmentWriter();
  building_ = Segment();
  track_ = Mp4Track();
  record_frame_.reset();
  capture_copy_.reset();
  fitted_.reset();
  canvas_.clear();
  fit_scaler_.reset();
  canvas_scaler_.reset();
  equal_scaler_.reset();
  packet_.reset();
  encoder_.reset();
}

void HostSessionRecording::RecordingStopThread(std::shared_ptr<std::atomic<bool>> quit) {
  auto event = ipc().CreateEvent(deps_.stop_event_name, base::ResetKind::kManual, false);
  if (!event) {
    WriteLog(0, "ZAV :  error while SetSecurityDescriptorDacl");
    return;
  }
  while (!quit->load()) {
    if (event->Wait(kStopEventSliceMs) != platform::ipc::WaitResult::kSignaled) continue;
    WriteLog(0, "RECORDING : stop event signalled");
    std::lock_guard<std::mutex> g(control_mu_);
    if (!quit->load() && recording_.load()) Stop(false);
    return;
  }
}

void HostSessionRecording::RecordingEncodeThread() {
  int w = 0, h = 0;
  if (!deps_.picture_size || !deps_.picture_size(w, h)) {
    recording_ = false;
    WriteLog(0, "Default NOT supported - Enc Terminated");
    return;
  }
  for (int attempt = 0; attempt < kPipeAttempts && recording_.load(); ++attempt) {
    auto pipe = ipc().ConnectBytePipe(deps_.pipe_name);
    if (pipe) {
      std::lock_guard<std::mutex> g(pipe_mu_);
      pipe_ = std::move(pipe);
      pipe_connected_ = true;
      break;
    }
    stop_wait_.Wait(kPipeRetryMs);
  }
  if (!pipe_connected_.load()) WriteLog(0, "RECORDING : pipe %s not opened", deps_.pipe_name.c_str());
  while (pipe_connected_.load() && recording_.load()) {
    if (paused_.load()) {
      WriteLog(0, "RECORDING : paused, waiting for the next frame");
      clock().SleepMs(kPausedWaitMs);
      wake_.Reset();
      while (recording_.load() && !wake_.Wait(kStopEventSliceMs)) {
      }
      paused_ = false;
      key_counter_ = kKeyFrameInterval;
      continue;
    }
    const int64_t now = clock().NowMs();
    if (last_frame_ms_ != 0 && now - last_frame_ms_ < kPaceMs) clock().SleepMs(kPaceMs - (now - last_frame_ms_));
    last_frame_ms_ = clock().NowMs();
    if (!deps_.copy_picture(capture_copy_.get())) continue;
    if (!ScaleIntoRecordingFrame()) continue;
    EncodeRecordingFrame();
  }
  WriteLog(0, "RECORDING : encode thread ended");
}

bool HostSessionRecording::ScaleIntoRecordingFrame() {
  if (capture_w_ == record_w_ && capture_h_ == record_h_) return av_frame_copy(record_frame_.get(), capture_copy_.get()) >= 0;
  if (SameShape(capture_w_, capture_h_, record_w_, record_h_)) {
    if (!equal_scaler_)
      equal_scaler_.reset(sws_getContext(capture_w_, capture_h_, AV_PIX_FMT_YUV420P, record_w_, record_h_,
                                         AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!equal_scaler_) return false;
    sws_scale(equal_scaler_.get(), capture_copy_->data, capture_copy_->linesize, 0, capture_h_, record_frame_->data,
              record_frame_->linesize);
    return true;
  }
  return DrawLetterboxed();
}

bool HostSessionRecording::DrawLetterboxed() {
  if (!fitted_) {
    box_ = LetterboxGeometry(capture_w_, capture_h_, record_w_, record_h_);
    fitted_ = AllocFrame(AV_PIX_FMT_BGRA, box_.width, box_.height);
    canvas_.assign(static_cast<size_t>(record_w_) * record_h_ * 4, 0);  // borders stay black
    fit_scaler_.reset(sws_getContext(capture_w_, capture_h_, AV_PIX_FMT_YUV420P, box_.width, box_.height,
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    canvas_scaler_.reset(sws_getContext(record_w_, record_h_, AV_PIX_FMT_BGRA, record_w_, record_h_,
                                        AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!fitted_ || !fit_scaler_ || !canvas_scaler_) {
      WriteLog(0, "Could not allocate the video frame data");
      fitted_.reset();
      return false;
    }
  }
  sws_scale(fit_scaler_.get(), capture_copy_->data, capture_copy_->linesize, 0, capture_h_, fitted_->data,
            fitted_->linesize);
  const size_t canvas_stride = static_cast<size_t>(record_w_) * 4;
  for (int y = 0; y < box_.height; ++y)
    std::memcpy(canvas_.data() + (box_.top + y) * canvas_stride + static_cast<size_t>(box_.left) * 4,
                fitted_->data[0] + static_cast<size_t>(fitted_->linesize[0]) * y, static_cast<size_t>(box_.width) * 4);
  const uint8_t* src[1] = {canvas_.data()};
  const int src_stride[1] = {static_cast<int>(canvas_stride)};
  sws_scale(canvas_scaler_.get(), src, src_stride, 0, record_h_, record_frame_->data, record_frame_->linesize);
  return true;
}

bool HostSessionRecording::EncodeRecordingFrame() {
  AVFrame* f = record_frame_.get();
  if (key_counter_ % kKeyFrameInterval == 0) {
    f->pict_type = AV_PICTURE_TYPE_I;
    key_counter_ = 0;
  } else {
    f->pict_type = AV_PICTURE_TYPE_NONE;
  }
  ++key_counter_;
  int r = avcodec_send_frame(encoder_.get(), f);
  if (r < 0) {
    WriteLog(0, "RECORDING : error sending a frame for encoding %d %s", r, zvff::ErrorText(r).c_str());
    return false;
  }
  for (;;) {
    r = avcodec_receive_packet(encoder_.get(), packet_.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) {
      WriteLog(0, "error receiving frame for encoding %d %s", r, zvff::ErrorText(r).c_str());
      return false;
    }
    if (packet_->size >= 1) processVideoData(packet_->data, static_cast<size_t>(packet_->size));
    av_packet_unref(packet_.get());
  }
}

void HostSessionRecording::processVideoData(const uint8_t* data, size_t size) {
  try {
    scanner_.Scan(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string& sample = scanner_.sample();
    if (scanner_.key_frame()) {
      if (segment_counter_ == 0) {
        track_.SetParameterSets(scanner_.sps(), scanner_.pps());
        WriteLog(0, "RECORDING : parameter sets %d and %d bytes", static_cast<int>(scanner_.sps().size()),
                 static_cast<int>(scanner_.pps().size()));
      } else {
        QueueSegment(SampleDuration(building_.sizes.size(), clock().NowMs() - segment_start_ms_));
      }
      building_ = Segment();
      ++segment_counter_;
      segment_start_ms_ = clock().NowMs();
      building_.bytes += sample;
      building_.sizes.push_back(static_cast<uint32_t>(sample.size()));
    } else if (!building_.sizes.empty()) {
      building_.bytes += sample;
      building_.sizes.push_back(static_cast<uint32_t>(sample.size()));
    }
  } catch (const std::exception& e) {
    WriteLog(0, "Exception in processVideoData : %s", e.what());
  }
}

void HostSessionRecording::QueueSegment(uint32_t duration) {
  if (building_.sizes.empty()) return;
  {
    std::lock_guard<std::mutex> q(queue_mu_);
    queue_.push_back(PendingSegment{std::move(building_), track_, duration});
  }
  building_ = Segment();
  queue_cv_.notify_all();
}

void HostSessionRecording::WriterThread() {
  for (;;) {
    PendingSegment p;
    {
      std::unique_lock<std::mutex> q(queue_mu_);
      queue_cv_.wait(q, [&] { return writer_quit_ || !queue_.empty(); });
      if (queue_.empty()) return;
      p = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      if (p.segment.bytes.empty() || p.segment.sizes.empty() || p.track.sps.empty() || p.track.pps.empty()) continue;
      const std::string init = writer_.initSegment({p.track});
      const std::string media = writer_.nextSeg(p.track, p.segment.bytes, p.segment.sizes, p.duration);
      WriteRecordPipe(init);
      WriteRecordPipe(media);
      WriteLog(0, "RECORDING : segment %u written, decode time %u", writer_.sequence_number(), writer_.decode_time());
      SendProgress(writer_.decode_time());
    } catch (const std::exception& e) {
      WriteLog(0, "Exception in mp4creationandsendingthread : %s", e.what());
    }
  }
}

bool HostSessionRecording::WriteRecordPipe(const std::string& bytes) {
  std::lock_guard<std::mutex> g(pipe_mu_);
  const int64_t n = pipe_ ? pipe_->Write(bytes) : -1;
  if (n != static_cast<int64_t>(bytes.size())) {
    WriteLog(0, "write failed Error code %d ", errno);
    return false;
  }
  return true;
}

void HostSessionRecording::SendProgress(uint32_t decode_time) {
  std::string m(1, static_cast<char>(kMsgRecording));
  base::AppendLE32(m, decode_time);
  if (deps_.send_to_service) deps_.send_to_service(m);
}

}  // namespace host
