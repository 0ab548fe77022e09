#pragma once
// The hardware paths of the viewer's video: the Intel decoder and the GPU crop-and-convert step. Each
// is reached through an interface; until their backends exist the factories hand out objects that
// answer "not available", and the callers take the FFmpeg and CPU paths.
#include <cstdint>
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

class IntelDecoder {
 public:
  virtual ~IntelDecoder() = default;
  virtual bool IsAvailable() const = 0;
  // Decodes one frame; the decoded size through the out values.
  virtual int Decode(std::span<const uint8_t> data, int* width, int* height) = 0;
};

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

std::unique_ptr<IntelDecoder> CreateIntelDecoder();
// Null when no GPU crop can be had (the factory has already tried Init).
std::unique_ptr<CropGPU> CreateCropGPU();

}  // namespace viewer
