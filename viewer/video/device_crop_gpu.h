#pragma once
// The GPU crop on the crop device its program installed (a GL context of its own): the picture's
// planes are packed, uploaded, and the rectangle comes back as BGRA or as YUV 4:2:0.
#include <memory>
#include <vector>

#include "platform/gpu/yuv_crop_device.h"
#include "viewer/video/hardware_video.h"

namespace viewer {

class DeviceCropGPU final : public CropGPU {
 public:
  DeviceCropGPU() = default;
  ~DeviceCropGPU() override;
  // With a device already made (tests); Init then keeps it.
  explicit DeviceCropGPU(std::unique_ptr<gpu::YuvCropDevice> device) : device_(std::move(device)) {}

  bool Init() override;
  bool CropYUV420OnGPUToAVFrame(const AVFrame& source, int x, int y, int width, int height, AVFrame* out) override;
  bool ConvertAndCropYUV420(const AVFrame& source, int x, int y, int width, int height, AVFrame* out) override;

  // Packs the frame's planes tightly into the three buffers; returns the chroma height.
  int CopyYUVPlanes(const AVFrame& frame);
  gpu::YuvCropDevice* device() { return device_.get(); }

 private:
  bool UploadChecked(const AVFrame& source, int x, int y, int width, int height, const AVFrame* out, const char* what);

  std::unique_ptr<gpu::YuvCropDevice> device_;
  std::vector<uint8_t> y_, u_, v_;
};

}  // namespace viewer
