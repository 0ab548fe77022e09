// Per-frame cost of the host's software path at 1920x1080 on one core: XShm capture of an Xvfb
// screen, BGRA to YUV 4:2:0 conversion, libx264 encode with the product's settings.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "host/encoding/software_encoder.h"
#include "platform/capture/capture.h"
#include "tests/x11/capture/test_screen.h"
#include "tests/support/xvfb_server.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// A picture of the test pattern moved by `shift` pixels, so consecutive frames differ as a
// scrolling desktop does.
platform::BgraFrame Pattern(int shift) {
  platform::BgraFrame f;
  f.Resize(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint32_t p = zvtest::TestPixel((x + shift) % kW, y, kW, kH);
      uint8_t* d = f.pixels.data() + y * f.stride + x * 4;
      d[0] = p & 0xFF;
      d[1] = (p >> 8) & 0xFF;
      d[2] = (p >> 16) & 0xFF;
      d[3] = 255;
    }
  return f;
}

zvtest::XvfbServer* g_xvfb = nullptr;

void BM_CaptureXShm(benchmark::State& state) {
  auto capture = platform::CreateX11ScreenCapture(g_xvfb->display());
  if (!capture) {
    state.SkipWithError("no display");
    return;
  }
  platform::BgraFrame frame;
  for (auto _ : state) {
    if (capture->Grab({0, 0, kW, kH}, frame) != platform::CaptureResult::kOk) {
      state.SkipWithError("grab failed");
      break;
    }
    benchmark::DoNotOptimize(frame.pixels.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kW) * kH * 4);
}
BENCHMARK(BM_CaptureXShm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertBgraToYuv420(benchmark::State& state) {
  host::SoftwareEncoder enc(1);
  if (enc.Open(kW, kH, kW, kH, host::SoftwareEncoder::kInitialCrf) != host::SoftwareEncoder::OpenResult::kOk ||
      !enc.AllocatePicture()) {
    state.SkipWithError("encoder");
    return;
  }
  platform::BgraFrame f = Pattern(0);
  for (auto _ : state) benchmark::DoNotOptimize(enc.Convert(f.pixels.data(), f.stride, f.height));
}
BENCHMARK(BM_ConvertBgraToYuv420)->Unit(benchmark::kMillisecond);

void BM_EncodeX264(benchmark::State& state) {
  host::SoftwareEncoder enc(1);
  if (enc.Open(kW, kH, kW, kH, host::SoftwareEncoder::kInitialCrf) != host::SoftwareEncoder::OpenResult::kOk ||
      !enc.AllocatePicture()) {
    state.SkipWithError("encoder");
    return;
  }
  // Pictures already converted; each iteration encodes the next one.
  std::vector<platform::BgraFrame> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(Pattern(i * 16));
  int64_t pts = 0;
  int64_t bytes = 0;
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto& f = frames[i++ % frames.size()];
    enc.Convert(f.pixels.data(), f.stride, f.height);
    state.ResumeTiming();
    enc.EncodeFrame(false, ++pts, [&](const AVPacket& p) { bytes += p.size; });
  }
  state.counters["bytes_per_frame"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}
BENCHMARK(BM_EncodeX264)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // One core, as the figures are quoted.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(0, sizeof(one), &one);
  zvtest::XvfbServer xvfb(kW, kH);
  if (xvfb.display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  if (Display* dpy = XOpenDisplay(xvfb.display().c_str())) {
    zvtest::PaintTestScreen(dpy, kW, kH);
    XCloseDisplay(dpy);
  }
  g_xvfb = &xvfb;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
