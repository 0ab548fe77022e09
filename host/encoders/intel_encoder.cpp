#include "host/encoders/intel_encoder.h"

#include <chrono>
#include <cstring>

#include "base/logger.h"
#include "host/encoders/bitrate_model.h"
#include "host/encoders/encoder_helpers.h"
#include "host/encoding/video_encoding_communicator.h"

namespace host {
namespace {

constexpr const char* kIntelSourceFile = "intelencoder";
constexpr IntelEncoderVariant kIntelVariant = {
    .source_file = kIntelSourceFile,
    .tag = "INTEL",
    .prefix = "",
    .no_session_line = "ZAV : Desktop : Could not create Video Session",
    .flushed_line = "IntelEncoder:FlushEncoder",
    .close_probe_before_failure_line = false,
};
std::atomic<int> g_mismatch_counter{0};

}  // namespace

int IntelEncoder::mismatch_counter() { return g_mismatch_counter.load(); }
void IntelEncoder::set_mismatch_counter(int value) { g_mismatch_counter = value; }

IntelEncoder::IntelEncoder(IntelEncoderDeps deps) : IntelEncoderCommon(kIntelVariant, std::move(deps)) {}

IntelEncoder::~IntelEncoder() {
  destroying_ = true;
  running_ = false;
  WriteLog(0, "INTEL_ENCODER_DESTRUCTOR  started");
  JoinThreads();
  ReleaseCapture();
  capture_.reset();
  CloseResources();
  session_.Close();
  WriteLog(0, "INTEL_ENCODER_DESTRUCTOR completed");
}

int IntelEncoder::SetEncodeOptions() {
  ChooseImplementation();
  const platform::CaptureRect r = capture_->GetOutputsRect();
  height_ = static_cast<uint16_t>(r.height);
  width_ = static_cast<uint16_t>(r.width);
  WriteLog(0, "before==============================SetEncodeOptions width = %d, height = %d", width_, height_);
  int result = 0;
  if (communicator_) {
    const auto sizes = communicator_->GetMonitorSizeList();
    const size_t k = static_cast<size_t>(monitor_ > 0 ? monitor_ - 1 : 0);
    if (k < sizes.size()) {
      if (height_ != sizes[k].second) {
        height_ = static_cast<uint16_t>(sizes[k].second);
        result = -1;
      }
      if (width_ != sizes[k].first) {
        width_ = static_cast<uint16_t>(sizes[k].first);
        result = -1;
      }
    }
  }
  WriteLog(0, "after==============================SetEncodeOptions width = %d, height = %d", width_, height_);
  target_kbps_ = TargetKbpsForBand(quality_band_);
  return result;
}

int IntelEncoder::InitializeX(int monitor, const std::string& monitor_name, int, int, int* adapter_count,
                              bool show_remote_cursor, bool debug_log, int connection_type, bool switch_monitor,
                              int offset_x, int offset_y) {
  monitor_ = monitor;
  debug_log_ = debug_log;
  OpenDuplicationIfNeeded();
  bool keep_capture = switch_monitor && deps_.keep_capture_on_switch;
  for (;;) {
    if (adapter_count) *adapter_count = 0;
    if (keep_capture) {
      WriteLog(0, "INTEL : processing Switch monitor : Monitor No : %d", monitor);
      std::lock_guard<std::mutex> g(capture_mutex_);
      // Without a capture object there is nothing to switch: the set-up fails at once.
      if (!capture_) {
        WriteLog(0, "INTEL : processing Switch monitor.. D3D class NULL");
        return -1;
      }
      if (capture_->Initialize(monitor, monitor_name, show_remote_cursor, connection_type, offset_x, offset_y) < 0) {
        WriteLog(0, "DIRECTX : Reintialized YUV objects failed during Switch monitor.");
        WriteLog(0, "DIRECTX : Duplication Manager couldn't be initialized.");
        return -1;
      }
    } else {
      {
        std::lock_guard<std::mutex> g(capture_mutex_);
        ReplaceCapture();
      }
      if (InitializeFreshCapture(monitor, monitor_name, show_remote_cursor, connection_type, offset_x, offset_y,
                                 debug_log, adapter_count) != 0)
        return -1;
    }
    if (communicator_) communicator_->SetEncWidthAndHeight(0, 0, false);

    if (SetEncodeOptions() == -1) {
      WriteLog(0, "INTEL : attended first connection case, resolution mismatch so go for DIRECTX reinitialize");
      if (g_mismatch_counter.load() < kMismatchRetries) {
        ++g_mismatch_counter;
        keep_capture = false;  // a size that disagrees is tried again on a fresh capture
        continue;
      }
      g_mismatch_counter = 0;
      if (communicator_) communicator_->SetBitBltCapture(true);
      return -2;
    }

    // A repeated initialisation replaces everything the previous one made.
    std::lock_guard<std::mutex> g(capture_mutex_);
    CloseResourcesLocked();
    session_.Close();
    bool software = false;
    mfxStatus sts = OpenEncodeSession(&software);
    if (sts < MFX_ERR_NONE) return sts;

    const int codec = communicator_ ? communicator_->GetCodecType() : -1;
    params_ = MakeEncodeParameters(codec, quality_band_, width_, height_, static_cast<uint16_t>(target_kbps_),
                                   software, ext_buffers_, deps_.log_parameter_set);
    encoder_created_ = true;

    if (software) {
      sts = AllocateSystemSurfaces();
      WriteLog(0, "SW Query Status %d", static_cast<int>(sts));
    } else {
      sts = AllocateVideoSurfaces();
      if (sts < MFX_ERR_NONE) {
        if (communicator_ && FallBackToH264()) continue;
        WriteLog(0, "HW Query Status %d", static_cast<int>(sts));
        PrintMfxStatus(sts, kIntelSourceFile, __LINE__);
        return sts;
      }
    }
    if (sts < MFX_ERR_NONE) {
      PrintMfxStatus(sts, kIntelSourceFile, __LINE__);
      return sts;
    }

    return StartEncoder();
  }
}

mfxStatus IntelEncoder::AllocateSystemSurfaces() {
  mfxFrameAllocRequest request;
  std::memset(&request, 0, sizeof(request));
  mfxStatus sts = session_.mfx->EncodeQueryIOSurf(session_.session, &params_, &request);
  if (sts < MFX_ERR_NONE) return sts;
  const int count = request.NumFrameSuggested + params_.AsyncDepth;
  if (count == 0) return MFX_ERR_MEMORY_ALLOC;
  const size_t w = Align16(params_.mfx.FrameInfo.Width), h = Align16(params_.mfx.FrameInfo.Height);
  const size_t surface_bytes = w * h * 12 / 8;
  system_surface_bytes_.assign(surface_bytes * static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    uint8_t* y = system_surface_bytes_.data() + surface_bytes * static_cast<size_t>(i);
    surfaces_.push_back(AddSystemSurface(params_.mfx.FrameInfo, y, w, h));
  }
  return MFX_ERR_NONE;
}

mfxStatus IntelEncoder::AllocateVideoSurfaces() {
  mfxFrameAllocRequest request;
  std::memset(&request, 0, sizeof(request));
  mfxStatus sts = session_.mfx->EncodeQueryIOSurf(session_.session, &params_, &request);
  if (sts < MFX_ERR_NONE) return sts;
  request.NumFrameSuggested = static_cast<mfxU16>(request.NumFrameSuggested + params_.AsyncDepth);
  request.Type |= gpu::kMfxWillWrite;
  if (!session_.allocator) return MFX_ERR_MEMORY_ALLOC;
  mfxFrameAllocator* a = session_.allocator->table();
  sts = a->Alloc(a->pthis, &request, &alloc_response_);
  if (sts < MFX_ERR_NONE) return sts;
  have_alloc_response_ = true;
  AddVideoSurfaces(params_.mfx.FrameInfo, alloc_response_, surfaces_);
  return MFX_ERR_NONE;
}

void IntelEncoder::FreeSurfaces() {
  surfaces_.clear();
  surface_records_.clear();
  system_surface_bytes_.clear();
  system_surface_bytes_.shrink_to_fit();
  if (have_alloc_response_ && session_.allocator) {
    mfxFrameAllocator* a = session_.allocator->table();
    a->Free(a->pthis, &alloc_response_);
  }
  have_alloc_response_ = false;
  std::memset(&alloc_response_, 0, sizeof(alloc_response_));
}

void IntelEncoder::CloseResourcesLocked() {
  if (encoder_created_ && session_.session) session_.mfx->EncodeClose(session_.session);
  encoder_created_ = false;
  FreeSurfaces();
  WriteLog(0, "IntelEncoder::CloseResources start");
  ClearBitstream();
  WriteLog(0, "IntelEncoder::CloseResources end");
}

int IntelEncoder::FlushEncoder() {
  running_ = false;
  // The threads end before the drain, so nothing else uses the session meanwhile.
  JoinThreads();
  if (!session_.session || !encoder_created_) return 0;
  return DrainEncoder();
}

int IntelEncoder::CaptureAndScale(mfxFrameSurface1* surface, const CursorRecord* cursor) {
  const bool repeat = repeat_frame_.exchange(false);
  if (deps_.capture_step) {
    const int status = deps_.capture_step(
        [&](bool force) {
          IntelCapturePass p;
          if (destroying_) {
            p.stopping = true;
            return p;
          }
          CapturedFrame frame;
          ApplyDrawCursor();
          p.result = capture_->CaptureFrame(&frame, cursor, &p.no_new, force || repeat, &p.elapsed_ms, nullptr);
          return p;
        },
        capture_->m_failureCount);
    if (status != 0) return status;
    capture_->m_firstFrame = false;
    capture_->DrawFrame();
    capture_->CopyFrameToNV12(surface->Data.Y, surface->Data.UV, surface->Data.Pitch);
    capture_->ReleaseFrame();
    return 0;
  }
  const int64_t start = clock().NowMs();
  const int status = CaptureWithRetries(cursor, repeat, /*stop_when_not_running=*/false, nullptr);
  if (status != 0) return status;
  capture_->m_firstFrame = false;
  const int64_t captured = clock().NowMs();
  capture_ms_ += static_cast<uint64_t>(captured - start);
  ++capture_frames_;
  capture_->DrawFrame();
  capture_->CopyFrameToNV12(surface->Data.Y, surface->Data.UV, surface->Data.Pitch);
  capture_->ReleaseFrame();
  scale_ms_ += static_cast<uint64_t>(clock().NowMs() - captured);
  return 0;
}

int IntelEncoder::PickCaptureSurface() {
  // The next capture overlaps the encode of the previous frame, so it must not write the surface the
  // encoder is reading.
  std::lock_guard<std::mutex> h(handoff_mutex_);
  for (size_t i = 0; i < surfaces_.size(); ++i) {
    if (surfaces_[i]->Data.Locked == 0 && static_cast<int>(i) != encoding_surface_index_) return static_cast<int>(i);
  }
  return MFX_ERR_NOT_FOUND;
}

void IntelEncoder::CaptureThread() {
  WriteLog(0, "StartDIrectxCaptureAndScalingThread thread created");
  while (ThreadsMayRun()) {
    capture_scale_event_.Wait();
    if (!ThreadsMayRun()) break;
    if (frame_captured_) continue;  // the previous frame has not been taken yet
    if (Debug()) WriteLog(0, "StartDIrectxCaptureAndScalingThread frame capture started");
    communicator_->SwitchToInputDesktop();
    if (rate_change_pending_ && width_ > 0 && height_ > 0) {
      rate_change_pending_ = false;
      ResetBitrate(GetQualityBitrate(quality_level_, width_, height_));
      WriteLog(0, "Resetting Bitrate");
    }
    std::unique_lock<std::mutex> cap(capture_mutex_);
    if (surfaces_.empty() || !capture_) {
      WriteLog(0, "StartDIrectxCaptureAndScalingThread::pmfxallocator or surface is NULL");
      continue;
    }
    CursorRecord cursor;
    const bool have_cursor = CopyCursor(&cursor);
    int status;
    const int index = PickCaptureSurface();
    if (index < 0) {
      status = kNoFreeSurface;
    } else {
      capture_surface_index_ = index;
      mfxFrameSurface1* surface = surfaces_[static_cast<size_t>(index)];
      if (surface->Data.MemId && session_.allocator) {
        mfxFrameAllocator* a = session_.allocator->table();
        status = a->Lock(a->pthis, surface->Data.MemId, &surface->Data);
        if (status == MFX_ERR_NONE) {
          status = CaptureAndScale(surface, have_cursor ? &cursor : nullptr);
          a->Unlock(a->pthis, surface->Data.MemId, &surface->Data);
        }
      } else {
        status = CaptureAndScale(surface, have_cursor ? &cursor : nullptr);
      }
    }
    if (status != 0) {
      PublishCaptureFailure(status);
    } else {
      capture_status_ = 0;
      std::lock_guard<std::mutex> h(handoff_mutex_);
      frame_captured_ = true;
      if (Debug()) WriteLog(0, "StartDIrectxCaptureAndScalingThread frame capture completed");
      if (request_from_enc_thread_) {
        if (Debug()) WriteLog(0, "StartDIrectxCaptureAndScalingThread SetEvent(thisClass->m_intel_encode_event)");
        encode_event_.Set();
      }
    }
    if (!first_frame_done_) communicator_->OnIntelCaptureDone();
  }
  WriteLog(0, "StartDIrectxCaptureAndScalingThread thread exited");
}

void IntelEncoder::EncodeThread() {
  encode_status_ = 0;
  WriteLog(0, "StartIntelEncodingThread thread created");
  while (ThreadsMayRun()) {
    encode_event_.Wait();
    if (!ThreadsMayRun()) break;
    if (surfaces_.empty()) {
      WriteLog(0, "StartIntelEncodingThread::pmfxallocator or surface is NULL");
      continue;
    }
    if (frame_captured_) {
      communicator_->SavePreviousScreenSize();
      if (communicator_->ReturnPacingCredit()) {
        if (Debug()) WriteLog(0, "StartIntelEncodingThread: desktop capture is paused so skip StartIntelEncodingThread");
        {
          std::lock_guard<std::mutex> h(handoff_mutex_);
          request_from_enc_thread_ = false;
        }
        frame_skipped_ = true;
        frame_captured_ = false;
        communicator_->NotifyFrameEncoded();
        continue;
      }
    } else {
      // A failed capture publishes its status under the hand-off mutex, so it is looked at again
      // there: one that failed after the first look saw no request and will not signal, and waiting
      // for it would wait for good.
      std::unique_lock<std::mutex> h(handoff_mutex_);
      if (!frame_captured_ && capture_status_ != 0) {
        h.unlock();
        ReportPreviousCaptureFailure();
        continue;
      }
      if (!frame_captured_) {
        request_from_enc_thread_ = true;
        h.unlock();
        if (Debug())
          WriteLog(0,
                   "StartIntelEncodingThread::frame capture still happening,once completed set the encoding event "
                   "from capture thread");
        continue;
      }
      if (Debug()) WriteLog(0, "StartIntelEncodingThread::directx capture happened so call encode");
    }
    int index;
    {
      std::lock_guard<std::mutex> h(handoff_mutex_);
      index = capture_surface_index_;
      encoding_surface_index_ = index;
      request_from_enc_thread_ = false;
      frame_captured_ = false;
    }
    // The next capture overlaps this encode.
    capture_scale_event_.Set();
    if (Debug()) WriteLog(0, "StartIntelEncodingThread frame encode started");
    const int64_t start = clock().NowMs();
    mfxFrameSurface1* surface = surfaces_[static_cast<size_t>(index)];
    surface->Data.TimeStamp = static_cast<mfxU64>(WallClockMs());
    mfxEncodeCtrl ctrl = KeyFrameControl();
    const bool key = force_key_frame_.exchange(false);
    mfxSyncPoint sync = nullptr;
    mfxStatus sts = Submit(key ? &ctrl : nullptr, surface, &sync);
    if (sts == MFX_ERR_NONE) {
      encode_status_ = session_.mfx->CoreSyncOperation(session_.session, sync, kSyncWaitMs);
    } else {
      encode_status_ = sts;
      WriteLog(0, "StartIntelEncodingThread::capture start event set again since encode failed===%d",
               static_cast<int>(sts));
    }
    {
      std::lock_guard<std::mutex> h(handoff_mutex_);
      encoding_surface_index_ = -1;
    }
    // Counted before the grabber hears of it, so its statistics include this frame.
    ++encoded_frames_;
    encode_ms_ += static_cast<uint64_t>(clock().NowMs() - start);
    communicator_->NotifyFrameEncoded();
    if (Debug()) WriteLog(0, "StartIntelEncodingThread frame encode completed");
  }
  WriteLog(0, "StartIntelEncodingThread thread exited");
}

}  // namespace host
