#include "host/encoders/amf_encoder.h"

#include <chrono>

#include "base/logger.h"
#include "host/encoders/bitrate_model.h"
#include "host/encoders/encoder_helpers.h"
#include "host/encoding/video_encoding_communicator.h"

namespace host {

AmfEncoder::AmfEncoder(AmfEncoderDeps deps) : deps_(std::move(deps)) {
  runtime_ = deps_.make_runtime ? deps_.make_runtime() : gpu::CreateSystemAmfRuntime();
}

AmfEncoder::~AmfEncoder() {
  // Silent: the flush line belongs to the session's own tear-down of an AMD session.
  ReleaseAmf();
  ReleaseCapture();
}

bool AmfEncoder::InitAmfRuntime() {
  if (!runtime_ || runtime_->Init() != gpu::kAmfOk) {
    WriteLog(0, "AMF Failed to initialize");
    return false;
  }
  ++runtime_uses_;
  return true;
}

int AmfEncoder::InitDuplication(int monitor, const std::string& name, int* adapter_count, bool show_cursor,
                                bool debug_log, int connection_type, bool switch_monitor, int offset_x, int offset_y) {
  if (switch_monitor) {
    WriteLog(0, "AMD : processing Switch monitor : Monitor No : %d", monitor);
    if (!capture_) {
      WriteLog(0, "AMD : DIRECTX : processing Switch monitor.. D3D class NULL");
      return 0;
    }
    if (capture_->Initialize(monitor, name, show_cursor, connection_type, offset_x, offset_y) < 0) {
      WriteLog(0, "AMD : DIRECTX : Reintialized YUV objects failed during Switch monitor.");
      return 1;
    }
    return 0;
  }
  WriteLog(0, "AMD : DIRECTX : Monitor NO : %d", monitor);
  const int r = capture_->InitializeDx(1, adapter_count, debug_log);
  if (adapter_count && *adapter_count >= 2 && monitor == 0) {
    WriteLog(0,
             "AMD : DIRECTX : Machine supports %d Adapters and monitor selected %d so We wont support DIRECTX "
             "switching to bitblt",
             *adapter_count, monitor);
    return 2;
  }
  if (r != 0) return r;
  if (capture_->Initialize(monitor, name, show_cursor, connection_type, offset_x, offset_y) < 0) {
    WriteLog(0, "AMD : DIRECTX : Reintialized YUV objects failed during Switch monitor.");
    return 1;
  }
  WriteLog(0, "AMD : DIRECTX : InitialisingDevice return Success Enc");
  return r;
}

int AmfEncoder::InitializeX(int monitor, const std::string& monitor_name, int, int, int* adapter_count,
                            bool show_remote_cursor, bool debug_log, int connection_type, bool switch_monitor,
                            int offset_x, int offset_y) {
  if (!deps_.capture.duplication && deps_.open_duplication) {
    duplication_owner_ = deps_.open_duplication();
    deps_.capture.duplication = duplication_owner_.get();
  }
  if (!switch_monitor) {
    if (capture_) {
      capture_.reset();
      WriteLog(0, "AMD : DIRECTX : deleted directx capture module.");
    }
    capture_ = std::make_unique<DuplicationCapture>(deps_.capture);
  }
  if (adapter_count) *adapter_count = 0;
  if (InitDuplication(monitor, monitor_name, adapter_count, show_remote_cursor, debug_log, connection_type,
                      switch_monitor, offset_x, offset_y) != 0) {
    WriteLog(0, "AMD : DIRECTX : Duplication Manager couldn't be initialized.");
    return -1;
  }
  if (!capture_) return 0;
  // The encode size is the capture's, whatever the caller asked for.
  const platform::CaptureRect r = capture_->GetOutputsRect();
  width_ = static_cast<uint32_t>(r.width);
  height_ = static_cast<uint32_t>(r.height);
  return InitAmfEncoder() ? 0 : -1;
}

bool AmfEncoder::InitAmfEncoder() {
  bytes_encoded_ = 0;
  if (!InitAmfRuntime()) return false;
  gpu::AmfFactory* factory = runtime_->GetFactory();
  if (context_) context_->Terminate();
  context_.reset();
  gpu::AmfResult res = factory ? factory->CreateContext(&context_) : gpu::kAmfNoDevice;
  if (res != gpu::kAmfOk) {
    WriteLog(0, "AMD : Error during at CreateContext : Error : %d", res);
    return false;
  }
  if (encoder_) encoder_->Terminate();
  encoder_.reset();
  res = factory->CreateComponent(*context_, "AMFVideoEncoderVCE_AVC", &encoder_);
  if (res != gpu::kAmfOk) {
    WriteLog(0, "AMD : Error during at CreateComponent : Error : %d", res);
    return false;
  }
  WriteLog(0, "AMD : Encode type : AMFVideoEncoderVCE_AVC");
  struct Step {
    const char* name;
    gpu::AmfVariant value;
    const char* failure;
  };
  const int w = static_cast<int>(width_), h = static_cast<int>(height_);
  // The B-picture pattern and the speed preset stay the component's defaults: nothing asks for them.
  const Step steps[] = {
      {"Usage", gpu::AmfVariant::Int(2), "AMD : Error during at AMF_VIDEO_ENCODER_USAGE : Error : %d"},
      {"TargetBitrate", gpu::AmfVariant::Int(kInitialBitrate),
       "AMD : Error during at AMF_VIDEO_ENCODER_TARGET_BITRATE : Error : %d : Bitrate : 8000000L"},
      {"FrameSize", gpu::AmfVariant::Size(w, h),
       "AMD : Error during at AMF_VIDEO_ENCODER_FRAMESIZE : Error : %d : Width : %d , Height : %d"},
      {"FrameRate", gpu::AmfVariant::Rate(60, 1),
       "AMD : Error during at AMF_VIDEO_ENCODER_FRAMERATE : Error : %d : FrameRate : 60"},
      {"Profile", gpu::AmfVariant::Int(66), "AMD : Error during at AMF_VIDEO_ENCODER_PROFILE : Error : %d"},
      {"IDRPeriod", gpu::AmfVariant::Int(kIdrPeriod), "AMD : Error during at AMF_VIDEO_ENCODER_IDR_PERIOD : Error : %d"},
      {"RateControlMethod", gpu::AmfVariant::Int(0),
       "AMD : Error during at AMF_VIDEO_ENCODER_RATE_CONTROL_METHOD : Error : %d"},
      {"MinQP", gpu::AmfVariant::Int(10), "AMD : Error during at AMF_VIDEO_ENCODER_MIN_QP : Error : %d"},
      {"MaxQP", gpu::AmfVariant::Int(40), "AMD : Error during at AMF_VIDEO_ENCODER_MAX_QP : Error : %d"},
  };
  for (const Step& s : steps) {
    res = encoder_->SetProperty(s.name, s.value);
    if (res != gpu::kAmfOk) {
      WriteLog(0, s.failure, res, w, h);
      return false;
    }
  }
  res = encoder_->Init(gpu::kAmfSurfaceNv12, w, h);
  if (res != gpu::kAmfOk) {
    WriteLog(0, "AMD : Initialize AMD Failed : Error : %d", res);
    return false;
  }
  WriteLog(0, "AMD : Initialize AMD successfull.");
  return true;
}

void AmfEncoder::UpdateQuality(int level) {
  quality_level_ = NormaliseQualityLevel(level);
  bitrate_change_pending_ = true;
  key_frame_pending_ = true;
  WriteLog(0, "AMD : Received Quality protocol : Qulaity no : %d, Input : %d", level, quality_level_.load());
}

int AmfEncoder::Finish(int status) {
  last_status_ = status;
  // The grabber waits for frame done after every frame, as with the threaded encoders.
  if (deps_.communicator) deps_.communicator->NotifyFrameEncoded();
  return status;
}

int AmfEncoder::RunEncode(const CursorRecord* cursor) {
  if (!encoder_ || !context_ || !capture_) return Finish(gpu::kAmfNoDevice);
  if (bitrate_change_pending_.exchange(false)) {
    const int rate = GetQualityBitrate(quality_level_, static_cast<int32_t>(width_), static_cast<int32_t>(height_),
                                       /*log_limits=*/true);
    if (encoder_->SetProperty("TargetBitrate", gpu::AmfVariant::Int(static_cast<int64_t>(rate) * 1000)) != gpu::kAmfOk)
      WriteLog(0, "AMD : Failed to chnage new bitrate during AMF_VIDEO_ENCODER_TARGET_BITRATE");
    WriteLog(0, "AMD : Changed bitrate : %d", rate);
  }
  input_.reset();
  gpu::AmfResult res = context_->AllocSurface(gpu::kAmfMemoryHost, gpu::kAmfSurfaceNv12, static_cast<int>(width_),
                                              static_cast<int>(height_), &input_);
  if (res != gpu::kAmfOk) {
    WriteLog(0, "AMD : Failed at AllocSurface : Error : %d", res);
    return Finish(res);
  }
  if (CaptureIntoSurface(cursor) == 1) return Finish(1);
  if (key_frame_pending_.exchange(false)) {
    input_->SetProperty("ForcePictureType", gpu::AmfVariant::Int(2));
    WriteLog(0, "AMD : Sending Key Frame.");
  }
  input_->SetPts(WallClockMs());
  res = encoder_->SubmitInput(input_);
  if (res != gpu::kAmfOk) {
    WriteLog(0, "AMD : Failed at SubmitInput : Error : %d", res);
    return Finish(res);
  }
  std::shared_ptr<gpu::AmfBuffer> data;
  const int64_t deadline = clock().NowMs() + kOutputLimitMs;
  for (;;) {
    res = encoder_->QueryOutput(&data);
    if (data || res == gpu::kAmfEof) break;
    // A picture that never comes out is a failure, not a wait without end.
    if (clock().NowMs() >= deadline) {
      WriteLog(0, "AMD : amfencode data not generated !!");
      return Finish(gpu::kAmfFail);
    }
    clock().SleepMs(1);
  }
  if (data) {
    output_ = data;
    bytes_encoded_ += static_cast<uint32_t>(data->GetSize());
  } else {
    WriteLog(0, "AMD : amfencode data not generated !!");
  }
  return Finish(data ? gpu::kAmfOk : res);
}

int AmfEncoder::CaptureIntoSurface(const CursorRecord* cursor) {
  int waited = 0;
  bool force = repeat_frame_.exchange(false);
  for (;;) {
    CapturedFrame frame;
    bool no_new = false;
    int elapsed = 0;
    if (const int d = draw_cursor_request_.load(); d >= 0) capture_->SetDrawCursor(d == 1);
    const int r = capture_->CaptureFrame(&frame, cursor, &no_new, force, &elapsed, nullptr);
    if (r == kCaptureNoChange && no_new) {
      waited += elapsed;
      // A still desktop is sent again now and then, so the viewer is never left without a frame.
      if (waited >= kForceAfterMs) force = true;
      continue;
    }
    if (r != kCaptureFrameReady) {
      ++capture_->m_failureCount;
      WriteLog(0, "AMD : Could not get the frame go for reinitialize, Count : [%d].. Error : [%d]",
               capture_->m_failureCount.load(), r);
      return 1;
    }
    capture_->m_firstFrame = false;
    capture_->DrawFrame();
    if (!input_->GetPlaneAt(0) || !input_->GetPlaneAt(1)) return 1;
    capture_->CopyFrameToNV12Texture(nullptr, input_.get());
    return 0;
  }
}

std::vector<EncodedPacket> AmfEncoder::GetBitstream() {
  std::vector<EncodedPacket> out;
  if (output_ && output_->GetSize() > 0) {
    EncodedPacket p;
    p.data.assign(output_->GetNative(), output_->GetNative() + output_->GetSize());
    p.pts = output_->GetPts();
    out.push_back(std::move(p));
  }
  output_.reset();
  return out;
}

void AmfEncoder::ReleaseCapture() {
  if (capture_) capture_->ReleaseDirectXDevice();
}

void AmfEncoder::Terminate() {
  ReleaseAmf();
  WriteLog(0, "AMD : Encoder flush done.");
}

void AmfEncoder::ReleaseAmf() {
  input_.reset();
  if (encoder_) {
    encoder_->Terminate();
    encoder_.reset();
  }
  if (context_) {
    context_->Terminate();
    context_.reset();
  }
  for (; runtime_uses_ > 0; --runtime_uses_) runtime_->Terminate();
}

}  // namespace host
