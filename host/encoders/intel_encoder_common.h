#pragma once
// What the two Intel Quick Sync encoders (IntelEncoder, IntelVppEncoder) share: what they are made
// with, the encode parameters they both set up, and IntelEncoderCommon, the state and steps that are
// the same in both. Each encoder keeps its own capture, surfaces and encode step.
#include <mfx/mfxvideo.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "host/capture/duplication_capture.h"
#include "host/encoders/hardware_encoders.h"
#include "host/encoders/mfx_common_utils.h"

namespace host {

// One duplication pass of the Intel capture step, as a replacement step sees it.
struct IntelCapturePass {
  int result = 0;
  bool no_new = false;     // every output timed out: a still screen, not a failure
  int elapsed_ms = 0;      // what the pass waited
  bool stopping = false;   // the encoder is going: end the step without a verdict
};
// A capture step in place of the current host's: runs passes (`force` makes a still screen deliver)
// until it answers 0 or a failure code, raising `failures` (the capture's count) where it gives up.
using IntelCaptureStep =
    std::function<int(const std::function<IntelCapturePass(bool force)>& pass, std::atomic<int>& failures)>;

struct IntelEncoderDeps {
  MfxSessionDeps mfx;
  DuplicationDeps capture;        // for every capture InitializeX creates
  // Keeps the duplication that `capture` points to alive as long as the encoder (may be null).
  std::shared_ptr<platform::IDesktopDuplication> duplication_owner;
  // Opens the duplication at the first initialisation when `capture` has none, so an encoder that is
  // never used holds no connection to the display.
  std::function<std::shared_ptr<platform::IDesktopDuplication>()> open_duplication;
  base::Clock* clock = nullptr;   // null: the process clock
  // The scaling encoder's GPU passes: a GL device made on its capture thread when the capture's own
  // device is GL (null, or a null result: the CPU kernels).
  std::function<std::unique_ptr<gpu::Device>()> make_compute_device;
  // Null: the current host's capture step. Set, the frame is converted only after it answers 0, and
  // capture and scale times are not kept.
  IntelCaptureStep capture_step;
  // The older release: a monitor switch keeps the capture object and initialises it again for the new
  // monitor (else every initialisation makes a fresh one).
  bool keep_capture_on_switch = false;
  // The older release sets its parameter block without the "encode parameter set" lines.
  bool log_parameter_set = true;
};

// The encode parameter block for a codec type (0 H.264, 1 HEVC Main, 2 HEVC Main 10; other values
// leave the codec fields zero), quality band (1..3) and picture size.
mfxVideoParam MakeEncodeParameters(int codec_type, int band, uint16_t width, uint16_t height, uint16_t target_kbps,
                                   bool software, mfxExtBuffer** ext_buffers, bool log_parameter_set = true);
// 1 up to 4000 kbit/s, 2 up to 8000, else 3.
int QualityBandForRate(int kbps);
// TargetUsage of a band: 7 (fastest), 4, 1 (best).
uint16_t TargetUsageForBand(int band);
// TargetKbps of a band as the encoders start with it: 4000, 8000, 18000.
int TargetKbpsForBand(int band);
// NV12, progressive, 60/1: the size cropped, the surface rounded up to 16.
void FillNv12FrameInfo(mfxFrameInfo& fi, uint16_t width, uint16_t height);

// What tells the two encoders apart in the steps they share: the texts of their log lines, and one
// step of the session probe.
struct IntelEncoderVariant {
  const char* source_file;      // the encoder's name in Media SDK status lines
  const char* tag;              // opens its capture and rate lines, before " : "
  const char* prefix;           // opens its session and thread lines
  const char* no_session_line;  // InitSession finds no Media SDK
  const char* flushed_line;     // FlushEncoder drained the encoder
  // The scaling encoder closes the probe session before it logs a failed query, the plain one after.
  bool close_probe_before_failure_line;
};

// The half both encoders share: their state, their threads' start and end, and the steps that are
// the same in both.
class IntelEncoderCommon : public IntelEnoderInterface {
 public:
  static constexpr int kForceAfterMs = 11000;
  static constexpr int kTimeoutRetries = 5;
  static constexpr mfxU32 kSyncWaitMs = 60000;
  static constexpr uint16_t kKeyFrameType = MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR;  // 193

  IntelEncoderCommon(const IntelEncoderVariant& variant, IntelEncoderDeps deps);

  int RunEncode(const CursorRecord* cursor) override;
  // Takes the capture lock for CloseResourcesLocked.
  void CloseResources() override;
  bool InitSession() override;
  void ForceKeyFrame() override { force_key_frame_ = true; }
  void RequestRepeatFrame() override { repeat_frame_ = true; }
  void SetDrawCursor(bool draw) override { draw_cursor_request_ = draw ? 1 : 0; }
  void StartThreads(IVideoEncodingCommunicator* communicator) override;
  int GetCaptureFailureCount() const;
  void ResetCaptureFailureCount();
  DuplicationCapture* GetCapture() override { return capture_.get(); }
  void ReleaseCapture() override;
  void UpdateBitrate(int level) override;
  std::vector<EncodedPacket> GetBitstream() override;
  bool GetEnableSW() const override { return enable_sw_; }
  void SetEnableSW(bool enable) override { enable_sw_ = enable; }
  base::Event& GetCaptureScaleEvent() override { return capture_scale_event_; }
  base::Event& GetEncodeEvent() override { return encode_event_; }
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

