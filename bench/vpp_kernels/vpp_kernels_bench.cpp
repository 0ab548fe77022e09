// Per-frame cost of the scaling encoder's two passes, 3840x2160 captured into a 1920x1080 frame (the
// strong downscale), then RGB to I420 of that frame: as CPU reference kernels on one core, and as
// compute passes on the GL device (the resize waited for, the I420 read back as the encoder does).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/gpu_device.h"
#include "platform/gpu/shader_table.h"
#include "platform/gpu/vpp_kernels.h"

namespace {

constexpr int kSrcW = 3840, kSrcH = 2160, kW = 1920, kH = 1080;

std::vector<uint8_t> Desktop() {
  std::vector<uint8_t> d(static_cast<size_t>(kSrcW) * kSrcH * 4);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
  return d;
}

void BM_ResizeStrongDownscale(benchmark::State& state) {
  const auto src = Desktop();
  std::vector<uint32_t> frame(static_cast<size_t>(kW) * kH);
  gpu::ResizeParams p{kSrcW, kSrcH, kW, kH, kW, true, true};
  for (auto _ : state) {
    gpu::ResizeToFrameReference(src.data(), kSrcW * 4, p, frame.data());
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_ResizeStrongDownscale)->Unit(benchmark::kMillisecond);

void BM_RgbToI420(benchmark::State& state) {
  std::vector<uint32_t> frame(static_cast<size_t>(kW) * kH);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  std::vector<uint8_t> y(static_cast<size_t>(kW) * kH), u(y.size() / 4), v(y.size() / 4);
  for (auto _ : state) {
    gpu::RgbFrameToI420Reference(frame.data(), kW, kH, y.data(), u.data(), v.data());
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_RgbToI420)->Unit(benchmark::kMillisecond);

struct GpuPasses {
  std::unique_ptr<gpu::Device> device = gpu::MakeGlDevice();
  std::shared_ptr<gpu::DeviceShader> resize, rgb_to_yuv;
  std::shared_ptr<gpu::DeviceTexture> desktop;
  std::shared_ptr<gpu::DeviceBuffer> frame, yuv, resize_constants, yuv_constants;
  std::shared_ptr<gpu::DeviceView> frame_view, yuv_view;

  static std::shared_ptr<gpu::DeviceBuffer> Constants(gpu::Device& d, const float screen[4], const float target[4],
                                                      const float modes[4]) {
    std::vector<uint8_t> cb(1952, 0);
    std::memcpy(&cb[1888], screen, 16);
    std::memcpy(&cb[1904], target, 16);
    std::memcpy(&cb[1936], modes, 16);
    return d.CreateBuffer({1952, gpu::Usage::kDynamic, gpu::kBindConstantBuffer, true, false, 0}, cb.data());
  }
  bool Ready() {
    if (!device) return false;
    std::string log;
    resize = device->CreateComputeShader(std::string(gpu::FindShaderResource(gpu::kShaderResize)), &log);
    rgb_to_yuv = device->CreateComputeShader(std::string(gpu::FindShaderResource(gpu::kShaderRgbToYuv)), &log);
    const auto src = Desktop();
    desktop = device->CreateTexture(src.data(), kSrcW, kSrcH, kSrcW * 4);
    gpu::BufferDesc storage{kW * kH * 4, gpu::Usage::kDefault, gpu::kBindUnorderedAccess, false, false, 4};
    frame = device->CreateBuffer(storage, nullptr);
    storage.byte_width = kW * kH * 3 / 2;
    yuv = device->CreateBuffer(storage, nullptr);
    const float src_size[4] = {kSrcW, kSrcH, kW, kH}, frame_size[4] = {kW, kH, kW, kH}, target[4] = {kW, kH, 0, 0};
    const float resize_modes[4] = {1, 1, 0, 0}, yuv_modes[4] = {1, 1, 0, 0};
    resize_constants = Constants(*device, src_size, target, resize_modes);
    yuv_constants = Constants(*device, frame_size, target, yuv_modes);
    if (!resize || !rgb_to_yuv || !desktop || !frame || !yuv || !resize_constants || !yuv_constants) return false;
    frame_view = device->CreateUnorderedAccessView(frame, {0, kW * kH});
    yuv_view = device->CreateUnorderedAccessView(yuv, {0, kW * kH * 3 / 8});
    return frame_view && yuv_view;
  }
};

void BM_ResizeStrongDownscaleGpu(benchmark::State& state) {
  GpuPasses g;
  if (!g.Ready()) return state.SkipWithError("no OpenGL ES 3.1 device");
  uint32_t first = 0;
  for (auto _ : state) {
    g.device->Dispatch(*g.resize, {g.frame_view.get()}, g.resize_constants.get(), g.desktop.get(), kW / 16,
                       (kH + 15) / 16);
    g.device->ReadBuffer(*g.frame, &first, sizeof first);  // waits for the pass
    benchmark::DoNotOptimize(first);
  }
  state.SetLabel(g.device->renderer());
}
BENCHMARK(BM_ResizeStrongDownscaleGpu)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RgbToI420Gpu(benchmark::State& state) {
  GpuPasses g;
  if (!g.Ready()) return state.SkipWithError("no OpenGL ES 3.1 device");
  std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 3 / 2);
  for (auto _ : state) {
    g.device->Dispatch(*g.rgb_to_yuv, {g.yuv_view.get(), g.frame_view.get()}, g.yuv_constants.get(), nullptr,
                       kW / 16, (kH + 15) / 16);
    g.device->ReadBuffer(*g.yuv, out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(g.device->renderer());
}
BENCHMARK(BM_RgbToI420Gpu)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
