#pragma once
// The hardware paths of the viewer's video: the Intel decoder and the GPU crop-and-convert step. Each
// is reached through an interface; where the machine lacks the runtime or the device, they refuse
// (the Intel decoder at its first Init, the crop at its factory) and the callers take the FFmpeg and
// CPU paths.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace viewer {

// Results of DecodeWithIntel as the frame processor reads them.
enum IntelDecodeResult : int {
  kIntelOk = 0,
  kIntelFailed = 1,
  kIntelNoSurface = 2,
  kIntelResetNeeded = 3,
  kIntelInitFailed = 4,
};

// What the session hands the Intel decoder with each frame and gets back with each decoded picture.
struct DecodeOptions {
  int32_t render_type = 0;
  bool screenshot_pending = false;
  bool recording_active = false;
};

enum class IntelCodec { kH264, kH265 };

// Media SDK statuses the session tells apart.
inline constexpr int kMfxErrNone = 0;
inline constexpr int kMfxErrMoreData = -10;
inline constexpr int kMfxWrnVideoParamChanged = 3;
inline constexpr int kMfxErrIncompatibleVideoParam = -14;
inline constexpr int kMfxErrDeviceFailed = -17;
inline constexpr int kMfxErrGpuHang = -21;
inline constexpr int kMfxErrReallocSurface = -22;

// The Intel Quick Sync decoder. Decode returns a Media SDK status and hands every decoded picture
// (in system memory when the decoder has one there) to the sink it was given.
class IntelDecoder {
 public:
  using FrameSink = std::function<void(const AVFrame* system_frame, const DecodeOptions& options)>;
  virtual ~IntelDecoder() = default;
  virtual bool Init(IntelCodec codec, std::span<const uint8_t> first_frame, int width, int height) = 0;
  virtual int Decode(std::span<const uint8_t> data, int* width, int* height, const DecodeOptions& options,
                     const FrameSink& sink) = 0;
  virtual void Flush(const DecodeOptions& options, const FrameSink& sink) = 0;
  virtual void Close(bool release_device) = 0;
};

// The session's answer for a decoder status; `critical` asks for re-initialisation before the next frame.
struct IntelStatusMapping {
  int result = kIntelOk;
  bool critical = false;
};
IntelStatusMapping MapIntelStatus(int status);

class CropGPU {
 public:
  virtual ~CropGPU() = default;
  // Creates the device and compiles the kernels; false when the GPU path cannot be used.
  virtual bool Init() = 0;
  // Crops (x, y, width, height) of a YUV 4:2:0 source into `out` (YUV 4:2:0 of the target size).
  virtual bool CropYUV420OnGPUToAVFrame(const AVFrame& source, int x, int y, int width, int height, AVFrame* out) = 0;
  // The same, converted to BGRA.
  virtual bool ConvertAndCropYUV420(const AVFrame& source, int x, int y, int width, int height, AVFrame* out) = 0;
};

// The Intel decoder on the system's Media SDK.
std::unique_ptr<IntelDecoder> CreateIntelDecoder();
// Opens and closes a hardware Media SDK session on the system's dispatcher and the Intel render node
// and answers its implementation; negative, with the reason logged, when the machine cannot decode
// with Intel media.
int ProbeIntelVideoSession();
// Null when no GPU crop can be had (the factory has already tried Init).
std::unique_ptr<CropGPU> CreateCropGPU();

}  // namespace viewer
