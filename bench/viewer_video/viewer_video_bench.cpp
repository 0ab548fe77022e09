// Per-frame cost of the viewer's software video path on one core: H.264 decode of a 1920x1080 stream
// made by the ffmpeg tool, the GDI path's conversion to BGRA (and with accurate rounding), the CPU
// crop of a 3840x2160 picture to a 1920x1080 window, the GDI road's per-frame copy into the video
// bitmap and paint into a window's picture (1:1 and scaled to a best-fit window), and the
// display-string parser.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

#include "common/protocol/fake_channels.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/session/h264_stream.h"
#include "platform/ui/gdi.h"
#include "viewer/render/gdi_video_output.h"
#include "viewer/session/display_string.h"
#include "viewer/session/video_bitmap_rows.h"
#include "viewer/video/cpu_crop.h"
#include "viewer/video/ffmpeg_decoder.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

const zvtest::EncodedStream& Stream(int w, int h) {
  static zvtest::TempDir dir;
  static std::map<int, zvtest::EncodedStream> streams;
  auto it = streams.find(w);
  if (it == streams.end()) it = streams.emplace(w, zvtest::MakeStream(dir.path(), w, h, 30, false, 30)).first;
  return it->second;
}

// Decodes the stream in a loop; a fresh decoder at each pass so the key frame starts it cleanly.
void DecodeLoop(benchmark::State& state, bool convert) {
  const auto& s = Stream(1920, 1080);
  viewer::FFmpegDecoder decoder;
  size_t i = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    if (i == 0) {
      state.PauseTiming();
      decoder.Init(s.width, s.height, false);
      state.ResumeTiming();
    }
    decoder.SendPacket(s.frames[i]);
    decoder.ReceiveFrame();
    if (convert) {
      for (int top = 0; top < s.height; top += viewer::kBgraBandRows)
        benchmark::DoNotOptimize(decoder.ScaleCopyRowsToBgra(top, std::min(viewer::kBgraBandRows, s.height - top)));
    }
    bytes += static_cast<int64_t>(s.frames[i].size());
    i = (i + 1) % s.frames.size();
  }
  state.SetBytesProcessed(bytes);
}

void BM_DecodeH264_1080p(benchmark::State& state) { DecodeLoop(state, false); }
void BM_DecodeAndConvertBgra_1080p(benchmark::State& state) { DecodeLoop(state, true); }

void BM_CpuCrop4kTo1080pBgra(benchmark::State& state) {
  const auto& s = Stream(3840, 2160);
  viewer::FFmpegDecoder decoder;
  decoder.Init(s.width, s.height, false);
  decoder.SendPacket(s.frames[0]);
  decoder.ReceiveFrame();
  viewer::FFmpegCodec crop;
  crop.Initialize(1920, 1080, 0, 0, 0, 0, 1);
  if (!decoder.copy_has_picture() || !crop.ConvertYUVToRGB(crop.CropYUVRegionWithContent(decoder.frame_copy()))) {
    state.SkipWithError("no 4K picture to crop");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(crop.ConvertYUVToRGB(crop.CropYUVRegionWithContent(decoder.frame_copy())));
}

// The GDI road's conversion of a decoded 1080p picture to BGRA with its own flags, and with the
// accurate-rounding ones that would bring it nearer exact BT.601 (blended vertical chroma; with full
// chroma interpolation, blended both ways).
void BM_BgraConversion_1080p(benchmark::State& state) {
  const int w = state.range(1) ? static_cast<int>(state.range(1)) : 1920;
  const auto& s = Stream(w, w * 9 / 16);
  viewer::FFmpegDecoder decoder;
  decoder.Init(s.width, s.height, false);
  decoder.SendPacket(s.frames[0]);
  decoder.ReceiveFrame();
  const AVFrame* f = decoder.frame_copy();
  if (!decoder.copy_has_picture() || !f) {
    state.SkipWithError("no picture");
    return;
  }
  const int flags[] = {viewer::kBgraScaleFlags, viewer::kBgraScaleFlags | SWS_ACCURATE_RND,
                       viewer::kBgraScaleFlags | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT};
  SwsContext* sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                   AV_PIX_FMT_BGRA, flags[state.range(0)], nullptr, nullptr, nullptr);
  const int pitch = (f->width * 4 + viewer::kBgraRowAlign - 1) / viewer::kBgraRowAlign * viewer::kBgraRowAlign;
  std::vector<uint8_t> bgra(static_cast<size_t>(pitch) * f->height);
  uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
  const int dst_pitch[4] = {pitch, 0, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dst_pitch));
  sws_freeContext(sws);
}

// The copy step of the GDI road: the decoded picture to BGRA, band by band, into the video bitmap.
void BM_GdiCopy_1080p(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const auto& s = Stream(w, w * 9 / 16);
  viewer::FFmpegDecoder decoder;
  decoder.Init(s.width, s.height, false);
  decoder.SendPacket(s.frames[0]);
  decoder.ReceiveFrame();
  viewer::GdiVideoOutput output;
  output.OnMonitorChanged(s.width, s.height);
  if (!decoder.copy_has_picture()) {
    state.SkipWithError("no picture");
    return;
  }
  for (auto _ : state) {
    viewer::DecodedBgraRows rows(decoder);
    output.UpdateVideoBitmap(rows, false, nullptr);
  }
}

// The paint step: the video bitmap into a window picture of the given client size (best fit; a
// client of the video's size is the 1:1 case). 1883x1062 is the display window on a 1920x1200 screen.
void BM_GdiPaint_1080p(benchmark::State& state) {
  const int cw = static_cast<int>(state.range(0)), ch = static_cast<int>(state.range(1));
  viewer::GdiVideoOutput output;
  output.OnMonitorChanged(1920, 1080);
  auto window = std::make_shared<ui::Surface>(cw, ch);
  ui::HDC dc = ui::CreateSurfaceDC(window);
  const ui::RECT client{0, 0, cw, ch};
  for (auto _ : state) {
    output.DrawFrame(dc, client, viewer::ViewFlags{}, 0, 0);
    benchmark::DoNotOptimize(window->bits());
  }
  ui::DeleteDC(dc);
}

void BM_ParseDisplayString(benchmark::State& state) {
  viewer::DisplayStringInput in;
  in.text = "2||0||3840*1080||1920*1080*60*1,1680*1050*60*1,1280*720*60*1||1920*1080*60*2,1280*1024*60*2||";
  in.current_monitor_type = 0;
  for (auto _ : state) benchmark::DoNotOptimize(viewer::ParseDisplayString(in));
}

}  // namespace

BENCHMARK(BM_DecodeH264_1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndConvertBgra_1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BgraConversion_1080p)->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({0, 3840})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuCrop4kTo1080pBgra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdiCopy_1080p)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdiPaint_1080p)->Args({1920, 1080})->Args({1883, 1062})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDisplayString)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
