#pragma once
// Counts screen grabs that failed in a way that does not heal by itself (access lost, out of memory,
// stale handle). Each such failure waits 500 ms; the eighth in a row ends the host. Any successful
// grab starts the count again; other failures are not counted.
#include "platform/capture/capture.h"

namespace host {

struct CaptureFailureDecision {
  int sleep_ms = 0;
  bool fatal = false;
  int count = 0;  // the count that was reached (for the log)
};

// The system error a failed grab of each kind stands for in the log: access denied (5), not enough
// memory (8), invalid handle (6); the others carry none.
inline int SystemErrorOf(platform::CaptureResult result) {
  switch (result) {
    case platform::CaptureResult::kAccessDenied: return 5;
    case platform::CaptureResult::kOutOfMemory: return 8;
    case platform::CaptureResult::kInvalidHandle: return 6;
    case platform::CaptureResult::kOk:
    case platform::CaptureResult::kOther: break;
  }
  return 0;
}

class BitBltFailureCounter {
 public:
  static constexpr int kFatalCount = 8;
  static constexpr int kPauseMs = 500;

  // The older release only logs: access denied and out of memory pause 500 ms, a stale handle does
  // nothing more, and no run of failures ends the host.
  void SetOlderRule(bool older) { older_ = older; }

  CaptureFailureDecision OnResult(platform::CaptureResult result) {
    CaptureFailureDecision d;
    if (older_) {
      if (result == platform::CaptureResult::kAccessDenied || result == platform::CaptureResult::kOutOfMemory)
        d.sleep_ms = kPauseMs;
      return d;
    }
    switch (result) {
      case platform::CaptureResult::kOk:
        count_ = 0;
        break;
      case platform::CaptureResult::kAccessDenied:
      case platform::CaptureResult::kOutOfMemory:
      case platform::CaptureResult::kInvalidHandle:
        d.sleep_ms = kPauseMs;
        if (++count_ >= kFatalCount) {
          d.fatal = true;
          d.count = count_;
          count_ = 0;
          return d;
        }
        break;
      case platform::CaptureResult::kOther:
        break;
    }
    d.count = count_;
    return d;
  }
  int count() const { return count_; }

 private:
  bool older_ = false;
  int count_ = 0;
};

}  // namespace host
