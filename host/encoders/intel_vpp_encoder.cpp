#include "host/encoders/intel_vpp_encoder.h"

#include <chrono>
#include <cstring>
#include <string>

#include "base/logger.h"
#include "host/encoders/bitrate_model.h"
#include "host/encoders/encoder_helpers.h"
#include "host/encoding/video_encoding_communicator.h"

namespace host {
namespace {

constexpr const char* kVppSourceFile = "intelvppencoder";
constexpr IntelEncoderVariant kVppVariant = {
    .source_file = kVppSourceFile,
    .tag = "INTEL_VPP",
    .prefix = "INTEL_VPP ",
    .no_session_line = "INTEL_VPP : Desktop : Could not create Video Session",
    .flushed_line = "INTEL_VPP:FlushEncoder",
    .close_probe_before_failure_line = true,
};

}  // namespace

mfxVideoParam MakeVppParameters(uint16_t frame_width, uint16_t frame_height, bool software) {
  WriteLog(0, "INTEL_VPP SetVppParameters::captured image w= %d,   H===%d", frame_width, frame_height);
  mfxVideoParam p;
  std::memset(&p, 0, sizeof(p));
  FillNv12FrameInfo(p.vpp.In, frame_width, frame_height);
  FillNv12FrameInfo(p.vpp.Out, frame_width, frame_height);
  p.AsyncDepth = 1;
  p.IOPattern = software ? (MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY)
                         : (MFX_IOPATTERN_IN_VIDEO_MEMORY | MFX_IOPATTERN_OUT_VIDEO_MEMORY);
  return p;
}

IntelVppEncoder::IntelVppEncoder(IntelEncoderDeps deps)
    : ThreadedQueue<Mpeg4FrameData>("Mpeg4 Frame Encoder", 3),
      IntelEncoderCommon(kVppVariant, std::move(deps)),
      encode_complete_event_(base::ResetKind::kManual, false, deps_.clock) {
  Start();
  SetHighestPriority();
}

IntelVppEncoder::~IntelVppEncoder() {
  destroying_ = true;
  running_ = false;
  WriteLog(0, "INTEL_VPP_ENCODER_DESTRUCTOR  started");
  encode_complete_event_.Set();
  JoinThreads();
  ReleaseCapture();
  {
    std::lock_guard<std::mutex> g(capture_mutex_);
    capture_.reset();
  }
  // The worker uses the members below; it ends before they go.
  Stop();
  CloseResources();
  WriteLog(0, "INTEL_VPP_ENCODER_DESTRUCTOR  set event m_encode_complete_event");
}

void IntelVppEncoder::SetEncodeOptions() {
  ChooseImplementation();
  WriteLog(0, "INTEL_VPP : SetEncodeOptions width = %d, height = %d", frame_width(), frame_height());
  target_kbps_ = TargetKbpsForBand(quality_band_);
}

int IntelVppEncoder::InitializeX(int monitor, const std::string& monitor_name, int viewer_width, int viewer_height,
                                 int* adapter_count, bool show_remote_cursor, bool debug_log, int connection_type,
                                 bool, int offset_x, int offset_y) {
  viewer_width_ = viewer_width;
  viewer_height_ = viewer_height;
  debug_log_ = debug_log;
  WriteLog(0, "INTEL_VPP : INITIALIZEX  WIDTH=%d, HEIGHT= %d", viewer_width, viewer_height);
  OpenDuplicationIfNeeded();
  for (;;) {
    if (adapter_count) *adapter_count = 0;
    std::unique_lock<std::mutex> cap(capture_mutex_);
    ReplaceCapture();
    if (InitializeFreshCapture(monitor, monitor_name, show_remote_cursor, connection_type, offset_x, offset_y,
                               debug_log, adapter_count) != 0)
      return -1;

    // The frame size is fixed by the first initialisation; an encoder is made again rather than resized.
    gpu::Device* device = capture_->GetDevice();
    compute_supported_ = IsComputeShaderSupported(device);
    if (pipeline_.frame_width() == 0) {
      const platform::CaptureRect r = capture_->GetOutputsRect();
      if (!pipeline_.UpdateViewerSize(r.width, r.height, viewer_width_, viewer_height_)) return -1;
      compute_device_pending_ = compute_supported_;
    }
    const uint16_t fw = static_cast<uint16_t>(frame_width()), fh = static_cast<uint16_t>(frame_height());
    cap.unlock();
    if (communicator_) communicator_->SetEncWidthAndHeight(fw, fh, false);
    SetEncodeOptions();

    std::lock_guard<std::mutex> g(capture_mutex_);
    // A repeated initialisation replaces everything the previous one made.
    CloseResourcesLocked();
    bool software = false;
    mfxStatus sts = OpenEncodeSession(&software);
    if (sts < MFX_ERR_NONE) return sts;

    vpp_params_ = MakeVppParameters(fw, fh, software);
    const int codec = communicator_ ? communicator_->GetCodecType() : -1;
    params_ = MakeEncodeParameters(codec, quality_band_, fw, fh, static_cast<uint16_t>(target_kbps_), software,
                                   ext_buffers_);
    // The encoder reads what the video-processing stage wrote.
    if (!software) params_.IOPattern = MFX_IOPATTERN_IN_VIDEO_MEMORY;
    encoder_created_ = true;

    if (software) {
      sts = AllocateSystemSurfaces();
      WriteLog(0, "INTEL_VPP SW Query Status %d", static_cast<int>(sts));
    } else {
      sts = AllocateVideoSurfaces();
      if (sts < MFX_ERR_NONE && communicator_ && FallBackToH264()) continue;
      WriteLog(0, "INTEL_VPP HW Query Status %d", static_cast<int>(sts));
    }
    if (sts < MFX_ERR_NONE) {
      PrintMfxStatus(sts, kVppSourceFile, __LINE__);
      return sts;
    }

    sts = DisableVppDefaultOpsAndAddExtendedVppBuffers();
    WriteLog(0, "INTEL_VPP DisableVppDefaultOpsAndAddExtendedVppBuffers. Ret: %s", std::to_string(sts).c_str());
    if (sts < MFX_ERR_NONE) return sts;

    WriteLog(0, "INTEL_VPP Initializing Media SDK VPP");
    sts = session_.mfx->VppInit(session_.session, &vpp_params_);
    WriteLog(0, "INTEL_VPP Initialized Media SDK VPP. Ret: %s", std::to_string(sts).c_str());
    if (sts == MFX_WRN_PARTIAL_ACCELERATION) sts = MFX_ERR_NONE;
    if (sts < MFX_ERR_NONE) {
      PrintMfxStatus(sts, kVppSourceFile, __LINE__);
      return sts;
    }

    return StartEncoder();
  }
}

bool IntelVppEncoder::IsComputeShaderSupported(const gpu::Device* device) const {
  return device && device->is_gl() && deps_.make_compute_device;
}

mfxStatus IntelVppEncoder::DisableVppDefaultOpsAndAddExtendedVppBuffers() {
  try {
    do_not_use_list_.assign(std::begin(kDoNotUse), std::end(kDoNotUse));
  } catch (const std::bad_alloc&) {
    PrintMfxStatus(MFX_ERR_MEMORY_ALLOC, kVppSourceFile, __LINE__);
    return MFX_ERR_MEMORY_ALLOC;
  }
  std::memset(&do_not_use_, 0, sizeof(do_not_use_));
  do_not_use_.Header.BufferId = MFX_EXTBUFF_VPP_DONOTUSE;
  do_not_use_.Header.BufferSz = sizeof(do_not_use_);
  do_not_use_.NumAlg = static_cast<mfxU32>(do_not_use_list_.size());
  do_not_use_.AlgList = do_not_use_list_.data();
  vpp_ext_buffers_[0] = &do_not_use_.Header;
  vpp_params_.ExtParam = vpp_ext_buffers_;
  vpp_params_.NumExtParam = 1;
  return MFX_ERR_NONE;
}

mfxStatus IntelVppEncoder::AllocateVideoSurfaces() {
  mfxFrameAllocRequest encode_request;
  std::memset(&encode_request, 0, sizeof(encode_request));
  mfxStatus sts = session_.mfx->EncodeQueryIOSurf(session_.session, &params_, &encode_request);
  if (sts < MFX_ERR_NONE) return sts;
  mfxFrameAllocRequest vpp_request[2];
  std::memset(vpp_request, 0, sizeof(vpp_request));
  sts = session_.mfx->VppQueryIOSurf(session_.session, &vpp_params_, vpp_request);
  if (sts < MFX_ERR_NONE) return sts;
  encode_request.Type |= MFX_MEMTYPE_FROM_VPPOUT;
  const mfxU16 out_count = static_cast<mfxU16>(encode_request.NumFrameSuggested + vpp_request[1].NumFrameSuggested);
  encode_request.NumFrameSuggested = out_count;
  vpp_request[0].Type |= gpu::kMfxWillWrite;
  if (!session_.allocator) return MFX_ERR_MEMORY_ALLOC;
  mfxFrameAllocator* a = session_.allocator->table();
  sts = a->Alloc(a->pthis, &vpp_request[0], &vpp_in_response_);
  if (sts < MFX_ERR_NONE) return sts;
  have_vpp_in_response_ = true;
  sts = a->Alloc(a->pthis, &encode_request, &vpp_out_response_);
  if (sts < MFX_ERR_NONE) return sts;
  have_vpp_out_response_ = true;
  AddVideoSurfaces(vpp_params_.vpp.In, vpp_in_response_, vpp_in_);
  AddVideoSurfaces(vpp_params_.vpp.Out, vpp_out_response_, vpp_out_);
  return MFX_ERR_NONE;
}

// A software implementation works in system memory: the stage's input surfaces and its output
// surfaces (the encoder's input) are plain NV12 pictures.
mfxStatus IntelVppEncoder::AllocateSystemSurfaces() {
  mfxFrameAllocRequest encode_request;
  std::memset(&encode_request, 0, sizeof(encode_request));
  mfxStatus sts = session_.mfx->EncodeQueryIOSurf(session_.session, &params_, &encode_request);
  if (sts < MFX_ERR_NONE) return sts;
  mfxFrameAllocRequest vpp_request[2];
  std::memset(vpp_request, 0, sizeof(vpp_request));
  sts = session_.mfx->VppQueryIOSurf(session_.session, &vpp_params_, vpp_request);
  if (sts < MFX_ERR_NONE) return sts;
  const int in_count = vpp_request[0].NumFrameSuggested;
  const int out_count = encode_request.NumFrameSuggested + vpp_request[1].NumFrameSuggested + params_.AsyncDepth;
  if (in_count == 0 || out_count == 0) return MFX_ERR_MEMORY_ALLOC;
  const size_t w = params_.mfx.FrameInfo.Width, h = params_.mfx.FrameInfo.Height;
  const size_t surface_bytes = w * h * 3 / 2;
  system_surface_bytes_.assign(surface_bytes * static_cast<size_t>(in_count + out_count), 0);
  for (int i = 0; i < in_count + out_count; ++i) {
    const bool in = i < in_count;
    uint8_t* y = system_surface_bytes_.data() + surface_bytes * static_cast<size_t>(i);
    (in ? vpp_in_ : vpp_out_).push_back(AddSystemSurface(in ? vpp_params_.vpp.In : vpp_params_.vpp.Out, y, w, h));
  }
  return MFX_ERR_NONE;
}

void IntelVppEncoder::CloseResourcesLocked() {
  if (encoder_created_ && session_.session) {
    session_.mfx->EncodeClose(session_.session);
    session_.mfx->VppClose(session_.session);
  }
  encoder_created_ = false;
  vpp_in_.clear();
  vpp_out_.clear();
  surface_records_.clear();
  system_surface_bytes_.clear();
  system_surface_bytes_.shrink_to_fit();
  ClearBitstream();
  do_not_use_list_.clear();
  if (session_.allocator) {
    mfxFrameAllocator* a = session_.allocator->table();
    if (have_vpp_in_response_) a->Free(a->pthis, &vpp_in_response_);
    if (have_vpp_out_response_) a->Free(a->pthis, &vpp_out_response_);
  }
  have_vpp_in_response_ = have_vpp_out_response_ = false;
  std::memset(&vpp_in_response_, 0, sizeof(vpp_in_response_));
  std::memset(&vpp_out_response_, 0, sizeof(vpp_out_response_));
  session_.Close();
  WriteLog(0, "INTEL_VPP::CloseResources end");
}

int IntelVppEncoder::RunEncode(const CursorRecord* cursor) {
  if (Debug()) WriteLog(0, "INTEL_VPP======================================================================RunEncode");
  return IntelEncoderCommon::RunEncode(cursor);
}

mfxStatus IntelVppEncoder::RunVpp(mfxFrameSurface1* in, mfxFrameSurface1* out, mfxSyncPoint* sync) {
  for (;;) {
    *sync = nullptr;
    const mfxStatus sts = session_.mfx->VppRunFrameVPPAsync(session_.session, in, out, nullptr, sync);
    if (sts != MFX_WRN_DEVICE_BUSY || destroying_) return sts;
    clock().SleepMs(1);
  }
}

int IntelVppEncoder::FlushEncoder() {
  running_ = false;
  encode_complete_event_.Set();
  JoinThreads();
  std::lock_guard<std::mutex> g(capture_mutex_);
  if (!session_.session || !encoder_created_) return 0;
  mfxStatus sts = MFX_ERR_NONE;
  // Pictures still inside the video-processing stage go through the encoder first.
  for (;;) {
    const int out = FindFreeSurface(vpp_out_.data(), static_cast<int>(vpp_out_.size()));
    if (out < 0) {
      PrintMfxStatus(static_cast<mfxStatus>(kNoFreeSurface), kVppSourceFile, __LINE__);
      return kNoFreeSurface;
    }
    mfxSyncPoint vpp_sync = nullptr;
    sts = RunVpp(nullptr, vpp_out_[static_cast<size_t>(out)], &vpp_sync);
    if (sts != MFX_ERR_NONE) break;
    mfxSyncPoint sync = nullptr;
    sts = Submit(nullptr, vpp_out_[static_cast<size_t>(out)], &sync);
    if (sts != MFX_ERR_NONE) break;
    sts = session_.mfx->CoreSyncOperation(session_.session, sync, kSyncWaitMs);
    if (sts < MFX_ERR_NONE) {
      PrintMfxStatus(sts, kVppSourceFile, __LINE__);
      return sts;
    }
    std::lock_guard<std::mutex> b(bitstream_mutex_);
    bitstream_.DataLength = 0;
  }
  if (sts == MFX_ERR_MORE_DATA) sts = MFX_ERR_NONE;
  if (sts < MFX_ERR_NONE) {
    PrintMfxStatus(sts, kVppSourceFile, __LINE__);
    return sts;
  }
  return DrainEncoder();
}

int IntelVppEncoder::LoadRawRGBFrameDDA(const CursorRecord* cursor) {
  const bool force = repeat_frame_.exchange(false);
  const int64_t start = clock().NowMs();
  CapturedFrame frame;
  const int status = CaptureWithRetries(cursor, force, /*stop_when_not_running=*/true, &frame);
  if (status != 0) return status;
  capture_->m_alwaysDeliver = false;
  capture_->m_firstFrame = false;
  const int64_t captured = clock().NowMs();
  capture_ms_ += static_cast<uint64_t>(captured - start);
  ++capture_frames_;
  if (Debug())
    WriteLog(0, "INTEL_VPP LoadRawRGBFrameDDA : ======================CAPTURE (msec)\t: %lld",
             static_cast<long long>(captured - start));
  VppFramePipeline::PlaneSet planes;
  const platform::BgraFrame* desktop = frame.texture ? frame.texture : capture_->GetCapturedTexture();
  const bool converted = pipeline_.Process(*desktop, &planes, [&] {
    if (Debug())
      WriteLog(0, "INTEL_VPP LoadRawRGBFrameDDA : ===============runResizeComputeShader  TIME (msec)\t: %lld",
               static_cast<long long>(clock().NowMs() - captured));
  });
  capture_->ReleaseFrame();
  const int64_t scaled = clock().NowMs();
  scale_ms_ += static_cast<uint64_t>(scaled - captured);
  if (Debug())
    WriteLog(0, "INTEL_VPP LoadRawRGBFrameDDA : runRgbToYuvComputeShader ==================SCALE  TIME (msec)\t: %lld",
             static_cast<long long>(scaled - captured));
  if (!converted) return kCaptureFailed;
  auto record = std::make_shared<Mpeg4FrameData>();
  record->SetLuma(planes.y);
  record->SetChromaU(planes.u);
  record->SetChromaV(planes.v);
  Push(std::move(record));  // a full queue drops the frame (counted)
  return 0;
}

void IntelVppEncoder::CaptureThread() {
  WriteLog(0, "INTEL_VPP StartDIrectxCaptureAndScalingThread thread created");
  while (ThreadsMayRun()) {
    capture_scale_event_.Wait();
    if (!running_) break;
    // Runs free once woken; only a failed capture sends it back to waiting.
    while (running_) {
      // The session's end, unlike the encoder's, ends the thread from inside the capture loop.
      if (!communicator_->IsRunning()) {
        WriteLog(0, "INTEL_VPP StartDIrectxCaptureAndScalingThread thread exited");
        return;
      }
      if (Debug()) WriteLog(0, "INTEL_VPP StartDIrectxCaptureAndScalingThread frame capture started");
      communicator_->SwitchToInputDesktop();
      if (rate_change_pending_ && frame_width() > 0) {
        rate_change_pending_ = false;
        std::lock_guard<std::mutex> g(capture_mutex_);
        ResetBitrate(GetQualityBitrate(quality_level_, frame_width(), frame_height()));
        WriteLog(0, "INTEL_VPP Resetting Bitrate");
      }
      std::unique_lock<std::mutex> cap(capture_mutex_);
      int status;
      if (!session_.allocator || !capture_ || vpp_in_.empty()) {
        WriteLog(0, "INTEL_VPP StartDIrectxCaptureAndScalingThread::pmfxallocator or surface is NULL");
        status = kCaptureFailed;
      } else {
        if (compute_device_pending_.exchange(false)) {
          // GL objects belong to the thread whose context is current: this one.
          pipeline_.SetComputeDevice(deps_.make_compute_device());
          WriteLog(0, pipeline_.has_compute_device() ? "INTEL_VPP compute passes run on the GPU"
                                                      : "INTEL_VPP compute passes run on the CPU");
        }
        CursorRecord cursor;
        const bool have_cursor = CopyCursor(&cursor);
        status = LoadRawRGBFrameDDA(have_cursor ? &cursor : nullptr);
      }
      if (status == 0)
        capture_status_ = 0;
      else
        PublishCaptureFailure(status);
      if (!first_frame_done_) communicator_->OnIntelCaptureDone();
      cap.unlock();
      if (status != 0) {
        WriteLog(0, "INTEL_VPP StartDIrectxCaptureAndScalingThread::go to wait for m_capture_scale_event event");
        break;
      }
    }
  }
  WriteLog(0, "INTEL_VPP StartDIrectxCaptureAndScalingThread  exited");
}

int IntelVppEncoder::ThreadAction(std::shared_ptr<Mpeg4FrameData> frame) {
  if (Debug()) WriteLog(0, "INTEL_VPP captured frame ready in ThreadAction");
  {
    std::lock_guard<std::mutex> h(handoff_mutex_);
    // A completion signalled for an earlier step must not release this frame before it is copied.
    encode_complete_event_.Reset();
    current_ = std::move(frame);
    frame_captured_ = true;
    frame_waiting_ = true;
    if (request_from_enc_thread_) {
      if (Debug())
        WriteLog(0,
                 "INTEL_VPP captured frame ready now trigger encode event ThreadAction "
                 "SetEvent(thisClass->m_intel_encode_event)");
      encode_event_.Set();
    }
  }
  if (running_ && !destroying_) {
    encode_complete_event_.Wait();
    encode_complete_event_.Reset();
  }
  if (Debug()) WriteLog(0, "INTEL_VPP================================ThreadAction completed, go for another pop");
  return 1;
}

mfxStatus IntelVppEncoder::CopyPlanesToSurface(mfxFrameSurface1* surface) {
  std::shared_ptr<Mpeg4FrameData> frame;
  {
    std::lock_guard<std::mutex> h(handoff_mutex_);
    frame = current_;
  }
  if (!frame || !frame->luma() || !frame->chroma_u() || !frame->chroma_v()) return MFX_ERR_NULL_PTR;
  const int fw = frame_width(), fh = frame_height();
  const size_t luma = static_cast<size_t>(fw) * fh;
  if (frame->luma()->size() < luma || frame->chroma_u()->size() < luma / 4 || frame->chroma_v()->size() < luma / 4)
    return MFX_ERR_NOT_ENOUGH_BUFFER;
  mfxFrameData& d = surface->Data;
  const bool lock = d.MemId && session_.allocator;
  mfxFrameAllocator* a = lock ? session_.allocator->table() : nullptr;
  if (lock) {
    const mfxStatus sts = a->Lock(a->pthis, d.MemId, &d);
    if (sts < MFX_ERR_NONE) return sts;
  }
  mfxStatus sts = MFX_ERR_NONE;
  if (!d.Y || !d.UV || d.Pitch < fw) {
    sts = MFX_ERR_LOCK_MEMORY;
  } else {
    const uint8_t* y = frame->luma()->data();
    const uint8_t* u = frame->chroma_u()->data();
    const uint8_t* v = frame->chroma_v()->data();
    for (int row = 0; row < fh; ++row)
      std::memcpy(d.Y + static_cast<size_t>(row) * d.Pitch, y + static_cast<size_t>(row) * fw, static_cast<size_t>(fw));
    for (int row = 0; row < fh / 2; ++row) {
      uint8_t* uv = d.UV + static_cast<size_t>(row) * d.Pitch;
      const uint8_t* ur = u + static_cast<size_t>(row) * (fw / 2);
      const uint8_t* vr = v + static_cast<size_t>(row) * (fw / 2);
      for (int x = 0; x < fw / 2; ++x) {
        uv[2 * x] = ur[x];
        uv[2 * x + 1] = vr[x];
      }
    }
  }
  if (lock) a->Unlock(a->pthis, d.MemId, &d);
  return sts;
}

bool IntelVppEncoder::FrameWaiting() {
  std::lock_guard<std::mutex> h(handoff_mutex_);
  return frame_captured_ || frame_waiting_;
}

void IntelVppEncoder::FinishStep(int status) {
  encode_status_ = status;
  communicator_->NotifyFrameEncoded();
}

void IntelVppEncoder::EncodeThread() {
  encode_status_ = 0;
  WriteLog(0, "INTEL_VPP StartIntelEncodingThread thread created");
  while (ThreadsMayRun()) {
    if (Debug())
      WriteLog(0, "INTEL_VPP======================================================================m_intel_encode_event  "
                  "waiting");
    encode_event_.Wait();
    if (!running_) break;
    if (Debug())
      WriteLog(0, "INTEL_VPP======================================================================m_intel_encode_event  "
                  "triggered");
    if (!communicator_->IsRunning()) {
      WriteLog(0, "INTEL_VPP StartIntelEncodingThread thread exited");
      return;
    }
    if (!session_.allocator || vpp_in_.empty() || vpp_out_.empty()) {
      // The grabber waits for frame done without limit, so even this step reports.
      WriteLog(0, "INTEL_VPP StartIntelEncodingThread::pmfxallocator or surface is NULL");
      FinishStep(MFX_ERR_NOT_INITIALIZED);
      continue;
    }
    if (FrameWaiting()) {
      communicator_->SavePreviousScreenSize();
      if (communicator_->ReturnPacingCredit()) {
        if (Debug())
          WriteLog(0, "INTEL_VPP StartIntelEncodingThread: desktop capture is paused so skip StartIntelEncodingThread");
        {
          std::lock_guard<std::mutex> h(handoff_mutex_);
          request_from_enc_thread_ = false;
          frame_waiting_ = false;
        }
        frame_skipped_ = true;
        frame_captured_ = false;
        communicator_->NotifyFrameEncoded();
        encode_complete_event_.Set();
        continue;
      }
    } else {
      if (capture_status_ != 0) {
        ReportPreviousCaptureFailure();
        encode_complete_event_.Set();
        continue;
      }
      std::unique_lock<std::mutex> h(handoff_mutex_);
      if (!frame_captured_ && !frame_waiting_) {
        request_from_enc_thread_ = true;
        h.unlock();
        if (Debug())
          WriteLog(0,
                   "INTEL_VPP StartIntelEncodingThread::frame capture still happening,once completed set the encoding "
                   "event from capture thread");
        continue;
      }
      if (Debug()) WriteLog(0, "INTEL_VPP StartIntelEncodingThread::directx capture happened so call encode");
    }
    {
      std::lock_guard<std::mutex> h(handoff_mutex_);
      request_from_enc_thread_ = false;
      frame_captured_ = false;
      frame_waiting_ = false;
    }
    const int64_t start = clock().NowMs();
    const int in = FindFreeSurface(vpp_in_.data(), static_cast<int>(vpp_in_.size()));
    if (in < 0) {
      PrintMfxStatus(static_cast<mfxStatus>(kNoFreeSurface), kVppSourceFile, __LINE__);
      encode_complete_event_.Set();
      FinishStep(kNoFreeSurface);
      continue;
    }
    mfxFrameSurface1* in_surface = vpp_in_[static_cast<size_t>(in)];
    mfxStatus sts = CopyPlanesToSurface(in_surface);
    // The worker may hand over the next frame now.
    encode_complete_event_.Set();
    if (sts < MFX_ERR_NONE) {
      PrintMfxStatus(sts, kVppSourceFile, __LINE__);
      FinishStep(sts);
      continue;
    }
    in_surface->Data.TimeStamp = static_cast<mfxU64>(WallClockMs());
    const int out = FindFreeSurface(vpp_out_.data(), static_cast<int>(vpp_out_.size()));
    if (out < 0) {
      PrintMfxStatus(static_cast<mfxStatus>(kNoFreeSurface), kVppSourceFile, __LINE__);
      FinishStep(kNoFreeSurface);
      continue;
    }
    mfxFrameSurface1* out_surface = vpp_out_[static_cast<size_t>(out)];
    mfxSyncPoint vpp_sync = nullptr;
    sts = RunVpp(in_surface, out_surface, &vpp_sync);
    if (sts < MFX_ERR_NONE) {
      PrintMfxStatus(sts, kVppSourceFile, __LINE__);
      FinishStep(sts);
      continue;
    }
    // The first frames after construction are IDR frames whatever was asked.
    const uint32_t submitted = ++key_frame_counter_;
    mfxEncodeCtrl ctrl = KeyFrameControl();
    const bool key = force_key_frame_.exchange(false) || submitted <= static_cast<uint32_t>(kIdrFrames);
    mfxSyncPoint sync = nullptr;
    sts = Submit(key ? &ctrl : nullptr, out_surface, &sync);
    if (sts == MFX_ERR_NONE) {
      sts = session_.mfx->CoreSyncOperation(session_.session, sync, kSyncWaitMs);
      if (sts < MFX_ERR_NONE) PrintMfxStatus(sts, kVppSourceFile, __LINE__);
    } else if (sts < MFX_ERR_NONE) {
      PrintMfxStatus(sts, kVppSourceFile, __LINE__);
    }
    const int64_t took = clock().NowMs() - start;
    if (Debug())
      WriteLog(0, "INTEL_VPP ENCODE :   SyncOperation TIME (msec)\t: %lld", static_cast<long long>(took));
    encode_ms_ += static_cast<uint64_t>(took);
    if (sts == MFX_ERR_NONE) ++encoded_frames_;
    FinishStep(sts);
  }
  WriteLog(0, "INTEL_VPP StartIntelEncodingThread Exited");
}

}  // namespace host