 protected:
  bool InitSessionChecked();  // InitSession's steps; an exception ends it with its line
  base::Clock& clock() const { return deps_.clock ? *deps_.clock : base::GetClock(); }
  bool Debug() const;
  bool ThreadsMayRun() const;
  void StartThreadsLocked();
  // Wakes both threads and joins them; the caller has told them to stop.
  void JoinThreads();
  // The threads' bodies: each encoder joins them in its own destructor, before its members go.
  virtual void CaptureThread() = 0;
  virtual void EncodeThread() = 0;
  // Ends the encoder and frees what the last initialisation made; the caller holds capture_mutex_.
  virtual void CloseResourcesLocked() = 0;

  // Opens the duplication at the first initialisation when the deps name none.
  void OpenDuplicationIfNeeded();
  // A fresh capture object in place of the old one; the caller holds capture_mutex_.
  void ReplaceCapture();
  // Sets up the fresh capture for `monitor`: 0, or -1 when duplication cannot serve it.
  int InitializeFreshCapture(int monitor, const std::string& monitor_name, bool show_remote_cursor, int connection_type,
                             int offset_x, int offset_y, bool debug_log, int* adapter_count);
  // The implementation the next session asks for: hardware only, unless software is allowed.
  void ChooseImplementation();
  // Opens the encoder's session with its allocator and learns whether it runs in software.
  mfxStatus OpenEncodeSession(bool* software);
  // A surface record in system memory: NV12 at `y`, `pitch` bytes a row, the chroma after `height`
  // rows of luma.
  mfxFrameSurface1* AddSystemSurface(const mfxFrameInfo& info, uint8_t* y, size_t pitch, size_t height);
  // A surface record for each frame the allocator made, appended to `list`.
  void AddVideoSurfaces(const mfxFrameInfo& info, const mfxFrameAllocResponse& response,
                        std::vector<mfxFrameSurface1*>& list);
  // After the hardware refused surfaces: H.265 falls back to H.264 (true: initialise again), H.264
  // has nowhere to go but software encoding (false).
  bool FallBackToH264();
  // Starts the encoder on params_ with its bitstream; then no frame is in hand, no status is left
  // over and the threads run. 0 or a negative status.
  mfxStatus StartEncoder();

  // A new rate for the running encoder, with a key frame.
  mfxStatus ResetBitrate(int kbps);
  static mfxEncodeCtrl KeyFrameControl();
  // Submits one frame (or a drain when `surface` is null), retrying while the device is busy.
  mfxStatus Submit(mfxEncodeCtrl* ctrl, mfxFrameSurface1* surface, mfxSyncPoint* sync);
  // Takes what the encoder still holds until it asks for more data (then 0).
  mfxStatus DrainEncoder();
  void ClearBitstream();

  // Runs duplication passes until a frame is ready (0, the frame in `frame` when not null) or the
  // capture gives up (kCaptureFailed, kCaptureRecreated, kCaptureBlack). `stop_when_not_running`:
  // the scaling encoder, whose capture thread runs free, also gives up once the threads are to stop.
  int CaptureWithRetries(const CursorRecord* cursor, bool force, bool stop_when_not_running, CapturedFrame* frame);
  // A failed capture: its status for the grabber, and frame done when the encode thread is waiting
  // for this capture after the first frame.
  void PublishCaptureFailure(int status);
  // The encode step after a failed capture with no frame since: that capture's status, frame done.
  void ReportPreviousCaptureFailure();
  // The grabber's latest cursor; false when it gave none.
  bool CopyCursor(CursorRecord* cursor);

  const IntelEncoderVariant variant_;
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

  MfxSessionBundle session_;
  mfxVideoParam params_{};
  mfxExtCodingOption coding_option_{};
  mfxExtBuffer* ext_buffers_[1] = {};
  bool encoder_created_ = false;
  std::vector<std::unique_ptr<mfxFrameSurface1>> surface_records_;
  std::vector<uint8_t> system_surface_bytes_;
  mfxIMPL impl_ = 0;
  int requested_impl_ = MFX_IMPL_HARDWARE_ANY;
  int target_kbps_ = 4000;
  std::vector<uint8_t> bitstream_bytes_;
  mfxBitstream bitstream_{};
  std::mutex bitstream_mutex_;

  std::atomic<bool> force_key_frame_{false};
  std::atomic<bool> repeat_frame_{false};  // one capture pass delivers whatever changed
  // The viewer's last word on drawing the cursor (-1 none yet), handed to the capture on its own
  // thread, as the capture may be made again meanwhile.
  std::atomic<int> draw_cursor_request_{-1};
  void ApplyDrawCursor() {
    if (const int r = draw_cursor_request_.load(); r >= 0 && capture_) capture_->SetDrawCursor(r == 1);
  }
  std::atomic<int> quality_level_{4};
  std::atomic<bool> rate_change_pending_{false};
  std::atomic<int> quality_band_{1};

  std::mutex cursor_mutex_;
  CursorRecord cursor_;
  bool have_cursor_ = false;

  std::mutex capture_mutex_;  // one capture step against CloseResources and re-initialisation
  // Frame captured and the encode thread's request, tested and set together (and what each encoder
  // hands over with them).
  std::mutex handoff_mutex_;
  bool request_from_enc_thread_ = false;
};

}  // namespace host
