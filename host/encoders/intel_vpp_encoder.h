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
#include <string>
#include <vector>

#include "base/event.h"
#include "host/encoders/intel_encoder_common.h"
#include "host/encoders/mpeg4_frame_data.h"
#include "host/encoders/threaded_queue.h"
#include "host/encoders/vpp_frame_pipeline.h"

namespace host {

// The video-processing parameters: NV12 in and out at the frame size (rounded to 16, cropped to it),
// 60/1, one frame in flight; system memory in and out for a software implementation, else video.
mfxVideoParam MakeVppParameters(uint16_t frame_width, uint16_t frame_height, bool software);

class IntelVppEncoder final : public ThreadedQueue<Mpeg4FrameData>, public IntelEncoderCommon {
 public:
  static constexpr int kIdrFrames = 4;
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

  // What tests look at.
  const mfxVideoParam& vpp_params() const { return vpp_params_; }
  int frame_width() const { return pipeline_.frame_width(); }
  int frame_height() const { return pipeline_.frame_height(); }
  int vpp_input_surfaces() const { return static_cast<int>(vpp_in_.size()); }
  int vpp_output_surfaces() const { return static_cast<int>(vpp_out_.size()); }

 protected:
  int ThreadAction(std::shared_ptr<Mpeg4FrameData> frame) override;

 private:
  void SetEncodeOptions();
  // The passes run on the GPU only on a capture device that can make a compute device of its own.
  bool IsComputeShaderSupported(const gpu::Device* device) const;
  mfxStatus DisableVppDefaultOpsAndAddExtendedVppBuffers();
  mfxStatus AllocateVideoSurfaces();
  mfxStatus AllocateSystemSurfaces();
  void CloseResourcesLocked() override;
  int LoadRawRGBFrameDDA(const CursorRecord* cursor);
  mfxStatus RunVpp(mfxFrameSurface1* in, mfxFrameSurface1* out, mfxSyncPoint* sync);
  // Copies the current planes into the VPP input surface as NV12.
  mfxStatus CopyPlanesToSurface(mfxFrameSurface1* surface);
  // Ends one encode step: the status the grabber reads, then frame done.
  void FinishStep(int status);
  bool FrameWaiting();
  void CaptureThread() override;
  void EncodeThread() override;

  base::Event encode_complete_event_;
  int viewer_width_ = 0, viewer_height_ = 0;
  bool compute_supported_ = false;
  std::atomic<bool> compute_device_pending_{false};
  VppFramePipeline pipeline_;

  mfxVideoParam vpp_params_{};
  mfxExtVPPDoNotUse do_not_use_{};
  std::vector<mfxU32> do_not_use_list_;
  mfxExtBuffer* vpp_ext_buffers_[1] = {};
  std::vector<mfxFrameSurface1*> vpp_in_, vpp_out_;
  mfxFrameAllocResponse vpp_in_response_{}, vpp_out_response_{};
  bool have_vpp_in_response_ = false, have_vpp_out_response_ = false;
  std::atomic<uint32_t> key_frame_counter_{0};

  // Both guarded by handoff_mutex_. A frame ThreadAction handed over and the encode thread has not
  // taken: the grabber's SetFrameCaptured(false) must not make the encode thread wait for a frame
  // that is already there.
  bool frame_waiting_ = false;
  std::shared_ptr<Mpeg4FrameData> current_;  // the planes handed over by ThreadAction
};

}  // namespace host
