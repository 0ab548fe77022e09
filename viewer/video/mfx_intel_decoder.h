#pragma once
// The Intel Quick Sync decoder on the Media SDK: one session bound to the VA display of the Intel
// render node, a pool of decode surfaces from the shared frame allocator, a 4 MiB bitstream and an
// output frame for the pictures the CPU needs. Each Decode feeds one complete frame and hands every
// decoded picture to the sink; statuses are the Media SDK's, which the session maps.
#include <mfx/mfxvideo.h>

#include <functional>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "platform/gpu/mfx_frame_allocator.h"
#include "platform/gpu/mfx_library.h"
#include "viewer/video/hardware_video.h"

namespace viewer {

struct MfxDecoderDeps {
  const gpu::MfxFunctions* mfx = nullptr;  // null: the Media SDK is missing, unless find_mfx finds it
  // Asked at the first session when `mfx` is null, so a viewer that never decodes on Intel never
  // loads the library.
  std::function<const gpu::MfxFunctions*()> find_mfx;
  std::function<std::unique_ptr<gpu::VaDisplay>()> open_device;
  std::function<std::unique_ptr<gpu::MfxFrameAllocator>(gpu::VaDisplay&)> make_allocator;
  base::Clock* clock = nullptr;  // null: the process clock
  // Every decoded picture is copied for the CPU, whatever the options say: a renderer that cannot
  // take the decoder's surfaces draws from that copy.
  bool copy_every_picture = false;
};

class MfxIntelDecoder final : public IntelDecoder {
 public:
  static constexpr uint32_t kBitstreamBytes = 4 * 1024 * 1024;
  static constexpr int64_t kDecodeLimitMs = 10000;

  explicit MfxIntelDecoder(MfxDecoderDeps deps);
  ~MfxIntelDecoder() override;

  // Opens the session (hardware only) and binds the VA display and the allocator; false, logged, when
  // the Media SDK, a hardware implementation or the device is missing.
  bool CreateIntelVideoSession();
  bool Init(IntelCodec codec, std::span<const uint8_t> first_frame, int width, int height) override;
  int Decode(std::span<const uint8_t> data, int* width, int* height, const DecodeOptions& options,
             const FrameSink& sink) override;
  void Flush(const DecodeOptions& options, const FrameSink& sink) override;
  // Flush with its status: 0 when drained (or never initialised).
  int FlushDecoder(const DecodeOptions& options, const FrameSink& sink);
  void Close(bool release_device) override;

  // Moves the unread bytes to the front and appends `data`: -10 for no data, -5 (nothing written)
  // when the frame does not fit behind the unread bytes.
  static mfxStatus AppendBitstream(mfxBitstream& bs, const uint8_t* data, size_t length);
  // Whether a decoded picture is copied for the CPU: always, unless a hardware renderer draws and
  // neither a screenshot nor a recording needs it.
  static bool NeedsCpuCopy(const DecodeOptions& options);

  bool initialised() const { return initialised_; }
  mfxIMPL implementation() const { return impl_; }
  const mfxVideoParam& decode_params() const { return params_; }
  int pool_size() const { return static_cast<int>(pool_.size()); }

 private:
  base::Clock& clock() const { return deps_.clock ? *deps_.clock : base::GetClock(); }
  bool Failed(const char* what, mfxStatus status);
  mfxStatus AllocateVideoSurfaces();
  mfxStatus AllocateSystemSurfaces();
  // Copies a decoded surface into the output frame through the allocator; a non-zero status on failure.
  // A frame whose buffers the session still holds from an earlier picture gets new ones first.
  mfxStatus CopyOut(mfxFrameSurface1* surface);
  void CloseSession();

  MfxDecoderDeps deps_;
  mfxSession session_ = nullptr;
  std::unique_ptr<gpu::VaDisplay> device_;
  std::unique_ptr<gpu::MfxFrameAllocator> allocator_;
  mfxIMPL impl_ = MFX_IMPL_AUTO_ANY;
  mfxVideoParam params_{};
  std::vector<mfxFrameSurface1> pool_;
  std::vector<uint8_t> system_pool_bytes_;
  mfxFrameAllocResponse response_{};
  bool have_response_ = false;
  std::vector<uint8_t> bitstream_bytes_;
  mfxBitstream bitstream_{};
  bool h264_ = true;
  int received_width_ = 0, received_height_ = 0;
  bool initialised_ = false;
  bool decoder_open_ = false;
  mfxStatus last_status_ = MFX_ERR_NONE;
  AVFrame* output_ = nullptr;
};

// The Media SDK of the system on the Intel render node, with VA surfaces.
MfxDecoderDeps SystemMfxDecoderDeps();
// The viewer's Intel decoder on `deps`: the GL renderer takes no VA surface, so every picture it
// hands on is in system memory.
std::unique_ptr<IntelDecoder> MakeViewerIntelDecoder(MfxDecoderDeps deps);
// Opens and closes a session on `deps` (see ProbeIntelVideoSession).
int ProbeIntelVideoSession(MfxDecoderDeps deps);

}  // namespace viewer
