// Per-frame cost of the host's software path at 1920x1080 on one core: XShm capture of an Xvfb
// screen, BGRA to YUV 4:2:0 conversion, libx264 encode with the product's settings; and the
// duplication capture (changed rectangles only, converted by the capture) against the full grab.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/capture/duplication_capture.h"
#include "host/encoding/software_encoder.h"
#include "platform/capture/desktop_duplication.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/yuv_converter.h"
#include "peers/demo-desktop/clock_stamp.h"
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

// The duplication road's own conversion of a whole changed screen, at 1080p and 4K.
void BM_CaptureConversion(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = w * 9 / 16;
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
  std::vector<uint8_t> surface(static_cast<size_t>(w) * h * 3 / 2);
  for (auto _ : state) {
    gpu::ConvertBgraRectToYuvSurface(bgra.data(), w * 4, {0, 0, w, h}, surface.data(), w, w, h);
    benchmark::DoNotOptimize(surface.data());
  }
}
BENCHMARK(BM_CaptureConversion)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);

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

// A still screen whose only change is the clock stamp, drawn anew for each picture 16.7 ms on, as in
// the session bench's static scene. Arg 0: content not known (x264 codes every picture); arg 1: known,
// so changes x264 has refined the rest around are coded without it. ms and bytes per picture.
void BM_StillScreenStamp(benchmark::State& state) {
  host::SoftwareEncoder enc(1);
  if (enc.Open(kW, kH, kW, kH, host::SoftwareEncoder::kInitialCrf) != host::SoftwareEncoder::OpenResult::kOk ||
      !enc.AllocatePicture()) {
    state.SkipWithError("encoder");
    return;
  }
  platform::BgraFrame screen = Pattern(0);
  const AVFrame* pic = enc.picture();
  const uint8_t* planes[3] = {pic->data[0], pic->data[1], pic->data[2]};
  const int linesizes[3] = {pic->linesize[0], pic->linesize[1], pic->linesize[2]};
  const bool known = state.range(0) == 1;
  uint64_t version = 0, us = 5'000'000'000;
  int64_t pts = 0, bytes = 0, pictures = 0;
  auto picture = [&] {
    us += 16'667;
    zvstamp::DrawStamp(screen.pixels.data(), kW, kH, screen.stride, 40, 1000, us);
    enc.Convert(screen.pixels.data(), screen.stride, kH);
    ++version;
  };
  // x264 refines the screen first, as after any large change.
  for (int i = 0; i < 40; ++i) {
    picture();
    enc.EncodeLentPicture(planes, linesizes, i == 0, ++pts, [](const AVPacket&) {}, known ? version : 0);
  }
  for (auto _ : state) {
    state.PauseTiming();
    picture();
    state.ResumeTiming();
    enc.EncodeLentPicture(planes, linesizes, false, ++pts, [&](const AVPacket& p) { bytes += p.size; },
                          known ? version : 0);
    ++pictures;
  }
  state.counters["bytes_per_frame"] = benchmark::Counter(double(bytes) / double(pictures));
  state.counters["x264_share"] =
      benchmark::Counter(1.0 - double(enc.changed_pictures()) / double(pictures + 40));
}
BENCHMARK(BM_StillScreenStamp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The software path before duplication: a full XShm grab, then the whole picture converted.
void BM_FullGrabAndConvert(benchmark::State& state) {
  auto capture = platform::CreateX11ScreenCapture(g_xvfb->display());
  host::SoftwareEncoder enc(1);
  if (!capture || enc.Open(kW, kH, kW, kH, host::SoftwareEncoder::kInitialCrf) != host::SoftwareEncoder::OpenResult::kOk ||
      !enc.AllocatePicture()) {
    state.SkipWithError("set-up");
    return;
  }
  platform::BgraFrame frame;
  for (auto _ : state) {
    if (capture->Grab({0, 0, kW, kH}, frame) != platform::CaptureResult::kOk) {
      state.SkipWithError("grab failed");
      break;
    }
    benchmark::DoNotOptimize(enc.Convert(frame.pixels.data(), frame.stride, frame.height));
  }
}
BENCHMARK(BM_FullGrabAndConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

// Duplication: arg 0 is the change between captures (0 none, 1 a typed character, 2 the whole
// screen), arg 1 the device (0 memory with CPU kernels, 1 GL). Timed: the capture's work, its
// conversion and the copy into the encoder's planes; the wait for the server's change notice and
// the drawing itself are not counted.
void BM_DuplicationCaptureAndConvert(benchmark::State& state) {
  const int change = static_cast<int>(state.range(0));
  const bool gl = state.range(1) == 1;
  Display* dpy = XOpenDisplay(g_xvfb->display().c_str());
  auto dup = platform::CreateX11DesktopDuplication(g_xvfb->display());
  if (!dpy || !dup) {
    state.SkipWithError("no display");
    if (dpy) XCloseDisplay(dpy);
    return;
  }
  host::DuplicationCapture cap({dup.get(), [gl] { return gl ? gpu::MakeGlDevice() : gpu::MakeMemoryDevice(); }, nullptr});
  int adapters = 0;
  if (cap.InitializeDx(0, &adapters, false) != 0 || cap.Initialize(1, "", false, 1, 0, 0) != 0) {
    state.SkipWithError(gl ? "no GL device" : "set-up");
    XCloseDisplay(dpy);
    return;
  }
  std::vector<uint8_t> y(size_t{kW} * kH), u(size_t{kW} * kH / 4), v(size_t{kW} * kH / 4);
  uint8_t* planes[3] = {y.data(), u.data(), v.data()};
  const int lines[3] = {kW, kW / 2, kW / 2};
  GC gc = XCreateGC(dpy, DefaultRootWindow(dpy), 0, nullptr);
  XSetSubwindowMode(dpy, gc, IncludeInferiors);
  auto capture = [&] {
    bool nn = false, presented = false;
    int elapsed = 0;
    return cap.CaptureFrame(nullptr, nullptr, &nn, false, &elapsed, &presented);
  };
  capture();  // the first, whole picture
  int64_t n = 0;
  for (auto _ : state) {
    if (change > 0) {
      XSetForeground(dpy, gc, (++n & 1) ? 0x203040 : 0xE0D0C0);
      if (change == 1)
        XFillRectangle(dpy, DefaultRootWindow(dpy), gc, 200 + static_cast<int>(n % 80) * 10, 300, 9, 18);
      else
        XFillRectangle(dpy, DefaultRootWindow(dpy), gc, 0, 0, kW, kH);
      XSync(dpy, False);
    }
    const auto t0 = std::chrono::steady_clock::now();
    const int code = capture();
    const bool ok = code == 0 && cap.DrawFrame() == 0 && cap.CopyToYUV(planes, lines, kW, kH);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() -
                           static_cast<double>(cap.last_wait_us()) / 1e6;
    if (!ok) {
      state.SkipWithError("capture failed");
      break;
    }
    state.SetIterationTime(std::max(0.0, seconds));
  }
  XFreeGC(dpy, gc);
  XCloseDisplay(dpy);
}
BENCHMARK(BM_DuplicationCaptureAndConvert)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"change", "gl"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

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
