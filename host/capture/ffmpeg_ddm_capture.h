#pragma once
// Desktop duplication for the software (FFmpeg) path: builds its DuplicationCapture on demand, waits
// out quiet screens (forcing a delivery after 11 s of accumulated waiting), converts the result into
// the encoder's planar picture and tells its caller when to rebuild it or to fall back to BitBlt.
#include <atomic>
#include <memory>
#include <string>

#include "host/capture/duplication_capture.h"

namespace host {

class FFmpegDDMCapture {
 public:
  static constexpr int kForceAfterMs = 11000;
  static constexpr int kMaxRetries = 5;

  explicit FFmpegDDMCapture(DuplicationDeps deps) : deps_(std::move(deps)) {}

  // 1 ready, 0 not ready yet (fewer than five failures in a row), 2 give up (BitBlt), 3 refused
  // (several adapters with all monitors).
  int InitialisingDevice(int* consecutive_failures, int* second_counter, int monitor, const std::string& name,
                         int* adapter_count, bool draw_cursor, int offset_x, int offset_y, bool debug_log,
                         int connection_type);
  // 0 frame ready, 1 failure (a reset is then required), 7 black screen.
  int Capture(const CursorRecord* cursor, bool sign_out);
  // Converts the captured frame into the encoder's planar picture, which the encoder then reads in
  // place (ConvertedPlanes) rather than from a copy.
  bool ScaleAfterCapture();
  // The converted picture in place (DuplicationCapture::ConvertedPlanes); false without an inner capture.
  bool ConvertedPlanes(const uint8_t* planes[3], int linesizes[3], int width, int height) {
    return inner_ && inner_->ConvertedPlanes(planes, linesizes, width, height);
  }
  // The inner capture's surface_version(); 0 without an inner capture.
  uint64_t converted_version() const { return inner_ ? inner_->surface_version() : 0; }

  void RequestReset() { reset_required_ = true; }
  void ClearReset() { reset_required_ = false; }
  bool IsResetRequired() const { return reset_required_.load(); }
  // A reset asked for by a thread that cannot reach this object (the monitor switch): the owner
  // turns it into RequestReset between captures, and a capture waiting out a quiet screen ends on it.
  void SetResetRequestFlag(const std::atomic<bool>* requested) { reset_requested_ = requested; }
  DuplicationCapture* inner() const { return inner_.get(); }
  // The quiet-screen wait gives up (result 1) once this flag is set.
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
  // Real time the last Capture spent waiting for changes.
  int64_t last_wait_us() const { return wait_us_; }

 private:
  DuplicationDeps deps_;
  std::unique_ptr<DuplicationCapture> inner_;
  std::atomic<bool> reset_required_{true};
  bool ResetPending() const { return reset_required_.load() || (reset_requested_ && reset_requested_->load()); }

  const std::atomic<bool>* stop_ = nullptr;
  const std::atomic<bool>* reset_requested_ = nullptr;
  int64_t wait_us_ = 0;
};

}  // namespace host
