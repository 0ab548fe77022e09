#pragma once
// The Intel Quick Sync encoder: captures one monitor through desktop duplication straight into the
// NV12 surfaces of a Media SDK encoder and encodes H.264 or H.265 with one frame in flight. A
// capture-and-scale thread and an encode thread pass each frame along; the grabber drives them
// through IntelEnoderInterface.
#include <mfx/mfxvideo.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/encoders/intel_encoder_common.h"

namespace host {

class IntelEncoder final : public IntelEncoderCommon {
 public:
  static constexpr int kMismatchRetries = 5;

  explicit IntelEncoder(IntelEncoderDeps deps);
  ~IntelEncoder() override;

  int InitializeX(int monitor, const std::string& monitor_name, int viewer_width, int viewer_height,
                  int* adapter_count, bool show_remote_cursor, bool debug_log, int connection_type, bool unused,
                  int offset_x, int offset_y) override;
  int FlushEncoder() override;

  // What tests look at.
  int quality_level() const { return quality_level_; }
  int quality_band() const { return quality_band_; }
  // The size-mismatch counter is process-wide (it spans encoder objects).
  static int mismatch_counter();
  static void set_mismatch_counter(int value);

 private:
  int SetEncodeOptions();
  mfxStatus AllocateSystemSurfaces();
  mfxStatus AllocateVideoSurfaces();
  void FreeSurfaces();
  void CloseResourcesLocked() override;
  int CaptureAndScale(mfxFrameSurface1* surface, const CursorRecord* cursor);
  // A free surface for the next capture, or a negative status when there is none.
  int PickCaptureSurface();
  void CaptureThread() override;
  void EncodeThread() override;

  int monitor_ = 1;
  std::vector<mfxFrameSurface1*> surfaces_;
  mfxFrameAllocResponse alloc_response_{};
  bool have_alloc_response_ = false;
  std::atomic<int> capture_surface_index_{0};
  uint16_t width_ = 0, height_ = 0;
  int encoding_surface_index_ = -1;  // the surface the encode thread reads; guarded by handoff_mutex_
};

}  // namespace host
