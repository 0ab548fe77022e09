// Per-frame cost of the scaling encoder's two passes as CPU reference kernels, 3840x2160 captured
// into a 1920x1080 frame (the strong downscale), then RGB to I420 of that frame, on one core.
#include <benchmark/benchmark.h>

#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
