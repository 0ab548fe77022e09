// Encode time per frame of both recording writers at 1920x1080, on a moving picture, each frame
// handed over and encoded before the next (the writers' own pacing, 60 ms and 35 ms, is not counted:
// the clocks are test clocks that advance by themselves).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "host/services/recording/host_session_recording.h"
#include "platform/ipc/fake_ipc.h"
#include "tests/support/temp_dir.h"
#include "viewer/transfer/zav_session_recording.h"

namespace {

constexpr int kW = 1920, kH = 1080;

void Paint(AVFrame* f, int n) {
  if (f->format == AV_PIX_FMT_BGRA) {
    for (int y = 0; y < f->height; ++y)
      for (int x = 0; x < f->width; ++x) {
        uint8_t* p = f->data[0] + y * f->linesize[0] + x * 4;
        p[0] = static_cast<uint8_t>(x + n * 7);
        p[1] = static_cast<uint8_t>(y + n * 3);
        p[2] = static_cast<uint8_t>((x ^ y) + n);
        p[3] = 255;
      }
    return;
  }
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>((x ^ y) + n * 5);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < f->height / 2; ++y) std::memset(f->data[p] + y * f->linesize[p], 100 + p * 20 + n % 16, f->width / 2);
}

zvff::FramePtr Frame(AVPixelFormat fmt) {
  zvff::FramePtr f(av_frame_alloc());
  f->format = fmt;
  f->width = kW;
  f->height = kH;
  av_frame_get_buffer(f.get(), 32);
  return f;
}

void BM_ViewerWriter1080p(benchmark::State& state) {
  base::FakeClock clock(0, true);
  zvtest::TempDir dir;
  viewer::ZAVSessionRecording w(dir.File("bench.mp4"), kW, kH, &clock);
  if (!w.Open()) {
    state.SkipWithError("writer did not open");
    return;
  }
  auto f = Frame(AV_PIX_FMT_BGRA);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Paint(f.get(), n++);
    state.ResumeTiming();
    const int64_t before = w.frames_encoded();
    w.SubmitFrame(*f, viewer::RecordingPath::kCpu);
    while (w.frames_encoded() == before) std::this_thread::yield();
  }
  w.Stop();
}
BENCHMARK(BM_ViewerWriter1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120);

void BM_HostRecorder1080p(benchmark::State& state) {
  base::FakeClock clock(0, true);
  platform::ipc::FakeIpc ipc;
  auto server = ipc.CreateBytePipeServer("\\\\.\\pipe\\KVTAQRecordS3");
  std::thread drain([&] {
    auto c = server->Accept(60'000);
    std::string part;
    while (c && c->Read(part, 60'000) == 1) {
    }
  });
  auto source = Frame(AV_PIX_FMT_YUV420P);
  std::atomic<int> entered{0};
  std::atomic<bool> go{false};
  std::atomic<bool> done{false};
  host::HostRecordingDeps d;
  d.clock = &clock;
  d.ipc = &ipc;
  d.stop_event_name = "Global\\benchRecordingStop";
  d.picture_size = [](int& w, int& h) {
    w = kW;
    h = kH;
    return true;
  };
  // The recorder asks for a picture when it is ready for the next frame; the benchmark hands one over
  // per iteration and waits until the recorder asks again, so an iteration is one copy, scale, encode
  // and segmentation step.
  d.copy_picture = [&](AVFrame* dst) {
    ++entered;
    while (!go.exchange(false)) {
      if (done.load()) return false;
      std::this_thread::yield();
    }
    av_frame_copy(dst, source.get());
    return true;
  };
  host::HostSessionRecording rec(d);
  rec.ProcessRecording(0, 0, 0);
  while (entered.load() == 0) std::this_thread::yield();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Paint(source.get(), n++);
    state.ResumeTiming();
    const int before = entered.load();
    go = true;
    while (entered.load() == before) std::this_thread::yield();
  }
  done = true;
  rec.ProcessRecording(0, 0, 0);
  server->Close();
  drain.join();
}
BENCHMARK(BM_HostRecorder1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120);

}  // namespace

BENCHMARK_MAIN();
