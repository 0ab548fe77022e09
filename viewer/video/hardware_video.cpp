#include "viewer/video/hardware_video.h"

#include "base/logger.h"
#include "platform/gpu/va_frame_allocator.h"
#include "viewer/video/device_crop_gpu.h"
#include "viewer/video/mfx_intel_decoder.h"

namespace viewer {

namespace {

// No Intel media runtime in this build: initialisation fails, so the session stays on FFmpeg.
class UnavailableIntelDecoder final : public IntelDecoder {
 public:
  bool Init(IntelCodec, std::span<const uint8_t>, int, int) override { return false; }
  int Decode(std::span<const uint8_t>, int* width, int* height, const DecodeOptions&, const FrameSink&) override {
    if (width) *width = 0;
    if (height) *height = 0;
    return kMfxErrDeviceFailed;
  }
  void Flush(const DecodeOptions&, const FrameSink&) override {}
  void Close(bool) override {}
};

}  // namespace

IntelStatusMapping MapIntelStatus(int status) {
  switch (status) {
    case kMfxErrNone: return {kIntelOk, false};
    case kMfxErrMoreData: return {kIntelNoSurface, false};
    case kMfxWrnVideoParamChanged:
    case kMfxErrIncompatibleVideoParam:
    case kMfxErrDeviceFailed:
    case kMfxErrGpuHang:
    case kMfxErrReallocSurface: return {kIntelResetNeeded, true};
    default: return {kIntelFailed, false};
  }
}

std::unique_ptr<IntelDecoder> CreateIntelDecoder() { return std::make_unique<UnavailableIntelDecoder>(); }

int ProbeIntelVideoSession() {
  MfxDecoderDeps deps;
  deps.mfx = gpu::MfxLibrary::System();
  deps.open_device = [] { return gpu::OpenVaDisplay(); };
  deps.make_allocator = [](gpu::VaDisplay& display) { return std::make_unique<gpu::VaFrameAllocator>(display); };
  MfxIntelDecoder decoder(std::move(deps));
  return decoder.CreateIntelVideoSession() ? static_cast<int>(decoder.implementation()) : -1;
}

std::unique_ptr<CropGPU> CreateCropGPU() {
  auto gpu = std::make_unique<DeviceCropGPU>();
  if (!gpu->Init()) {
    WriteLog(1, "CropGPU : GPU crop not available, cropping on the CPU");
    return nullptr;
  }
  return gpu;
}

}  // namespace viewer
