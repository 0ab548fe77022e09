#include "viewer/video/hardware_video.h"

#include "base/logger.h"
#include "platform/gpu/va_frame_allocator.h"
#include "viewer/video/device_crop_gpu.h"
#include "viewer/video/mfx_intel_decoder.h"

namespace viewer {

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

MfxDecoderDeps SystemMfxDecoderDeps() {
  MfxDecoderDeps deps;
  deps.find_mfx = [] { return gpu::MfxLibrary::System(); };
  deps.open_device = [] { return gpu::OpenVaDisplay(); };
  deps.make_allocator = [](gpu::VaDisplay& display) { return std::make_unique<gpu::VaFrameAllocator>(display); };
  return deps;
}

std::unique_ptr<IntelDecoder> MakeViewerIntelDecoder(MfxDecoderDeps deps) {
  deps.copy_every_picture = true;
  return std::make_unique<MfxIntelDecoder>(std::move(deps));
}

int ProbeIntelVideoSession(MfxDecoderDeps deps) {
  MfxIntelDecoder decoder(std::move(deps));
  return decoder.CreateIntelVideoSession() ? static_cast<int>(decoder.implementation()) : -1;
}

// Without the Media SDK or an Intel render node the first Init fails and the session stays on FFmpeg.
std::unique_ptr<IntelDecoder> CreateIntelDecoder() { return MakeViewerIntelDecoder(SystemMfxDecoderDeps()); }

int ProbeIntelVideoSession() { return ProbeIntelVideoSession(SystemMfxDecoderDeps()); }

std::unique_ptr<CropGPU> CreateCropGPU() {
  auto gpu = std::make_unique<DeviceCropGPU>();
  if (!gpu->Init()) {
    WriteLog(1, "CropGPU : GPU crop not available, cropping on the CPU");
    return nullptr;
  }
  return gpu;
}

}  // namespace viewer
