#pragma once
// The NVIDIA path's colour conversion: the captured BGRA picture into an encoder input texture as
// NV12 (BT.601 limited range), through the capture device's converter (a GL pass on a GL device, the
// CPU kernels on the memory device). The converter is made again only when a size changes; each
// output texture's view is made once and reused.
#include <cstdint>
#include <map>
#include <memory>

#include "platform/capture/capture.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/nv12_texture.h"

namespace host {

class RGBToNV12 {
 public:
  explicit RGBToNV12(gpu::Device* device);
  ~RGBToNV12();
  RGBToNV12(const RGBToNV12&) = delete;
  RGBToNV12& operator=(const RGBToNV12&) = delete;

  // 0, or a negative value when there is no device.
  int Init();
  // 0, or a negative value (logged) when the converter cannot be made or fails. The picture is
  // converted from its top-left corner; output beyond the picture stays black.
  int Convert(const platform::BgraFrame& input, gpu::Nv12Texture& output);
  void ReleaseDevice();
  void Cleanup();

  int processor_creations() const { return processor_creations_; }
  int view_creations() const { return view_creations_; }

 private:
  struct OutputView {
    uint8_t* y = nullptr;
    uint8_t* uv = nullptr;
    int pitch = 0;
  };

  gpu::Device* device_;
  std::unique_ptr<gpu::YuvConverter> processor_;
  int in_width_ = 0, in_height_ = 0, out_width_ = 0, out_height_ = 0;
  std::map<uint32_t, OutputView> views_;
  int processor_creations_ = 0;
  int view_creations_ = 0;
};

}  // namespace host
