#pragma once
// The Intel Quick Sync encoder for large monitors: it encodes at a standard frame size instead of the
// capture size. Its capture thread scales and converts each desktop image (VppFramePipeline) and
// queues the I420 planes; the queue's worker hands one frame at a time to the encode thread, which
// copies it into an NV12 surface, runs the Media SDK's video-processing stage (every optional filter
// off) into an encoder surface and encodes it. The first four frames are IDR frames.
#include <mfx/mfxvideo.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/event.h"
#include "host/encoders/intel_encoder.h"
#include "host/encoders/mpeg4_frame_data.h"
#include "host/encoders/threaded_queue.h"
#include "host/encoders/vpp_frame_pipeline.h"

namespace host {

// The video-processing parameters: NV12 in and out at the frame size (rounded to 16, cropped to it),
// 60/1, one frame in flight; system memory in and out for a software implementation, else video.
mfxVideoParam MakeVppParameters(uint16_t frame_width, uint16_t frame_height, bool software);

class IntelVppEncoder final : public ThreadedQueue<Mpeg4FrameData>, public IntelEnoderInterface {
 public:
  static constexpr int kIdrFrames = 4;
  static constexpr mfxU32 kSyncWaitMs = 60000;
  // The algorithms the do-not-use buffer switches off: denoise, scene analysis, detail, ProcAmp.
  static constexpr mfxU32 kDoNotUse[4] = {MFX_EXTBUFF_VPP_DENOISE, MFX_EXTBUFF_VPP_SCENE_ANALYSIS,
                                          MFX_EXTBUFF_VPP_DETAIL, MFX_EXTBUFF_VPP_PROCAMP};

  explicit IntelVppEncoder(IntelEncoderDeps deps);
  ~IntelVppEncoder() override;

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
  const mfxVideoParam& vpp_params() const { return vpp_params_; }
  int frame_width() const { return pipeline_.frame_width(); }
  int frame_height() const { return pipeline_.frame_height(); }
  int vpp_input_surfaces() const { return static_cast<int>(vpp_in_.size()); }
  int vpp_output_surfaces() const { return static_cast<int>(vpp_out_.size()); }
  int requested_implementation() const { return requested_impl_; }

 protected:
  int ThreadAction(std::shared_ptr<Mpeg4FrameData> frame) override;

 private:
  base::Clock& clock() const { return deps_.clock ? *deps_.clock : base::GetClock(); }
  bool ThreadsMayRun() const;
  void StartThreadsLocked();
  void JoinThreads();
  void SetEncodeOptions();
  mfxStatus DisableVppDefaultOpsAndAddExtendedVppBuffers();
  mfxStatus AllocateVideoSurfaces();
  mfxStatus AllocateSystemSurfaces();
  void CloseResourcesLocked();
  int LoadRawRGBFrameDDA(const CursorRecord* cursor);
  mfxStatus ResetBitrate(int kbps);
  mfxStatus Submit(mfxEncodeCtrl* ctrl, mfxFrameSurface1* surface, mfxSyncPoint* sync);
  mfxStatus RunVpp(mfxFrameSurface1* in, mfxFrameSurface1* out, mfxSyncPoint* sync);
  // Copies the current planes into the VPP input surface as NV12.
  mfxStatus CopyPlanesToSurface(mfxFrameSurface1* surface);
  // Ends one encode step: the status the grabber reads, then frame done.
  void FinishStep(int status);
  bool FrameWaiting();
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
  base::Event encode_complete_event_;

  std::unique_ptr<DuplicationCapture> capture_;
  bool enable_sw_ = false;
  bool debug_log_ = false;
  int viewer_width_ = 0, viewer_height_ = 0;
  bool compute_supported_ = false;
  std::atomic<bool> compute_device_pending_{false};
  VppFramePipeline pipeline_;

  MfxSessionBundle session_;
  mfxVideoParam params_{};
  mfxVideoParam vpp_params_{};
  mfxExtCodingOption coding_option_{};
  mfxExtBuffer* ext_buffers_[1] = {};
  mfxExtVPPDoNotUse do_not_use_{};
  std::vector<mfxU32> do_not_use_list_;
  mfxExtBuffer* vpp_ext_buffers_[1] = {};
  bool encoder_created_ = false;
  std::vector<std::unique_ptr<mfxFrameSurface1>> surface_records_;
  std::vector<mfxFrameSurface1*> vpp_in_, vpp_out_;
  std::vector<uint8_t> system_surface_bytes_;
  mfxFrameAllocResponse vpp_in_response_{}, vpp_out_response_{};
  bool have_vpp_in_response_ = false, have_vpp_out_response_ = false;
  mfxIMPL impl_ = 0;
  int requested_impl_ = MFX_IMPL_HARDWARE_ANY;
  int target_kbps_ = 4000;
  std::vector<uint8_t> bitstream_bytes_;
  mfxBitstream bitstream_{};
  std::mutex bitstream_mutex_;

  std::atomic<bool> force_key_frame_{false};
  std::atomic<bool> repeat_frame_{false};  // one capture pass delivers whatever changed
  std::atomic<uint32_t> key_frame_counter_{0};
  std::atomic<int> quality_level_{4};
  std::atomic<bool> rate_change_pending_{false};
  std::atomic<int> quality_band_{1};

  std::mutex cursor_mutex_;
  CursorRecord cursor_;
  bool have_cursor_ = false;

  std::mutex capture_mutex_;  // one capture step against CloseResources and re-initialisation
  std::mutex handoff_mutex_;  // frame captured, the encode thread's request and the current planes
  bool request_from_enc_thread_ = false;
  // A frame ThreadAction handed over and the encode thread has not taken: the grabber's
  // SetFrameCaptured(false) must not make the encode thread wait for a frame that is already there.
  bool frame_waiting_ = false;
  std::shared_ptr<Mpeg4FrameData> current_;  // the planes handed over by ThreadAction
};

}  // namespace host
