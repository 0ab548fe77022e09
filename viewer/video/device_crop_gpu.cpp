#include "viewer/video/device_crop_gpu.h"

#include <cstring>

#include "base/logger.h"

namespace viewer {

namespace {
// The GL program is compiled and linked where the device's shaders were made from their code; the
// vertex array, buffer and read-back framebuffer stand for the input layout, buffer and sampler.
const char* InitFailureLine(gpu::CropDeviceStep step) {
  switch (step) {
    case gpu::CropDeviceStep::kVertexShader: return "CROP_GPU INIT: D3DCompile_vs failed";
    case gpu::CropDeviceStep::kPixelShader: return "CROP_GPU INIT: D3DCompile_ps failed";
    case gpu::CropDeviceStep::kProgram: return "CROP_GPU INIT: CreateVertexShader failed";
    case gpu::CropDeviceStep::kPipeline: return "CROP_GPU INIT: CreateBuffer failed";
    case gpu::CropDeviceStep::kDevice: break;
  }
  return "CROP_GPU INIT: D3D11CreateDevice failed";
}
}  // namespace

DeviceCropGPU::~DeviceCropGPU() {
  WriteLog(1, "CROP_GPU: Destructor called, releasing device/context (ComPtr auto-release).");
}

bool DeviceCropGPU::Init() {
  if (device_) return true;
  const gpu::YuvCropDeviceFactory factory = gpu::InstalledYuvCropDeviceFactory();
  gpu::CropDeviceError error;
  if (factory) device_ = factory(&error);
  else error.text = "no crop device in this program";
  if (!device_) {
    WriteLog(1, "%s", InitFailureLine(error.step));
    if (!error.text.empty()) WriteLog(1, "CROP_GPU INIT: %s", error.text.c_str());
    return false;
  }
  WriteLog(1, "CROP_GPU INIT: D3D11CreateDevice successful");
  return true;
}

int DeviceCropGPU::CopyYUVPlanes(const AVFrame& frame) {
  const int w = frame.width, h = frame.height, w2 = w / 2, h2 = h / 2;
  y_.resize(static_cast<size_t>(w) * h);
  u_.resize(static_cast<size_t>(w2) * h2);
  v_.resize(static_cast<size_t>(w2) * h2);
  for (int i = 0; i < h; ++i) std::memcpy(&y_[static_cast<size_t>(i) * w], frame.data[0] + i * frame.linesize[0], w);
  for (int i = 0; i < h2; ++i) {
    std::memcpy(&u_[static_cast<size_t>(i) * w2], frame.data[1] + i * frame.linesize[1], w2);
    std::memcpy(&v_[static_cast<size_t>(i) * w2], frame.data[2] + i * frame.linesize[2], w2);
  }
  return h2;
}

// Rectangles are checked against the picture and the output frame before anything is read or written.
bool DeviceCropGPU::UploadChecked(const AVFrame& source, int x, int y, int width, int height, const AVFrame* out,
                                  const char* what) {
  if (!device_ || !out || !source.data[0] || !source.data[1] || !source.data[2]) return false;
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > source.width || y + height > source.height ||
      out->width < width || out->height < height) {
    WriteLog(1, "CROP_GPU %s: rectangle %d,%d %dx%d does not fit the %dx%d picture", what, x, y, width, height,
             source.width, source.height);
    return false;
  }
  CopyYUVPlanes(source);
  if (!device_->Upload(y_.data(), u_.data(), v_.data(), source.width, source.height)) {
    WriteLog(1, "CROP_GPU %s: CreateTexture2D for Y datafailed", what);
    return false;
  }
  return true;
}

bool DeviceCropGPU::ConvertAndCropYUV420(const AVFrame& source, int x, int y, int width, int height, AVFrame* out) {
  if (!UploadChecked(source, x, y, width, height, out, "CROP&CONVERT_YUV-RGB")) return false;
  if (!device_->CropToBgra(x, y, width, height, out->data[0], out->linesize[0])) {
    WriteLog(1, "CROP_GPU CROP&CONVERT_YUV-RGB: CreateTexture2D for rtDesc data failed");
    return false;
  }
  return true;
}

bool DeviceCropGPU::CropYUV420OnGPUToAVFrame(const AVFrame& source, int x, int y, int width, int height,
                                             AVFrame* out) {
  if (!UploadChecked(source, x, y, width, height, out, "CROP_YUV")) return false;
  return device_->CropToYuv(x, y, width, height, out->data, out->linesize);
}

}  // namespace viewer
