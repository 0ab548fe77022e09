#pragma once
// The older release's rules around capture, the sender and quality, as decisions over values so that
// a table with a fake clock drives them; the pipeline objects call them where the current host has
// its own rule.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/clock.h"
#include "host/app/quality_table.h"
#include "host/encoders/intel_encoder.h"

namespace host::older {

// The recording-stop event has one fixed name in this release (no [General Settings] EventPrefix).
inline constexpr const char* kRecordingStopEvent = "Global\\KVTAQRecordingStop";

// ---- sender ----

// Which encoder's key-frame flag a request raises: the active one, or the software path's when that
// encoder object does not exist.
enum class KeyFrameTarget { kSoftware, kIntel, kAmd, kNvidia };
KeyFrameTarget ActiveKeyFrameTarget(int encode_type, bool has_intel, bool has_amd, bool has_nvidia);

// The sender's key-frame pass lowers both acknowledgement counters by one where above 1.
void LowerCountersForKeyFrame(std::atomic<int>& tcp_counter, std::atomic<int>& udp_counter);

// ---- the walk of MOUSEMOVE_THREAD ----

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct MonitorRect {
  int left = 0, top = 0, width = 0, height = 0;
};
// The sender's walk (after a key-frame request) and the receiver's (after a monitor or resolution
// change) differ in where a cursor outside the monitor goes and in their log texts.
enum class WalkForm { kSender, kReceiver };
// Step k (0 to 9) of the walk: where the cursor goes from `cursor`; `inside` tells which log applies.
Point MouseWalkPoint(const MonitorRect& monitor, Point cursor, int k, bool* inside = nullptr,
                     WalkForm form = WalkForm::kSender);

// The cursor as the walk sees it; the X backend or a test fake.
class ICursorAccess {
 public:
  virtual ~ICursorAccess() = default;
  virtual bool GetCursorPos(Point& p) = 0;
  virtual void SetCursorPos(Point p) = 0;
};
// Ten steps: to the walk point, then 400 pixels left and up from it, 200 ms apart. Leaves early when
// `stop` is set (the object is going).
void RunMouseWalk(ICursorAccess& cursor, const MonitorRect& monitor, base::Clock& clock,
                  const std::atomic<bool>& stop, WalkForm form = WalkForm::kSender);

// ---- capture ----

// The Intel encoder's capture step: results 0 (frame), 13 (frame could not be got: initialise
// again) and 14 (recapture failed). There is no black-frame result. A still screen (every output
// timing out) waits without counting; once its waits reach 11,000 ms the next pass is forced to
// deliver. A timeout that is not a still screen is retried five times.
struct OlderIntelCaptureStep {
  static constexpr int kFrameReady = 0;
  static constexpr int kCaptureFailed = 13;
  static constexpr int kRecaptureFailed = 14;
  static constexpr int kTimeoutResult = 5;
  static constexpr int kRebuildFailedResult = 6;
  static constexpr int kMaxRetries = 5;
  static constexpr int kQuietForceMs = 11'000;

  static int Run(const std::function<IntelCapturePass(bool force)>& pass, std::atomic<int>& failures);
};

// The older program's Intel encoder: no black check on its capture, and the step above.
void UseOlderIntelCapture(IntelEncoderDeps& deps);

// ---- quality ----

// Frames in advance after a quality request: 4/4 for 0 to 3, 5/5 for 4, the configured counts above.
FramesInAdvance OlderFramesInAdvanceFor(int quality, FramesInAdvance configured);
// The quality handed to the Intel and AMD encoders: 0 to 6 kept, 7 becomes 6, anything else 4.
int OlderEncoderQuality(int quality);

}  // namespace host::older
