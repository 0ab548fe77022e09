#include "host/encoders/intel_encoder_common.h"

#include <cstring>

#include "base/logger.h"
#include "host/encoders/encoder_helpers.h"
#include "host/encoding/video_encoding_communicator.h"

namespace host {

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
                                   bool software, mfxExtBuffer** ext_buffers) {
  mfxVideoParam p;
  std::memset(&p, 0, sizeof(p));
  if (codec_type == 0) {
    p.mfx.CodecId = MFX_CODEC_AVC;
    p.mfx.CodecProfile = MFX_PROFILE_AVC_BASELINE;  // 66
    p.mfx.RateControlMethod = MFX_RATECONTROL_VBR;
    p.mfx.TargetKbps = target_kbps;
    WriteLog(0, "H264  encode parameter set");
  } else if (codec_type == 1 || codec_type == 2) {
    p.mfx.CodecId = MFX_CODEC_HEVC;
    p.mfx.CodecProfile = codec_type == 1 ? MFX_PROFILE_HEVC_MAIN : MFX_PROFILE_HEVC_MAIN10;
    p.mfx.RateControlMethod = MFX_RATECONTROL_CBR;
    p.mfx.TargetKbps = 18000;
    if (codec_type == 1) WriteLog(0, "H265 encode parameter set");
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

IntelEncoderCommon::IntelEncoderCommon(IntelEncoderDeps deps)
    : deps_(std::move(deps)),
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

}  // namespace host
