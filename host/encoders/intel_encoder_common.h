#pragma once
// What the two Intel Quick Sync encoders (IntelEncoder, IntelVppEncoder) share: what they are made
// with and the encode parameters they both set up.
#include <mfx/mfxvideo.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "host/capture/duplication_capture.h"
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
};

// The encode parameter block for a codec type (0 H.264, 1 HEVC Main, 2 HEVC Main 10; other values
// leave the codec fields zero), quality band (1..3) and picture size.
mfxVideoParam MakeEncodeParameters(int codec_type, int band, uint16_t width, uint16_t height, uint16_t target_kbps,
                                   bool software, mfxExtBuffer** ext_buffers);
// 1 up to 4000 kbit/s, 2 up to 8000, else 3.
int QualityBandForRate(int kbps);
// TargetUsage of a band: 7 (fastest), 4, 1 (best).
uint16_t TargetUsageForBand(int band);

// TargetKbps of a band as the encoders start with it: 4000, 8000, 18000.
int TargetKbpsForBand(int band);
// NV12, progressive, 60/1: the size cropped, the surface rounded up to 16.
void FillNv12FrameInfo(mfxFrameInfo& fi, uint16_t width, uint16_t height);

}  // namespace host
