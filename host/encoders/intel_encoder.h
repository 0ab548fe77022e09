#pragma once
// The Intel Quick Sync encoder: captures one monitor through desktop duplication straight into the
// NV12 surfaces of a Media SDK encoder and encodes H.264 or H.265 with one frame in flight. A
// capture-and-scale thread and an encode thread pass each frame along; the grabber drives them
// through IntelEnoderInterface.
#include <mfx/mfxvideo.h>

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "host/capture/duplication_capture.h"
#include "host/encoders/hardware_encoders.h"
#include "host/encoders/intel_encoder_common.h"
#include "host/encoders/mfx_common_utils.h"

namespace host {

class IntelEncoder final : public IntelEnoderInterface {
 public:
  static constexpr int kMismatchRetries = 5;
  static constexpr int kForceAfterMs = 11000;
  static constexpr int kTimeoutRetries = 5;
  static constexpr mfxU32 kSyncWaitMs = 60000;
  static constexpr uint16_t kKeyFrameType = MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR;  // 193

  explicit IntelEncoder(IntelEncoderDeps deps);
  ~IntelEncoder() override;

  int InitializeX(int monitor, const std::string& monitor_name, int viewer_width, int viewer_height,
                  int* adapter_count, bool show_remote_cursor, bool debug_log, int connection_type, bool unused,
                  int offset_x, int offset_y) override;
  int RunEncode(const CursorRecord* cursor) override;
  int FlushEncoder() override;
  void CloseResources() override;
  bool InitSession() override;
  void ForceKeyFrame() override { force_key_frame_ = true; }
  void RequestRepeatFrame() override { repeat_frame_ = true; }
  void UpdateBitrate(int level) override;
  void ReleaseCapture() override;
  void StartThreads(IVideoEncodingCommunicator* communicator) override;
  std::vector<EncodedPacket> TakeBitstream() override;
  int GetCaptureFailureCount() const override;
  void ResetCaptureFailureCount() override;
  bool GetEnableSW() const override { return enable_sw_; }
  void SetEnableSW(bool enable) override { enable_sw_ = enable; }
  void SignalCaptureScale() override { capture_scale_event_.Set(); }
  int GetEncodeStatus() const override { return encode_status_; }
  int GetCaptureStatus() const override { return capture_status_; }
  void SetFrameCaptured(bool captured) override { frame_captured_ = captured; }
  bool IsFirstFrameDone() const override { return first_frame_done_; }
  void SetFirstFrameDone(bool done) override { first_frame_done_ = done; }
  bool IsFrameSkipped() const override { return frame_skipped_; }
  void SetFrameSkipped(bool skipped) override { frame_skipped_ = skipped; }
  uint64_t GetCaptureScaleFrameCount() const override { return capture_frames_; }
  uint64_t GetTotalCaptureTime() const override { return capture_ms_; }
  uint64_t GetEncodedFrameCount() const override { return encoded_frames_; }
  uint64_t GetTotalEncodeTime() const override { return encode_ms_; }
  uint64_t GetTotalScaleTime() const override { return scale_ms_; }

  // What tests look at.
  const mfxVideoParam& encode_params() const { return params_; }
  int requested_implementation() const { return requested_impl_; }
  int quality_level() const { return quality_level_; }
  int quality_band() const { return quality_band_; }
  // The size-mismatch counter is process-wide (it spans encoder objects).
  static int mismatch_counter();
  static void set_mismatch_counter(int value);

 private:
  base::Clock& clock() const { return deps_.clock ? *deps_.clock : base::GetClock(); }
  bool ThreadsMayRun() const;
  void StartThreadsLocked();
  void JoinThreads();
  int SetEncodeOptions();
  mfxStatus AllocateSystemSurfaces();
  mfxStatus AllocateVideoSurfaces();
  void FreeSurfaces();
  void CloseResourcesLocked();
  int CaptureAndScale(mfxFrameSurface1* surface, const CursorRecord* cursor);
  mfxStatus ResetBitrate(int kbps);
  // Submits one frame (or a drain when `surface` is null), retrying while the device is busy.
  mfxStatus Submit(mfxEncodeCtrl* ctrl, mfxFrameSurface1* surface, mfxSyncPoint* sync);
  // A free surface for the next capture, or a negative status when there is none.
  int PickCaptureSurface();
  void CaptureThread();
  void EncodeThread();
  bool Debug() const;

  IntelEncoderDeps deps_;
  std::atomic<bool> running_{true};
  std::atomic<bool> destroying_{false};
  IVideoEncodingCommunicator* communicator_ = nullptr;
  std::thread capture_thread_, encode_thread_;
  std::mutex threads_mutex_;

  std::atomic<uint64_t> capture_frames_{0}, capture_ms_{0}, encoded_frames_{0}, encode_ms_{0}, scale_ms_{0};
  std::atomic<bool> frame_skipped_{false}, first_frame_done_{false}, frame_captured_{false};
  std::atomic<int> encode_status_{0}, capture_status_{0};
  base::Event encode_event_;
  base::Event capture_scale_event_;

  std::unique_ptr<DuplicationCapture> capture_;
  bool enable_sw_ = false;
  bool debug_log_ = false;
  int monitor_ = 1;

  MfxSessionBundle session_;
  mfxVideoParam params_{};
  mfxExtCodingOption coding_option_{};
  mfxExtBuffer* ext_buffers_[1] = {};
  bool encoder_created_ = false;
  std::vector<std::unique_ptr<mfxFrameSurface1>> surface_records_;
  std::vector<mfxFrameSurface1*> surfaces_;
  std::vector<uint8_t> system_surface_bytes_;
  mfxFrameAllocResponse alloc_response_{};
  bool have_alloc_response_ = false;
  std::atomic<int> capture_surface_index_{0};
  mfxIMPL impl_ = 0;
  int requested_impl_ = MFX_IMPL_HARDWARE_ANY;
  uint16_t width_ = 0, height_ = 0;
  int target_kbps_ = 4000;
  std::vector<uint8_t> bitstream_bytes_;
  mfxBitstream bitstream_{};
  std::mutex bitstream_mutex_;
  mfxSyncPoint sync_point_ = nullptr;

  std::atomic<bool> force_key_frame_{false};
  std::atomic<bool> repeat_frame_{false};  // one capture pass delivers whatever changed
  std::atomic<int> quality_level_{4};
  std::atomic<bool> rate_change_pending_{false};
  std::atomic<int> quality_band_{1};

  std::mutex cursor_mutex_;
  CursorRecord cursor_;
  bool have_cursor_ = false;

  std::mutex capture_mutex_;   // one capture step against CloseResources and re-initialisation
  std::mutex handoff_mutex_;   // frame captured and the encode thread's request, tested and set together
  bool request_from_enc_thread_ = false;
  int encoding_surface_index_ = -1;  // the surface the encode thread reads; guarded by handoff_mutex_
};

}  // namespace host
