#include "host/encoders/intel_encoder_common.h"

#include <cstring>
#include <exception>

#include "base/logger.h"
#include "host/encoders/bitrate_model.h"
#include "host/encoders/encoder_helpers.h"
#include "host/encoding/video_encoding_communicator.h"

namespace host {
namespace {

mfxVersion MediaSdkVersion() {
  mfxVersion version{};
  version.Major = 1;
  version.Minor = 3;
  return version;
}

}  // namespace

int QualityBandForRate(int kbps) { return kbps <= 4000 ? 1 : kbps <= 8000 ? 2 : 3; }

uint16_t TargetUsageForBand(int band) { return band == 1 ? 7 : band == 2 ? 4 : 1; }

int TargetKbpsForBand(int band) { return band == 1 ? 4000 : band == 2 ? 8000 : 18000; }

void FillNv12FrameInfo(mfxFrameInfo& fi, uint16_t width, uint16_t height) {
  fi.FourCC = MFX_FOURCC_NV12;
  fi.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
  fi.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
  fi.CropX = 0;
  fi.CropY = 0;
  fi.CropW = width;
  fi.CropH = height;
  fi.Width = Align16(width);
  fi.Height = Align16(height);
  fi.FrameRateExtN = 60;
  fi.FrameRateExtD = 1;
}

mfxVideoParam MakeEncodeParameters(int codec_type, int band, uint16_t width, uint16_t height, uint16_t target_kbps,
                                   bool software, mfxExtBuffer** ext_buffers, bool log_parameter_set) {
  mfxVideoParam p;
  std::memset(&p, 0, sizeof(p));
  if (codec_type == 0) {
    p.mfx.CodecId = MFX_CODEC_AVC;
    p.mfx.CodecProfile = MFX_PROFILE_AVC_BASELINE;  // 66
    p.mfx.RateControlMethod = MFX_RATECONTROL_VBR;
    p.mfx.TargetKbps = target_kbps;
    if (log_parameter_set) WriteLog(0, "H264  encode parameter set");
  } else if (codec_type == 1 || codec_type == 2) {
    p.mfx.CodecId = MFX_CODEC_HEVC;
    p.mfx.CodecProfile = codec_type == 1 ? MFX_PROFILE_HEVC_MAIN : MFX_PROFILE_HEVC_MAIN10;
    p.mfx.RateControlMethod = MFX_RATECONTROL_CBR;
    p.mfx.TargetKbps = 18000;
    if (codec_type == 1 && log_parameter_set) WriteLog(0, "H265 encode parameter set");
  }
  p.mfx.TargetUsage = TargetUsageForBand(band);
  FillNv12FrameInfo(p.mfx.FrameInfo, width, height);
  p.AsyncDepth = 1;
  p.mfx.GopRefDist = 1;
  p.mfx.NumRefFrame = 1;
  p.mfx.GopPicSize = 5000;
  p.IOPattern = software ? MFX_IOPATTERN_IN_SYSTEM_MEMORY : MFX_IOPATTERN_IN_VIDEO_MEMORY;
  p.NumExtParam = ext_buffers ? 1 : 0;
  p.ExtParam = ext_buffers;
  return p;
}

IntelEncoderCommon::IntelEncoderCommon(const IntelEncoderVariant& variant, IntelEncoderDeps deps)
    : variant_(variant),
      deps_(std::move(deps)),
      encode_event_(base::ResetKind::kAuto, false, deps_.clock),
      capture_scale_event_(base::ResetKind::kAuto, false, deps_.clock) {
  std::memset(&coding_option_, 0, sizeof(coding_option_));
  coding_option_.Header.BufferId = MFX_EXTBUFF_CODING_OPTION;
  coding_option_.Header.BufferSz = sizeof(coding_option_);
  coding_option_.MaxDecFrameBuffering = 1;
  ext_buffers_[0] = &coding_option_.Header;
}

bool IntelEncoderCommon::Debug() const { return communicator_ && communicator_->IsDebugLogEnabled(); }

bool IntelEncoderCommon::ThreadsMayRun() const { return running_ && communicator_ && communicator_->IsRunning(); }

void IntelEncoderCommon::StartThreads(IVideoEncodingCommunicator* communicator) {
  std::lock_guard<std::mutex> g(threads_mutex_);
  communicator_ = communicator;
  StartThreadsLocked();
}

void IntelEncoderCommon::StartThreadsLocked() {
  if (capture_thread_.joinable() || !communicator_) return;
  capture_thread_ = std::thread([this] { CaptureThread(); });
  encode_thread_ = std::thread([this] { EncodeThread(); });
}

void IntelEncoderCommon::JoinThreads() {
  std::lock_guard<std::mutex> g(threads_mutex_);
  encode_event_.Set();
  capture_scale_event_.Set();
  if (capture_thread_.joinable()) capture_thread_.join();
  if (encode_thread_.joinable()) encode_thread_.join();
  // Wake-ups meant for the ended threads must not start a step of the next ones.
  encode_event_.Reset();
  capture_scale_event_.Reset();
}

void IntelEncoderCommon::ReleaseCapture() {
  std::lock_guard<std::mutex> g(capture_mutex_);
  if (capture_) capture_->ReleaseDirectXDevice();
}

int IntelEncoderCommon::GetCaptureFailureCount() const { return capture_ ? capture_->m_failureCount.load() : 0; }

void IntelEncoderCommon::ResetCaptureFailureCount() {
  if (capture_) capture_->m_failureCount = 0;
}

bool IntelEncoderCommon::InitSession() {
  try {
    return InitSessionChecked();
  } catch (const std::exception&) {
    WriteLog(0, "ZAV : Desktop : Failed to Initialise Media session");
    return false;
  }
}

bool IntelEncoderCommon::InitSessionChecked() {
  ChooseImplementation();
  const gpu::MfxFunctions* mfx = deps_.mfx.mfx;
  if (!mfx) {
    WriteLog(0, "%s", variant_.no_session_line);
    return false;
  }
  mfxVersion version = MediaSdkVersion();
  mfxSession session = nullptr;
  mfxStatus sts = mfx->Init(requested_impl_, &version, &session);
  if (sts != MFX_ERR_NONE) {
    WriteLog(0, "%sInitializing Media SDK Session failed with an error %d", variant_.prefix, static_cast<int>(sts));
    return false;
  }
  mfxIMPL impl = 0;
  sts = mfx->QueryIMPL(session, &impl);
  if (sts != MFX_ERR_NONE) {
    if (variant_.close_probe_before_failure_line) mfx->Close(session);
    WriteLog(0, "%sQuerying implimentation type failed with an error %d", variant_.prefix, static_cast<int>(sts));
    if (!variant_.close_probe_before_failure_line) mfx->Close(session);
    return false;
  }
  mfx->Close(session);
  return enable_sw_ || MFX_IMPL_BASETYPE(impl) != MFX_IMPL_SOFTWARE;
}

void IntelEncoderCommon::CloseResources() {
  std::lock_guard<std::mutex> g(capture_mutex_);
  CloseResourcesLocked();
}

void IntelEncoderCommon::UpdateBitrate(int level) {
  quality_level_ = NormaliseQualityLevel(level);
  force_key_frame_ = true;
  rate_change_pending_ = true;
  WriteLog(0, "%sUpdate Bitrate received %d", variant_.prefix, level);
}

int IntelEncoderCommon::RunEncode(const CursorRecord* cursor) {
  {
    std::lock_guard<std::mutex> g(cursor_mutex_);
    have_cursor_ = cursor != nullptr;
    if (cursor) cursor_ = *cursor;
  }
  encode_event_.Set();
  return encode_status_;
}

std::vector<EncodedPacket> IntelEncoderCommon::GetBitstream() {
  std::lock_guard<std::mutex> g(bitstream_mutex_);
  std::vector<EncodedPacket> out;
  if (bitstream_.DataLength > 0 && bitstream_.Data) {
    EncodedPacket p;
    const uint8_t* start = bitstream_.Data + bitstream_.DataOffset;
    p.data.assign(start, start + bitstream_.DataLength);
    p.pts = static_cast<int64_t>(bitstream_.TimeStamp);
    out.push_back(std::move(p));
  }
  bitstream_.DataLength = 0;
  bitstream_.DataOffset = 0;
  return out;
}

void IntelEncoderCommon::OpenDuplicationIfNeeded() {
  if (!deps_.capture.duplication && deps_.open_duplication) {
    deps_.duplication_owner = deps_.open_duplication();
    deps_.capture.duplication = deps_.duplication_owner.get();
  }
}

void IntelEncoderCommon::ReplaceCapture() {
  if (capture_) {
    capture_.reset();
    WriteLog(0, "%s : deleted directx capture module.", variant_.tag);
  }
  capture_ = std::make_unique<DuplicationCapture>(deps_.capture);
}

int IntelEncoderCommon::InitializeFreshCapture(int monitor, const std::string& monitor_name, bool show_remote_cursor,
                                               int connection_type, int offset_x, int offset_y, bool debug_log,
                                               int* adapter_count) {
  int adapters = 0;
  if (capture_->InitializeDx(1, &adapters, debug_log) != 0) {
    WriteLog(0, "DIRECTX : Duplication Manager couldn't be initialized.");
    return -1;
  }
  if (adapter_count) *adapter_count = adapters;
  if (adapters > 1 && monitor == 0) {
    WriteLog(0,
             "%s : Machine supports %d Adapters and monitor selected %d so We wont support DIRECTX switching to "
             "bitblt",
             variant_.tag, adapters, monitor);
    return -1;
  }
  capture_->Initialize(monitor, monitor_name, show_remote_cursor, connection_type, offset_x, offset_y);
  WriteLog(0, "%s : Fresh initialization D3D", variant_.tag);
  return 0;
}

void IntelEncoderCommon::ChooseImplementation() {
  requested_impl_ = enable_sw_ ? MFX_IMPL_AUTO_ANY : MFX_IMPL_HARDWARE_ANY;
}

mfxStatus IntelEncoderCommon::OpenEncodeSession(bool* software) {
  const mfxStatus sts =
      InitializeMediaSession(deps_.mfx, requested_impl_, MediaSdkVersion(), true, session_);
  if (sts < MFX_ERR_NONE) return sts;
  session_.mfx->QueryIMPL(session_.session, &impl_);
  *software = MFX_IMPL_BASETYPE(impl_) == MFX_IMPL_SOFTWARE;
  WriteLog(0, "%sImplementation type is : %s", variant_.prefix, *software ? "SOFTWARE" : "HARDWARE");
  return sts;
}

mfxFrameSurface1* IntelEncoderCommon::AddSystemSurface(const mfxFrameInfo& info, uint8_t* y, size_t pitch,
                                                       size_t height) {
  auto s = std::make_unique<mfxFrameSurface1>();
  std::memset(s.get(), 0, sizeof(*s));
  s->Info = info;
  s->Data.Y = y;
  s->Data.UV = s->Data.Y + pitch * height;
  s->Data.V = s->Data.UV + 1;
  s->Data.Pitch = static_cast<mfxU16>(pitch);
  surface_records_.push_back(std::move(s));
  return surface_records_.back().get();
}

void IntelEncoderCommon::AddVideoSurfaces(const mfxFrameInfo& info, const mfxFrameAllocResponse& response,
                                          std::vector<mfxFrameSurface1*>& list) {
  for (int i = 0; i < response.NumFrameActual; ++i) {
    auto s = std::make_unique<mfxFrameSurface1>();
    std::memset(s.get(), 0, sizeof(*s));
    s->Info = info;
    s->Data.MemId = response.mids[i];
    list.push_back(s.get());
    surface_records_.push_back(std::move(s));
  }
}

bool IntelEncoderCommon::FallBackToH264() {
  if (communicator_->GetCodecType() != 0) {
    WriteLog(0, "%sthis host not supporting H265 so moving to H264", variant_.prefix);
    communicator_->SetCodecType(0);
    return true;
  }
  WriteLog(0, "%sthis host not supporting H264 so moving to ffmpeg", variant_.prefix);
  return false;
}

mfxStatus IntelEncoderCommon::StartEncoder() {
  const mfxStatus sts = InitEncoderAndBitstream(session_, params_, variant_.prefix,
                                                {bitstream_, bitstream_bytes_, bitstream_mutex_}, variant_.source_file);
  if (sts < MFX_ERR_NONE) return sts;
  frame_captured_ = false;
  first_frame_done_ = false;
  {
    std::lock_guard<std::mutex> h(handoff_mutex_);
    request_from_enc_thread_ = false;
  }
  capture_status_ = 0;
  encode_status_ = 0;
  // After a flush the threads have ended; a new initialisation brings them back.
  if (!running_ && !destroying_) {
    running_ = true;
    std::lock_guard<std::mutex> t(threads_mutex_);
    StartThreadsLocked();
  }
  return MFX_ERR_NONE;
}

mfxStatus IntelEncoderCommon::ResetBitrate(int kbps) {
  const int band = QualityBandForRate(kbps);
  quality_band_ = band;
  params_.mfx.TargetKbps = static_cast<mfxU16>(kbps);
  params_.mfx.TargetUsage = TargetUsageForBand(band);
  force_key_frame_ = true;
  WriteLog(0, "%s : Stream rate changed to : %d", variant_.tag, kbps);
  return session_.session ? session_.mfx->EncodeReset(session_.session, &params_) : MFX_ERR_NOT_INITIALIZED;
}

mfxEncodeCtrl IntelEncoderCommon::KeyFrameControl() {
  mfxEncodeCtrl ctrl;
  std::memset(&ctrl, 0, sizeof(ctrl));
  ctrl.FrameType = kKeyFrameType;
  return ctrl;
}

mfxStatus IntelEncoderCommon::Submit(mfxEncodeCtrl* ctrl, mfxFrameSurface1* surface, mfxSyncPoint* sync) {
  std::lock_guard<std::mutex> b(bitstream_mutex_);
  for (;;) {
    *sync = nullptr;
    mfxStatus sts = session_.mfx->EncodeFrameAsync(session_.session, ctrl, surface, &bitstream_, sync);
    if (sts > MFX_ERR_NONE && !*sync) {
      // The device is not ready: try again (after a breath when it says it is busy).
      if (destroying_) return sts;
      if (sts == MFX_WRN_DEVICE_BUSY) clock().SleepMs(1);
      continue;
    }
    if (sts > MFX_ERR_NONE && *sync) sts = MFX_ERR_NONE;
    return sts;
  }
}

mfxStatus IntelEncoderCommon::DrainEncoder() {
  mfxStatus sts = MFX_ERR_NONE;
  for (;;) {
    mfxSyncPoint sync = nullptr;
    sts = Submit(nullptr, nullptr, &sync);
    if (sts != MFX_ERR_NONE) break;
    sts = session_.mfx->CoreSyncOperation(session_.session, sync, kSyncWaitMs);
    if (sts < MFX_ERR_NONE) {
      PrintMfxStatus(sts, variant_.source_file, __LINE__);
      return sts;
    }
    if (sts != MFX_ERR_NONE) break;
  }
  if (sts == MFX_ERR_MORE_DATA) sts = MFX_ERR_NONE;
  if (sts < MFX_ERR_NONE)
    PrintMfxStatus(sts, variant_.source_file, __LINE__);
  else
    WriteLog(0, "%s", variant_.flushed_line);
  return sts;
}

void IntelEncoderCommon::ClearBitstream() {
  std::lock_guard<std::mutex> b(bitstream_mutex_);
  bitstream_bytes_.clear();
  std::memset(&bitstream_, 0, sizeof(bitstream_));
}

int IntelEncoderCommon::CaptureWithRetries(const CursorRecord* cursor, bool force, bool stop_when_not_running,
                                           CapturedFrame* frame) {
  int timeouts = 0;
  int waited_ms = 0;
  for (;;) {
    if (destroying_ || (stop_when_not_running && !running_)) return kCaptureFailed;
    CapturedFrame pass;
    bool no_new = false;
    int elapsed = 0;
    ApplyDrawCursor();
    const int result = capture_->CaptureFrame(&pass, cursor, &no_new, force, &elapsed, nullptr);
    if (no_new) {
      waited_ms += elapsed;
      // A still desktop is sent again now and then, so the viewer is never left without a frame.
      if (result == kCaptureNoChange && waited_ms >= kForceAfterMs) force = true;
      continue;
    }
    // The capture's own code (6), not the encode status of the same name (14) this class sees first.
    if (result == host::kCaptureRecreated) {
      ++capture_->m_failureCount;
      WriteLog(0, "%s : go for recapture directx failed count: %d", variant_.tag, capture_->m_failureCount.load());
      return IntelEnoderInterface::kCaptureRecreated;
    }
    if (result == kCaptureBlackScreen) {
      WriteLog(0, "%s : captured frame is blackscreen", variant_.tag);
      return kCaptureBlack;
    }
    if (result != kCaptureFrameReady) {
      WriteLog(0, "%s : AcquireNextFrame capture or scale Failed %d.", variant_.tag, result);
      if (result == kCaptureNoChange && ++timeouts <= kTimeoutRetries) {
        WriteLog(0, "%s :  AcquireNextFrame throw timeout, going for retry and retry count : [%d].", variant_.tag,
                 timeouts);
        continue;
      }
      ++capture_->m_failureCount;
      WriteLog(0, "%s : Could not get the frame go for reinitialize, Count : [%d].", variant_.tag,
               capture_->m_failureCount.load());
      return kCaptureFailed;
    }
    if (frame) *frame = pass;
    return 0;
  }
}

void IntelEncoderCommon::PublishCaptureFailure(int status) {
  frame_captured_ = false;
  std::lock_guard<std::mutex> h(handoff_mutex_);
  WriteLog(0,
           "%sStartDIrectxCaptureAndScalingThread::frame captured failed due to error  sts==%d, "
           "m_request_from_enc_thread===%d",
           variant_.prefix, status, request_from_enc_thread_ ? 1 : 0);
  // Published after the line, so whoever acts on the status finds it logged.
  capture_status_ = status;
  if (request_from_enc_thread_) {
    request_from_enc_thread_ = false;
    encode_status_ = status;
    if (first_frame_done_) {
      capture_status_ = 0;
      communicator_->NotifyFrameEncoded();
    }
  }
}

void IntelEncoderCommon::ReportPreviousCaptureFailure() {
  if (Debug())
    WriteLog(0, "%sStartIntelEncodingThread Intel::directx capture error with prev capture===%d", variant_.prefix,
             capture_status_.load());
  encode_status_ = capture_status_.load();
  communicator_->NotifyFrameEncoded();
  capture_status_ = 0;
}

bool IntelEncoderCommon::CopyCursor(CursorRecord* cursor) {
  std::lock_guard<std::mutex> g(cursor_mutex_);
  *cursor = cursor_;
  return have_cursor_;
}

}  // namespace host
