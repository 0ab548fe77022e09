// Cost of finding and reading the clock stamp in a 1920x1080 picture: where the stamp reader searches
// a whole screen, and (for the stamp region it then follows) a picture about the stamp's size.
#include <benchmark/benchmark.h>

#include <vector>

#include "peers/demo-desktop/clock_stamp.h"

namespace {

constexpr int kW = 1920, kH = 1080;

std::vector<uint8_t> Screen(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = px.data() + (static_cast<size_t>(y) * w + x) * 4;
      p[0] = static_cast<uint8_t>(x ^ y);
      p[1] = static_cast<uint8_t>((x + 3 * y) & 0xFF);
      p[2] = ((x / 40 + y / 40) & 1) ? 250 : 10;
      p[3] = 255;
    }
  return px;
}

// arg 0: stamp at the top left; 1: at the bottom right; 2: no stamp.
void BM_ReadStamp1080p(benchmark::State& state) {
  std::vector<uint8_t> px = Screen(kW, kH);
  if (state.range(0) == 0) zvstamp::DrawStamp(px.data(), kW, kH, kW * 4, 0, 0, 123456789);
  if (state.range(0) == 1)
    zvstamp::DrawStamp(px.data(), kW, kH, kW * 4, kW - zvstamp::kStampWidthPx, kH - zvstamp::kStampHeightPx, 123456789);
  for (auto _ : state) {
    auto v = zvstamp::ReadStamp(px.data(), kW, kH, kW * 4);
    if (v.has_value() != (state.range(0) != 2)) state.SkipWithError("wrong result");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ReadStamp1080p)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ReadStampRegion(benchmark::State& state) {
  const int w = zvstamp::kStampWidthPx + 64, h = zvstamp::kStampHeightPx + 64;
  std::vector<uint8_t> px = Screen(w, h);
  zvstamp::DrawStamp(px.data(), w, h, w * 4, 32, 32, 987654321);
  for (auto _ : state) benchmark::DoNotOptimize(zvstamp::ReadStamp(px.data(), w, h, w * 4));
}
BENCHMARK(BM_ReadStampRegion)->Unit(benchmark::kMicrosecond);

void BM_DrawStamp(benchmark::State& state) {
  std::vector<uint8_t> px = Screen(kW, kH);
  uint64_t us = 1;
  for (auto _ : state) zvstamp::DrawStamp(px.data(), kW, kH, kW * 4, 0, 0, us++);
}
BENCHMARK(BM_DrawStamp)->Unit(benchmark::kMicrosecond);

}  // namespace
