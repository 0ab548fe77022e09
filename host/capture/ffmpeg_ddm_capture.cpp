#include "host/capture/ffmpeg_ddm_capture.h"

#include "base/logger.h"

namespace host {

int FFmpegDDMCapture::InitialisingDevice(int* consecutive_failures, int* second_counter, int monitor,
                                         const std::string& name, int* adapter_count, bool draw_cursor, int offset_x,
                                         int offset_y, bool debug_log, int connection_type) {
  if (!reset_required_) {
    WriteLog(0, "FFMPEG : Reset Not Set - NOT INITIALISED");
    return 1;
  }
  inner_ = std::make_unique<DuplicationCapture>(deps_);
  WriteLog(0, "FFMPEG : Monitor NO : %d", monitor);
  if (adapter_count) *adapter_count = 0;
  if (inner_->InitializeDx(0, adapter_count, debug_log) != 0) {
    const int count = ++*consecutive_failures;
    WriteLog(0, "FFMPEG : Devices couldn't be initialized. %d", count);
    if (count > 4) {
      WriteLog(0, "Switching to BitBlt.");
      return 2;
    }
    return 0;
  }
  if (adapter_count && *adapter_count > 1 && monitor == 0) return 3;
  if (inner_->Initialize(monitor, name, draw_cursor, connection_type, offset_x, offset_y) < 0) return 2;
  WriteLog(0, "FFMPEG : DDM : InitialisingDevice return Success.");
  if (second_counter) *second_counter = 0;
  *consecutive_failures = 0;
  reset_required_ = false;
  return 1;
}

int FFmpegDDMCapture::Capture(const CursorRecord* cursor, bool /*sign_out*/) {
  if (!inner_) return 1;
  bool force = false;
  int waited = 0;
  int retries = 0;
  wait_us_ = 0;
  for (;;) {
    if (stop_ && stop_->load()) return 1;
    CapturedFrame frame;
    bool no_new_frame = false;
    int elapsed = 0;
    bool presented = false;
    const int code = inner_->CaptureFrame(&frame, cursor, &no_new_frame, force, &elapsed, &presented);
    wait_us_ += inner_->last_wait_us();
    const bool reset = ResetPending();
    if (no_new_frame && !reset) {
      waited += elapsed;
      if (code == kCaptureNoChange && waited >= kForceAfterMs) force = true;
      continue;
    }
    if (code == kCaptureBlackScreen) return kCaptureBlackScreen;
    if (code == kCaptureFrameReady) {
      inner_->m_firstFrame = false;
      return 0;
    }
    WriteLog(0, "FFMPEG : AcquireNextFrame capture or scale Failed %d , DDAPIReset : %d", code, reset ? 1 : 0);
    if (code == kCaptureNoChange && ++retries <= kMaxRetries) {
      WriteLog(0, "FFMPEG :  AcquireNextFrame throw timeout, going for retry and retry count : [%d]", retries);
      continue;
    }
    reset_required_ = true;
    return 1;
  }
}

bool FFmpegDDMCapture::ScaleAfterCapture() { return inner_ && inner_->DrawFrame() == 0; }

}  // namespace host
