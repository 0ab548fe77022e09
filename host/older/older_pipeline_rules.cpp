#include "host/older/older_pipeline_rules.h"

#include "base/logger.h"
#include "host/encoding/frame_pacing.h"

namespace host::older {

KeyFrameTarget ActiveKeyFrameTarget(int encode_type, bool has_intel, bool has_amd, bool has_nvidia) {
  if (encode_type == 1 && has_intel) return KeyFrameTarget::kIntel;
  if (encode_type == 2 && has_amd) return KeyFrameTarget::kAmd;
  if (encode_type == 3 && has_nvidia) return KeyFrameTarget::kNvidia;
  return KeyFrameTarget::kSoftware;
}

void LowerCountersForKeyFrame(std::atomic<int>& tcp_counter, std::atomic<int>& udp_counter) {
  FramePacing::DecrementIfAboveOne(tcp_counter);
  FramePacing::DecrementIfAboveOne(udp_counter);
}

Point MouseWalkPoint(const MonitorRect& m, Point cursor, int k, bool* inside, WalkForm form) {
  const bool in = cursor.x >= m.left && cursor.x <= m.left + m.width && cursor.y >= m.top &&
                  cursor.y <= m.top + m.height;
  if (inside) *inside = in;
  if (in) return {m.left + m.width - k - 100, m.top + m.height - k - 100};
  if (form == WalkForm::kReceiver) return {m.left + m.width, m.top + m.height};
  return {m.left + m.width, m.top + m.height - 100 + k};
}

void RunMouseWalk(ICursorAccess& cursor, const MonitorRect& monitor, base::Clock& clock,
                  const std::atomic<bool>& stop, WalkForm form) {
  for (int k = 0; k < 10 && !stop.load(); ++k) {
    Point now;
    if (!cursor.GetCursorPos(now)) now = {monitor.left - 1, monitor.top - 1};
    bool inside = false;
    const Point p = MouseWalkPoint(monitor, now, k, &inside, form);
    cursor.SetCursorPos(p);
    if (form == WalkForm::kReceiver && inside)
      WriteLog(0, "MOSEMOVE_THREAD : x %d, y %d", p.x, p.y);
    else if (form == WalkForm::kReceiver)
      WriteLog(0, "MOSEMOVE_THREAD : x %d y %d width %d height %d, -i: %d", p.x, p.y, monitor.width, monitor.height, -k);
    else if (inside)
      WriteLog(0, "SendKeyFrameDuringP2PSwitch ::MOUSEMOVE_THREAD: x %d, y %d", p.x, p.y);
    else
      WriteLog(0, "SendKeyFrameDuringP2PSwitch :: MOUSEMOVE_THREAD :  x %d y %d width %d height %d, -i: %d", p.x, p.y,
               monitor.width, monitor.height, -k);
    cursor.SetCursorPos({p.x - 400, p.y - 400});
    clock.SleepMs(200);
  }
}

int OlderIntelCaptureStep::Run(const std::function<IntelCapturePass(bool force)>& pass, std::atomic<int>& failures) {
  int retries = 0;
  int waited_ms = 0;
  bool force = false;
  for (;;) {
    const IntelCapturePass p = pass(force);
    if (p.stopping) return kCaptureFailed;
    if (p.no_new) {
      waited_ms += p.elapsed_ms;
      if (p.result == kTimeoutResult && waited_ms >= kQuietForceMs) force = true;
      continue;
    }
    if (p.result == kFrameReady) return kFrameReady;
    if (p.result == kRebuildFailedResult) {
      WriteLog(0, "INTEL : go for recapture directx failed count: %d", ++failures);
      return kRecaptureFailed;
    }
    WriteLog(0, "INTEL : AcquireNextFrame capture or scale Failed %d.", p.result);
    if (p.result == kTimeoutResult && ++retries <= kMaxRetries) {
      WriteLog(0, "INTEL :  AcquireNextFrame throw timeout, going for retry and retry count : [%d].", retries);
      continue;
    }
    WriteLog(0, "INTEL : Could not get the frame go for reinitialize, Count : [%d].", ++failures);
    return kCaptureFailed;
  }
}

void UseOlderIntelCapture(IntelEncoderDeps& deps) {
  deps.capture.black_check = false;
  deps.capture_step = &OlderIntelCaptureStep::Run;
  deps.keep_capture_on_switch = true;
  deps.log_parameter_set = false;
}

FramesInAdvance OlderFramesInAdvanceFor(int quality, FramesInAdvance configured) {
  if (quality >= 0 && quality <= 3) return {4, 4};
  if (quality == 4) return {5, 5};
  return configured;
}

int OlderEncoderQuality(int quality) {
  if (quality >= 0 && quality <= 6) return quality;
  if (quality == 7) return 6;
  return 4;
}

}  // namespace host::older
