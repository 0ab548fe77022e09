#include "viewer/video/hardware_video.h"

#include "base/logger.h"

namespace viewer {

namespace {

class UnavailableIntelDecoder final : public IntelDecoder {
 public:
  bool IsAvailable() const override { return false; }
  int Decode(std::span<const uint8_t>, int* width, int* height) override {
    if (width) *width = 0;
    if (height) *height = 0;
    return kIntelInitFailed;
  }
};

class UnavailableCropGPU final : public CropGPU {
 public:
  bool Init() override { return false; }
  bool CropYUV420OnGPUToAVFrame(const AVFrame&, int, int, int, int, AVFrame*) override { return false; }
  bool ConvertAndCropYUV420(const AVFrame&, int, int, int, int, AVFrame*) override { return false; }
};

}  // namespace

std::unique_ptr<IntelDecoder> CreateIntelDecoder() { return std::make_unique<UnavailableIntelDecoder>(); }

std::unique_ptr<CropGPU> CreateCropGPU() {
  auto gpu = std::make_unique<UnavailableCropGPU>();
  if (!gpu->Init()) {
    WriteLog(1, "CropGPU : GPU crop not available, cropping on the CPU");
    return nullptr;
  }
  return gpu;
}

}  // namespace viewer
