// Per-frame cost of the hardware renderer's steps at 1920x1080 on Mesa's OpenGL ES (llvmpipe under
// Xvfb): the NV12 upload, and the whole paint (upload, conversion, colour-adjusting draw and swap)
// with and without the upload. llvmpipe runs a frame's draws when it is flushed, so the GPU work
// shows in the step that swaps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "platform/gpu/video_output.h"
#include "tests/support/xvfb_server.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>

namespace {

constexpr int kW = 1920, kH = 1080;

struct Rig {
  Rig() : xvfb(kW, kH) {
    dpy = XOpenDisplay(xvfb.display().c_str());
    window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, kW, kH, 0, 0, 0);
    XMapWindow(dpy, window);
    XSync(dpy, False);
    std::string error;
    output = gpu::MakeEglVideoOutput(xvfb.display(), window, &error);
    if (!output) {
      std::fprintf(stderr, "no GL output: %s\n", error.c_str());
      return;
    }
    output->ResizeBuffers(kW, kH);
    output->CreateTextures(kW, kH);
    y.resize(kW * kH);
    u.resize(kW * kH / 4);
    v.resize(kW * kH / 4);
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(16 + (i * 7) % 220);
    for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(64 + i % 128), v[i] = static_cast<uint8_t>(200 - i % 128);
    picture = {y.data(), u.data(), v.data(), kW, kW / 2, kW / 2, kW, kH};
  }
  ~Rig() {
    output.reset();
    if (dpy) XCloseDisplay(dpy);
  }
  zvtest::XvfbServer xvfb;
  Display* dpy = nullptr;
  Window window = 0;
  std::unique_ptr<gpu::VideoOutput> output;
  std::vector<uint8_t> y, u, v;
  gpu::Yuv420View picture;
  gpu::VideoViewport viewport{0, 1, kW, kH};
  gpu::VideoColour colour{0.96f, 1.1f, 1.15f, 1.15f, 1, 1, 1};
};

Rig* g_rig = nullptr;

void BM_GlUploadNV12(benchmark::State& state) {
  for (auto _ : state) g_rig->output->UploadNV12(g_rig->picture);
}
BENCHMARK(BM_GlUploadNV12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlPaintWholeFrame(benchmark::State& state) {
  for (auto _ : state) {
    g_rig->output->UploadNV12(g_rig->picture);
    g_rig->output->Convert(false);
    g_rig->output->Draw(g_rig->viewport, g_rig->colour);
    g_rig->output->Present();
  }
}
BENCHMARK(BM_GlPaintWholeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlConvertDrawSwap(benchmark::State& state) {
  for (auto _ : state) {
    g_rig->output->Convert(false);
    g_rig->output->Draw(g_rig->viewport, g_rig->colour);
    g_rig->output->Present();
  }
}
BENCHMARK(BM_GlConvertDrawSwap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlDrawSwap(benchmark::State& state) {
  for (auto _ : state) {
    g_rig->output->Draw(g_rig->viewport, g_rig->colour);
    g_rig->output->Present();
  }
}
BENCHMARK(BM_GlDrawSwap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlSwapOnly(benchmark::State& state) {
  for (auto _ : state) g_rig->output->Present();
}
BENCHMARK(BM_GlSwapOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The draw alone, finished by reading one frame back instead of swapping.
void BM_GlDrawReadBack(benchmark::State& state) {
  std::vector<uint8_t> back;
  for (auto _ : state) {
    g_rig->output->Draw(g_rig->viewport, g_rig->colour);
    g_rig->output->ReadBackBuffer(&back);
  }
}
BENCHMARK(BM_GlDrawReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

// The steps one at a time, each finished by a read-back (llvmpipe runs the work then): the read-back
// alone, the upload, the conversion and the back buffer's read-back alone, to subtract.
void BM_GlReadNV12Only(benchmark::State& state) {
  std::vector<uint8_t> nv12;
  for (auto _ : state) g_rig->output->ReadNV12(&nv12);
}
BENCHMARK(BM_GlReadNV12Only)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_GlUploadReadNV12(benchmark::State& state) {
  std::vector<uint8_t> nv12;
  for (auto _ : state) {
    g_rig->output->UploadNV12(g_rig->picture);
    g_rig->output->ReadNV12(&nv12);
  }
}
BENCHMARK(BM_GlUploadReadNV12)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_GlReadDestinationOnly(benchmark::State& state) {
  std::vector<uint8_t> bgra;
  for (auto _ : state) g_rig->output->ReadDestination(&bgra);
}
BENCHMARK(BM_GlReadDestinationOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_GlConvertReadDestination(benchmark::State& state) {
  std::vector<uint8_t> bgra;
  for (auto _ : state) {
    g_rig->output->Convert(false);
    g_rig->output->ReadDestination(&bgra);
  }
}
BENCHMARK(BM_GlConvertReadDestination)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_GlReadBackOnly(benchmark::State& state) {
  std::vector<uint8_t> back;
  for (auto _ : state) g_rig->output->ReadBackBuffer(&back);
}
BENCHMARK(BM_GlReadBackOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same with each sampler: the border-clamping ones against plain edge clamping.
void BM_GlDrawSwapSampler(benchmark::State& state) {
  g_rig->output->SetSampler(static_cast<gpu::VideoFilter>(state.range(0)));
  for (auto _ : state) {
    g_rig->output->Draw(g_rig->viewport, g_rig->colour);
    g_rig->output->Present();
  }
  g_rig->output->SetSampler(gpu::VideoFilter::kAnisotropic);
}
BENCHMARK(BM_GlDrawSwapSampler)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  Rig rig;
  if (!rig.output) return 1;
  g_rig = &rig;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  g_rig = nullptr;
  return 0;
}
