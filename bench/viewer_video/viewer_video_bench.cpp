// Per-frame cost of the viewer's software video path on one core: H.264 decode of a 1920x1080 stream
// made by the ffmpeg tool, the GDI path's conversion to BGRA, the CPU crop of a 3840x2160 picture to
// a 1920x1080 window, and the display-string parser.
#include <benchmark/benchmark.h>

#include <map>

#include "common/protocol/fake_channels.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/session/h264_stream.h"
#include "viewer/session/display_string.h"
#include "viewer/video/cpu_crop.h"
#include "viewer/video/ffmpeg_decoder.h"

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
    if (convert) benchmark::DoNotOptimize(decoder.ScaleCopyToBgra());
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

void BM_ParseDisplayString(benchmark::State& state) {
  viewer::DisplayStringInput in;
  in.text = "2||0||3840*1080||1920*1080*60*1,1680*1050*60*1,1280*720*60*1||1920*1080*60*2,1280*1024*60*2||";
  in.current_monitor_type = 0;
  for (auto _ : state) benchmark::DoNotOptimize(viewer::ParseDisplayString(in));
}

}  // namespace

BENCHMARK(BM_DecodeH264_1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndConvertBgra_1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuCrop4kTo1080pBgra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDisplayString)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
