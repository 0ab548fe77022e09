#include "host/encoders/rgb_to_nv12.h"

#include <algorithm>
#include <cstring>

#include "base/logger.h"

namespace host {

RGBToNV12::RGBToNV12(gpu::Device* device) : device_(device) {
  WriteLog(0, "NVIDIA : RGBToNV12 : Device : %p, DeviceContext : %p", static_cast<void*>(device),
           static_cast<void*>(device));
}

RGBToNV12::~RGBToNV12() { Cleanup(); }

int RGBToNV12::Init() {
  if (!device_) {
    // Both the video device and its context come from the device; neither can be had without it.
    WriteLog(0, "NVIDIA : QAI for ID3D11VideoDevice");
    WriteLog(0, "NVIDIA : QAI for ID3D11VideoContext");
    return -1;
  }
  return 0;
}

int RGBToNV12::Convert(const platform::BgraFrame& input, gpu::Nv12Texture& output) {
  const int in_w = input.width & ~1, in_h = input.height & ~1;
  if (processor_ && (in_w != in_width_ || in_h != in_height_ || output.width() != out_width_ ||
                     output.height() != out_height_))
    processor_.reset();
  if (!processor_ && device_ && in_w > 0 && in_h > 0) {
    in_width_ = in_w, in_height_ = in_h;
    out_width_ = output.width(), out_height_ = output.height();
    processor_ = device_->CreateYuvConverter();
    if (processor_ && !processor_->Create(in_w, in_h)) processor_.reset();
    if (!processor_) WriteLog(0, "NVIDIA : Failed to CreateVideoProcessor");
    ++processor_creations_;
  }
  if (!processor_) {
    WriteLog(0, "NVIDIA : Failed to Creat CreateVideoProcessor");
    return -1;
  }
  auto view = views_.find(output.name());
  if (view == views_.end()) {
    view = views_.emplace(output.name(), OutputView{output.y(), output.uv(), output.pitch()}).first;
    ++view_creations_;
  }
  if (!processor_->Convert(input.data(), input.stride, {})) return -1;
  const uint8_t* surface = nullptr;
  int pitch = 0;
  if (!processor_->Map(&surface, &pitch)) return -1;
  const int w = std::min(in_w, output.width() & ~1), h = std::min(in_h, output.height() & ~1);
  const OutputView& v = view->second;
  for (int y = 0; y < h; ++y) std::memcpy(v.y + static_cast<size_t>(y) * v.pitch, surface + static_cast<size_t>(y) * pitch, w);
  // The surface keeps U and V side by side below the luma; NV12 interleaves them.
  const uint8_t* chroma = surface + static_cast<size_t>(in_h) * pitch;
  for (int y = 0; y < h / 2; ++y) {
    const uint8_t* u = chroma + static_cast<size_t>(y) * pitch;
    const uint8_t* vv = u + in_w / 2;
    uint8_t* out = v.uv + static_cast<size_t>(y) * v.pitch;
    for (int x = 0; x < w / 2; ++x) {
      out[2 * x] = u[x];
      out[2 * x + 1] = vv[x];
    }
  }
  processor_->Unmap();
  return 0;
}

void RGBToNV12::ReleaseDevice() {
  device_ = nullptr;
  WriteLog(0, "NVIDIA : release device at preproc.");
}

void RGBToNV12::Cleanup() {
  WriteLog(0, "NVIDIA : Preproc : Cleanup : clear NvEncoder.");
  views_.clear();
  processor_.reset();
}

}  // namespace host
