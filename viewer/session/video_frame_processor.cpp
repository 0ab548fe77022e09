#include "viewer/session/video_frame_processor.h"

#include <chrono>
#include <stdexcept>

#include "base/clock.h"
#include "base/logger.h"
#include "base/process_exit.h"
#include "common/ffmpeg/ffmpeg_handles.h"
#include "viewer/ports/render_types.h"
#include "viewer/session/video_bitmap_rows.h"
#include "viewer/ports/viewer_stage_times.h"

namespace viewer {

namespace {
constexpr int64_t kDecodeLockWaitMs = 10000;
}  // namespace

VideoFrameProcessor::VideoFrameProcessor(MonitorState& monitors, Options options)
    : monitors_(monitors), options_(options) {}

void VideoFrameProcessor::SetHost(const protocol::HostIdentity& host) {
  std::lock_guard lock(host_mutex_);
  host_ = host;
}

void VideoFrameProcessor::RequestKeyFrame() {
  if (request_key_frame_) request_key_frame_();
  frame_processed_since_key_request_ = false;
}

void VideoFrameProcessor::ResetNoResolutionCount() {
  std::lock_guard lock(decode_mutex_);
  no_resolution_.Reset();
}

int VideoFrameProcessor::no_resolution_count() {
  std::lock_guard lock(decode_mutex_);
  return no_resolution_.count();
}

bool VideoFrameProcessor::ProcessVideoFrame(std::span<const uint8_t> data, bool present) {
  if (debug_log_) WriteLog(1, "PROTOCOL : 64 : Image size : %zu", data.size());
  if (data.data() == nullptr) return false;
  if (!decode_mutex_.TryLockFor(kDecodeLockWaitMs)) {
    // Never decode unlocked: the frame is dropped.
    WriteLog(1, "DECODE : decoder busy for 10 s, frame of %zu bytes dropped", data.size());
    return true;
  }
  std::lock_guard lock(decode_mutex_, std::adopt_lock);
  // A repeat leaves the stream's references as they were: it is decoded only when the picture it
  // repeats was not drawn.
  const bool repeat = repeat_.IsRepeat(data.data(), data.size());
  if (repeat && SkipRepeat()) return true;
  if (!repeat) repeat_.Observe(data.data(), data.size());
  last_drawn_ = false;
  const size_t size = data.size();
  bool decoded = false, reset_mark = false, intel_ran = false;
  int dw = 0, dh = 0;

  const int monitor_type = GetCurrentMonitorType();
  if (options_.allow_intel && !options_.intel_switched_off && sink_ && sink_->IsDecoderEnabled(1) &&
      monitor_type != kMonitorTypeSplitView && monitor_type != kMonitorTypeAllInOne) {
    intel_ran = true;
    int w = 0, h = 0;
    const int result = sink_->DecodeWithIntel(data.data(), size, &w, &h);
    const IntelDecision d = DecideIntelResult(result, intel_reset_count_, frame_processed_since_key_request_, w, h);
    intel_reset_count_ = d.reset_count;
    if (result == kIntelResetNeeded) reset_mark = true;
    switch (d.step) {
      case IntelStep::kSwitchToFfmpeg:
        sink_->UpdateDecodeType(1, false);
        WriteLog(1, "DECODE : INTEL: ( data size : %zu) Initialize failed moving to FFMPEG", size);
        intel_ran = false;
        break;
      case IntelStep::kGiveUp:
        sink_->UpdateDecodeType(1, false);
        RequestKeyFrame();
        WriteLog(1, "DECODE : INTEL : ( data size : %zu) Reached Max INTEL reinitialize, moving to FFMPEG.", size);
        frame_processed_since_key_request_ = true;
        return true;
      case IntelStep::kZeroSize:
        WriteLog(1, "DECODE : INTEL : ( data size : %zu) Received decoded width and height are Zero.", size);
        frame_processed_since_key_request_ = true;
        return true;
      case IntelStep::kUseFrame:
        decoded = true;
        dw = w;
        dh = h;
        decoder_type_ = 1;
        break;
    }
  }

  ViewerStageTimes* const stage_times = ViewerStageTimes::Active();
  if (!intel_ran && (!sink_ || sink_->IsDecoderEnabled(0)) && decoder_.is_open()) {
    const int64_t decode_start_us = stage_times ? ViewerStageTimes::NowUs() : 0;
    const FfmpegOutcome outcome = DecodeWithFfmpeg(data, &reset_mark);
    if (stage_times && outcome == FfmpegOutcome::kDecoded) stage_times->OnDecoded(ViewerStageTimes::NowUs() - decode_start_us);
    switch (outcome) {
      case FfmpegOutcome::kInvalidPacket:
        return true;
      case FfmpegOutcome::kDecoded:
        decoded = true;
        break;
      case FfmpegOutcome::kNothing:
        break;
    }
    if (decoder_.decoded_frame()) {
      dw = decoder_.decoded_frame()->width;
      dh = decoder_.decoded_frame()->height;
    }
    if (sink_ && sink_->IsScreenshotRequested()) sink_->SaveScreenshot(0);
    if (sink_ && outcome == FfmpegOutcome::kDecoded && decoder_.decoded_frame())
      sink_->CopyDataForRecording(*decoder_.decoded_frame());
    decoder_type_ = 0;
  }
  if (intel_debug_) LogDecodeType();

  if (IsGoodFrame(decoded, dw, dh, monitors_.encoder_width, monitors_.encoder_height)) {
    ffmpeg_error_count_ = 0;
    const int64_t copy_start_us = stage_times ? ViewerStageTimes::NowUs() : 0;
    RenderGood(size, present);
    if (stage_times && present) {
      const int64_t end_us = ViewerStageTimes::NowUs();
      stage_times->OnCopied(end_us - copy_start_us, end_us);
    }
    return true;
  }
  HandleBadFrame(dw, dh, reset_mark);
  return true;
}

VideoFrameProcessor::FfmpegOutcome VideoFrameProcessor::DecodeWithFfmpeg(std::span<const uint8_t> data,
                                                                         bool* reset_mark) {
  int error = 0;
  switch (decoder_.SendPacket(data, &error)) {
    case SendResult::kSent: {
      switch (decoder_.ReceiveFrame(&error)) {
        case ReceiveResult::kFrame:
          return FfmpegOutcome::kDecoded;
        case ReceiveResult::kNeedInput:
          WriteLog(1, "DECODE : FFMPEG : Not enough input yet, continue reading packets");
          break;
        case ReceiveResult::kEndOfStream:
          *reset_mark = true;
          WriteLog(1, "DECODE : FFMPEG : Decoder flushed (EOF). Waiting for next keyframe");
          break;
        case ReceiveResult::kInvalidData:
          ++ffmpeg_error_count_;
          WriteLog(1, "DECODE : FFMPEG: Invalid frame detected, skipping...");
          break;
        case ReceiveResult::kCritical:
          *reset_mark = true;
          WriteLog(1, "DECODE : FFMPEG: Critical receive error %d. Resetting decoder...", error);
          break;
      }
      return FfmpegOutcome::kNothing;
    }
    case SendResult::kInvalidData:
      WriteLog(1, "DECODE : FFMPEG : AVERROR_INVALIDDATA : Invalid packet ( data size : %zu ) : Skip and Continue",
               data.size());
      RequestKeyFrame();
      return FfmpegOutcome::kInvalidPacket;
    case SendResult::kBusy:
      WriteLog(1, "DECODE : FFMPEG : EAGAIN : Decoder busy : Continue.");
      return FfmpegOutcome::kNothing;
    case SendResult::kOtherError:
      ++ffmpeg_error_count_;
      WriteLog(1, "DECODE : FFMPEG : Exception during avcodec_send_packet Reinitialize required here : Error : %s",
               zvff::ErrorText(error, 256).c_str());
      return FfmpegOutcome::kNothing;
  }
  return FfmpegOutcome::kNothing;
}

void VideoFrameProcessor::LogDecodeType() {
  if (++decode_type_log_count_ < kDecodeTypeLogFrames) return;
  decode_type_log_count_ = 0;
  WriteLog(1, "DECODE : Decode Type : %s, RenderType : %s", decoder_type_ == 1 ? "INTEL" : "FFMPEG",
           sink_ && sink_->GetRenderType() == kRenderDirectX11 ? "DIRECTX11" : "STRETCHBLT");
}

bool VideoFrameProcessor::CountAwaitedResolution(int which, size_t size) {
  WriteLog(1, "DECODE : New resolution not yet received please wait - %d : Image Size : %zu.", which, size);
  if (!no_resolution_.Tick()) return false;
  WriteLog(1, which == 1 ? "DECODE : Viewer not received protocol 20 on time so going to reconnect."
                         : "DECODE : Viewer not received protocol 18 on time so going to reconnect.");
  if (sink_) sink_->OnDisconnect();
  return true;
}

// The two plain roads, where the picture goes whole to the renderer or the bitmap; the crops, split
// view and the Intel decoder keep their own state per picture.
bool VideoFrameProcessor::PlainRoad() {
  return !CropRequiredForPicture() && GetCurrentMonitorType() != kMonitorTypeSplitView &&
         !monitors_.monitor_change_received && decoder_type_ == 0;
}

bool VideoFrameProcessor::SkipRepeat() {
  if (!sink_ || !last_drawn_ || !decoder_.is_open() || !decoder_.decoded_frame() || !sink_->IsDecoderEnabled(0) ||
      !PlainRoad())
    return false;
  // What a decoded picture gets besides its drawing: the same picture again.
  if (sink_->IsScreenshotRequested()) sink_->SaveScreenshot(0);
  sink_->CopyDataForRecording(*decoder_.decoded_frame());
  ffmpeg_error_count_ = 0;
  frame_processed_since_key_request_ = true;
  return true;
}

void VideoFrameProcessor::RenderGood(size_t size, bool present) {
  if (!sink_) {
    frame_processed_since_key_request_ = true;
    return;
  }
  const bool plain = PlainRoad();
  if (!present && plain) {
    frame_processed_since_key_request_ = true;
    return;
  }
  AVFrame* copy = decoder_.frame_copy();
  if (sink_->IsHardwareRendering()) {
    // An Intel picture the decoder copied to system memory goes the FFmpeg picture's road.
    const bool in_memory = decoder_type_ == 0 || (decoder_type_ == 1 && decoder_.copy_has_picture());
    if (in_memory && !monitors_.monitor_change_received) {
      if (CropRequiredForPicture()) {
        if (debug_log_) WriteLog(1, "UDP : CropAndRender  from ZAV_DIRECTX11");
        if (decoder_.copy_has_picture()) CropAndRender(*copy, kRenderDirectX11);
      } else if (decoder_.copy_has_picture()) {
        sink_->RenderFrame(*copy, display_width_ * display_height_ * 4);
        last_drawn_ = true;
      }
    } else if (decoder_type_ == 1 && !decoder_.copy_has_picture()) {
      // A decoder that filled the renderer's texture itself: the render thread presents it.
      sink_->SignalRenderThread();
    } else {
      WriteLog(1, "DECODE : Decode type : %d wont support yet.", decoder_type_.load());
    }
  } else if (GetCurrentMonitorType() == kMonitorTypeSplitView) {
    if (monitors_.coordinates_received) RenderSplitView();
    else if (CountAwaitedResolution(1, size)) return;
  } else if (monitors_.monitor_change_received) {
    if (CountAwaitedResolution(2, size)) return;
  } else {
    display_width_ = monitors_.remote_width;
    display_height_ = monitors_.remote_height;
    if (CropRequiredForPicture()) {
      if (debug_log_) WriteLog(1, "PROCESS_FRAME CropAndRender  ZAV_STRETCHBLT");
      if (decoder_.copy_has_picture()) CropAndRender(*copy, kRenderStretchBlt);
    } else if (decoder_.copy_has_picture()) {
      DecodedBgraRows rows(decoder_);
      sink_->UpdateVideoBitmapRows(rows);
      decoder_.ReleaseCopy();
      last_drawn_ = true;
    }
  }
  frame_processed_since_key_request_ = true;
}

void VideoFrameProcessor::RenderSplitView() {
  const MonitorCoordinates coords = monitors_.Coordinates();
  if (coords.monitors.empty()) return;
  const VirtualSurfaceMonitorInfo& first = coords.monitors[0];
  if (!multi_monitor_crop_ready_) {
    if (!multi_monitor_crop_) multi_monitor_crop_ = std::make_unique<FFmpegCodec>();
    multi_monitor_crop_ready_ = multi_monitor_crop_->Initialize(first.width, first.height, first.left, first.top,
                                                                coords.shift_left, coords.shift_top, 1);
    if (!multi_monitor_crop_->has_rgb_frame()) WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : rgb frame Failed to allocate.");
  }
  if (!multi_monitor_crop_ready_) {
    WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW :  FFmpegCodec engine Initialize failed");
    return;
  }
  display_width_ = first.width;
  display_height_ = first.height;
  AVFrame* copy = decoder_.frame_copy();
  AVFrame* cropped = nullptr;
  AVFrame* rgb = nullptr;
  try {
    if (decoder_.copy_has_picture()) {
      cropped = multi_monitor_crop_->CropYUVRegion(copy);
      rgb = multi_monitor_crop_->ConvertYUVToRGB(cropped);
    }
  } catch (const std::exception& e) {
    WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Exception occurred: %s", e.what());
  }
  if (!cropped) {
    // The host's coordinates do not fit the picture it sends: the two are out of step.
    WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : monitor 1 lies outside the picture, reconnecting");
    sink_->OnDisconnect();
    return;
  }
  split_view_frame_ready_ = true;
  sink_->RenderToAllMonitorWindows(*copy);
  if (rgb) sink_->UpdateVideoBitmap(*rgb, rgb->linesize[0] * rgb->height, rgb->linesize[0]);
  decoder_.ReleaseCopy();
}

void VideoFrameProcessor::HandleBadFrame(int dw, int dh, bool reset_mark) {
  WriteLog(1, "DECODE : Decoder has some issue.");
  WriteLog(1,
           "DECODE : Current Width : %d Height : %d, decoded Frame Width : %d Height : %d , Runninig Decoder : %s",
           monitors_.remote_width.load(), monitors_.remote_height.load(), dw, dh, decoder_type_ == 1 ? "INTEL" : "FFMPEG");
  const BadFrameAction a =
      DecideBadFrame(dw, dh, monitors_.encoder_width, monitors_.encoder_height, reset_mark, ffmpeg_error_count_);
  if (a.reinitialize) {
    WriteLog(1, "DECODE : Reinitialize called at protocol 64 - 2.");
    ffmpeg_error_count_ = 0;
    if (dw < 1 || dh < 1) WriteLog(1, "DECODE : decode frame w*h mismatch : %d X %d.", dw, dh);
    monitors_.SetEncoderWidth(a.width);
    monitors_.SetEncoderHeight(a.height);
    if (sink_) {
      sink_->ReinitializeDecoders(a.width, a.height, -1, true);
      sink_->OnMonitorChanged(a.width, a.height);
    }
  } else {
    WriteLog(1, "DECODE : Current width X height are matching and no decode error so request for Key Frame.");
  }
  RequestKeyFrame();
  frame_processed_since_key_request_ = true;
}

bool VideoFrameProcessor::IsGPUCropRequired() {
  protocol::HostIdentity host;
  {
    std::lock_guard lock(host_mutex_);
    host = host_;
  }
  const bool required = IsLargeScreenCropRequired(monitors_.new_intel_encoder, host, monitors_.remote_width,
                                                  monitors_.remote_height, GetCurrentMonitorType());
  gpu_crop_in_effect_ = required;
  return required;
}

bool VideoFrameProcessor::CropRequiredForPicture() {
  std::lock_guard lock(decode_mutex_);
  const bool required = IsGPUCropRequired();
  if (!required) large_screen_crop_.reset();
  return required;
}

void VideoFrameProcessor::CropAndRender(const AVFrame& frame, int render_type) {
  if (!sink_) return;
  if (!gpu_crop_) {
    if (debug_log_) WriteLog(1, "ZAV4KRES :  m_crop_convert_rgb_gpu_ob  is NULL so go ahead with CPU");
    CropAndRenderOnCPU(frame, kRenderStretchBlt);
    return;
  }
  const int w = sink_->GetSelectedResolutionWidth(), h = sink_->GetSelectedResolutionHeight();
  zvff::FramePtr out(av_frame_alloc());
  if (!out) return;
  out->format = render_type == kRenderDirectX11 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA;
  out->width = w;
  out->height = h;
  if (av_frame_get_buffer(out.get(), 32) < 0) {
    if (debug_log_) WriteLog(1, "ZAV4KRES : av_frame_get_buffer error");
    CropAndRenderOnCPU(frame, render_type == kRenderDirectX11 ? kRenderDirectX11 : kRenderStretchBlt);
    return;
  }
  if (render_type == kRenderDirectX11) {
    if (gpu_crop_->CropYUV420OnGPUToAVFrame(frame, 0, 0, w, h, out.get())) {
      sink_->RenderFrame(*out, w * h * 4);
      if (debug_log_) WriteLog(1, "ZAV4KRES :  cropping conversion and Render via GPU");
    } else {
      if (debug_log_) WriteLog(1, "ZAV4KRES : CropYUV420OnGPUToAVFrame error");
      CropAndRenderOnCPU(frame, kRenderDirectX11);
    }
  } else if (gpu_crop_->ConvertAndCropYUV420(frame, 0, 0, w, h, out.get())) {
    if (debug_log_) WriteLog(1, "ZAV4KRES :  cropping+conversion(GPU) render(CPU) start");
    sink_->UpdateVideoBitmap(*out, w * h * 4, out->linesize[0]);
    if (debug_log_) WriteLog(1, "ZAV4KRES :  cropping+conversion(GPU) render(CPU)");
  } else {
    if (debug_log_) WriteLog(1, "ZAV4KRES : ConvertAndCropYUV420 using GPU failed");
    CropAndRenderOnCPU(frame, kRenderStretchBlt);
  }
}

void VideoFrameProcessor::CropAndRenderOnCPU(const AVFrame& frame, int render_type) {
  if (!sink_) return;
  std::lock_guard lock(decode_mutex_);
  if (!large_screen_crop_) {
    const MonitorCoordinates coords = monitors_.Coordinates();
    large_screen_crop_ = std::make_unique<FFmpegCodec>();
    const bool ready = large_screen_crop_->Initialize(sink_->GetSelectedResolutionWidth(),
                                                      sink_->GetSelectedResolutionHeight(), 0, 0, coords.shift_left,
                                                      coords.shift_top, 1);
    if (!large_screen_crop_->has_rgb_frame()) WriteLog(1, "ZAV4KRES : rgb frame Failed to allocate.");
    if (!ready) {
      // Made again at the next picture: an area not yet laid out must not leave the session black.
      large_screen_crop_.reset();
      return;
    }
  }
  AVFrame* cropped = nullptr;
  AVFrame* rgb = nullptr;
  try {
    cropped = large_screen_crop_->CropYUVRegionWithContent(&frame);
    if (render_type != kRenderDirectX11) rgb = large_screen_crop_->ConvertYUVToRGB(cropped);
  } catch (const std::exception& e) {
    WriteLog(1, "ZAV4KRES : Exception occurred: %s", e.what());
    return;
  }
  if (render_type == kRenderDirectX11) {
    sink_->RenderFrame(*cropped, cropped->width * cropped->height * 4);
    if (debug_log_) WriteLog(1, "ZAV4KRES : CROP(CPU)  convert_Render(GPU)");
    return;
  }
  sink_->SetRenderType(kRenderStretchBlt);
  sink_->UpdateVideoBitmap(*rgb, rgb->linesize[0] * rgb->height, rgb->linesize[0]);
  if (debug_log_) WriteLog(1, "ZAV4KRES : CROP_CONVERT_RENDER(CPU)");
}

bool VideoFrameProcessor::InitFFmpegDecoder(int width, int height) {
  std::lock_guard lock(decode_mutex_);
  WriteLog(1, "FFMPEG : Initializing Codec");
  WriteLog(1, "MONITOR : Remote machine rect Width : %d, Height : %d", width, height);
  monitors_.remote_width = width;
  monitors_.remote_height = height;
  const bool hevc = !sink_ || sink_->IsHEVCProfile();
  int w = width, h = height;
  if (CropRequiredForPicture()) {
    w = monitors_.encoder_width;
    h = monitors_.encoder_height;
  }
  if (!FFmpegDecoder::CanHoldSize(w, h)) {
    // No session can go on without pictures; ending quietly would look like a wanted end.
    WriteLog(0, "DECODE : the host's screen of %d x %d is beyond what the decoder takes; the session ends", w, h);
    if (sink_) {
      sink_->ShowSessionFailure("The remote computer's screen (" + std::to_string(w) + " x " + std::to_string(h) +
                                ") is larger than this viewer can show. The session has ended.");
    }
    base::ProcessExit::Exit(kExitUnusableScreenSize);
  }
  repeat_.Reset();
  last_drawn_ = false;
  switch (decoder_.Init(w, h, hevc)) {
    case DecoderInitResult::kOk:
      return true;
    case DecoderInitResult::kFrameAllocFailed:
      return false;
    case DecoderInitResult::kNoDecoder:
      base::GetClock().SleepMs(100);
      base::ProcessExit::Exit(0);
    case DecoderInitResult::kCannotOpen:
      base::GetClock().SleepMs(200);
      base::ProcessExit::Exit(0);
  }
  return false;
}

bool VideoFrameProcessor::AdoptDecodedPicture(const AVFrame& picture) {
  std::lock_guard lock(decode_mutex_);
  return decoder_.AdoptPicture(picture);
}

void VideoFrameProcessor::CloseDecoder() {
  std::lock_guard lock(decode_mutex_);
  repeat_.Reset();
  last_drawn_ = false;
  decoder_.Close();
  WriteLog(1, "FFMPEG : Clear Codec resource");
}

}  // namespace viewer
