// Per-window, per-frame cost of showing each host monitor in a window of its own, for a host of three
// 1920x1080 monitors side by side (one 5760x1080 4:2:0 picture): the crop of one monitor's part (a
// reference, no copy), its conversion to BGRA, the copy into the window's surface, and the whole
// hand-out of one picture to the two monitor windows (monitors 2 and 3) as the frame thread does it,
// with each window's paint running on the monitor windows' thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/ffmpeg/ffmpeg_handles.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_thread.h"
#include "tests/unit/viewer/windows/recording_session.h"
#include "viewer/video/cpu_crop.h"
#include "viewer/windows/multiple_windows_handler.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr int kMonW = 1920, kMonH = 1080, kMonitors = 3;

// A picture with detail in every plane, so the converter cannot take a shortcut on flat colour.
zvff::FramePtr HostPicture() {
  zvff::FramePtr f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = kMonitors * kMonW;
  f->height = kMonH;
  if (av_frame_get_buffer(f.get(), 32) < 0) return nullptr;
  for (int p = 0; p < 3; ++p) {
    const int w = p ? f->width / 2 : f->width, h = p ? f->height / 2 : f->height;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>((x * 7 + y * 3 + p * 50) & 0xFF);
  }
  return f;
}

// The crop of monitor `range(0)` (1..3) in the picture.
viewer::FFmpegCodec& Crop(int monitor) {
  static viewer::FFmpegCodec codecs[kMonitors];
  viewer::FFmpegCodec& c = codecs[monitor - 1];
  if (c.monitor() != monitor) c.Initialize(kMonW, kMonH, (monitor - 1) * kMonW, 0, 0, 0, monitor);
  return c;
}

void BM_CropMonitor(benchmark::State& state) {
  const auto picture = HostPicture();
  viewer::FFmpegCodec& crop = Crop(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    AVFrame* cropped = crop.CropYUVRegion(picture.get());
    if (!cropped) {
      state.SkipWithError("crop failed");
      return;
    }
    benchmark::DoNotOptimize(cropped->data[0]);
    av_frame_unref(cropped);
  }
}

void BM_ConvertMonitorToBgra(benchmark::State& state) {
  const auto picture = HostPicture();
  viewer::FFmpegCodec& crop = Crop(static_cast<int>(state.range(0)));
  AVFrame* cropped = crop.CropYUVRegion(picture.get());
  if (!cropped) {
    state.SkipWithError("crop failed");
    return;
  }
  for (auto _ : state) {
    AVFrame* rgb = crop.ConvertYUVToRGB(cropped);
    if (!rgb) {
      state.SkipWithError("convert failed");
      return;
    }
    benchmark::DoNotOptimize(rgb->data[0]);
  }
  av_frame_unref(cropped);
  state.SetBytesProcessed(state.iterations() * kMonW * kMonH * 4);
}

void BM_CopyIntoSurface(benchmark::State& state) {
  const auto picture = HostPicture();
  viewer::FFmpegCodec& crop = Crop(static_cast<int>(state.range(0)));
  AVFrame* cropped = crop.CropYUVRegion(picture.get());
  AVFrame* rgb = cropped ? crop.ConvertYUVToRGB(cropped) : nullptr;
  if (!rgb) {
    state.SkipWithError("no BGRA picture");
    return;
  }
  ui::Surface surface(kMonW, kMonH);
  const size_t row = static_cast<size_t>(surface.stride());
  for (auto _ : state) {
    for (int y = 0; y < rgb->height; ++y)
      std::memcpy(surface.Row(y), rgb->data[0] + static_cast<size_t>(y) * rgb->linesize[0], row);
    benchmark::DoNotOptimize(surface.Row(0));
  }
  av_frame_unref(cropped);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(row) * kMonH);
}

// One window's whole step as the product runs it (crop, convert and copy under the window's lock), on
// a window set whose windows are not made, so no paint competes for the lock.
void BM_OneWindowPerFrame(benchmark::State& state) {
  const auto picture = HostPicture();
  viewer::RecordingSession session;
  const int m = static_cast<int>(state.range(0));
  viewer::WindowFrameHandler window(session, "Bench", m, {(m - 1) * kMonW, 0, kMonW, kMonH, "M"}, 0, 0, {0, 0});
  for (auto _ : state) {
    if (window.AllMonitorMultipleWindow(*picture) != 1) {
      state.SkipWithError("the window was not served");
      break;
    }
  }
}

// One picture to both monitor windows: crop, convert and copy under each window's lock, as the
// session's frame thread hands it out. Reported per frame; divide by two for one window.
void BM_DistributeToTwoWindows(benchmark::State& state) {
  const auto picture = HostPicture();
  viewer::RecordingSession session;
  viewer::MultipleWindowsHandler windows(session);
  viewer::MultiWindowLayout layout;
  layout.host_desc = "Bench";
  for (int m = 0; m < kMonitors; ++m) layout.monitors.push_back({m * kMonW, 0, kMonW, kMonH, "M" + std::to_string(m + 1)});
  windows.Rebuild(layout, nullptr);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (windows.count() != kMonitors - 1) {
    if (std::chrono::steady_clock::now() > limit) {
      state.SkipWithError("monitor windows did not appear");
      return;
    }
    ui::ServeSentMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto _ : state) {
    if (windows.Distribute(*picture, kMonitors) != kMonitors - 1) {
      state.SkipWithError("a window was not served");
      break;
    }
  }
  windows.Stop();
}

}  // namespace

BENCHMARK(BM_CropMonitor)->DenseRange(1, kMonitors)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertMonitorToBgra)->DenseRange(1, kMonitors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyIntoSurface)->DenseRange(1, kMonitors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneWindowPerFrame)->DenseRange(2, kMonitors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistributeToTwoWindows)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
