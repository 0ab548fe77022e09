// The picture path of the GDI fall-back: scaling a decoded frame into a window's picture, fills, and
// the cost of a cross-thread send (monitor windows talk to each other with them).
#include <benchmark/benchmark.h>

#include <thread>

#include "base/event.h"
#include "platform/ui/gdi.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui.h"

namespace {

void BM_StretchCopy(benchmark::State& state) {
  const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
  const int dw = static_cast<int>(state.range(2)), dh = static_cast<int>(state.range(3));
  ui::Surface src(sw, sh), dst(dw, dh);
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < sw * 4; ++x) src.Row(y)[x] = static_cast<uint8_t>(x + y);
  }
  for (auto _ : state) {
    ui::StretchCopy(dst, dst.Bounds(), src, src.Bounds());
    benchmark::DoNotOptimize(dst.bits());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t{sw} * sh * 4);
}
BENCHMARK(BM_StretchCopy)->Args({1920, 1080, 1920, 1080})->Args({1920, 1080, 1280, 720})->Args({1920, 1080, 2560, 1440})
    ->Args({3840, 2160, 1920, 1080})
    // The session window's picture on a 1920x1200 screen, from a 1080p and a 4K host.
    ->Args({1920, 1080, 1881, 1061})->Args({3840, 2160, 1881, 1061})->Unit(benchmark::kMillisecond);

void BM_Fill(benchmark::State& state) {
  ui::Surface s(1920, 1080);
  for (auto _ : state) {
    ui::FillSurfaceRect(s, s.Bounds(), ui::RGB(0, 113, 188));
    benchmark::DoNotOptimize(s.bits());
  }
}
BENCHMARK(BM_Fill)->Unit(benchmark::kMicrosecond);

ui::LRESULT EchoProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  if (msg == ui::WM_USER) return static_cast<ui::LRESULT>(wp) + 1;
  return ui::DefWindowProc(h, msg, wp, lp);
}

void BM_CrossThreadSend(benchmark::State& state) {
  ui::WNDCLASS wc;
  wc.lpszClassName = "ZvBenchEcho";
  wc.lpfnWndProc = EchoProc;
  ui::RegisterClass(wc);
  base::Event ready;
  ui::HWND target = nullptr;
  ui::DWORD tid = 0;
  std::thread t([&] {
    target = ui::CreateWindowEx(0, "ZvBenchEcho", "", ui::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr);
    tid = ui::GetCurrentThreadId();
    ready.Set();
    ui::MSG m;
    while (ui::GetMessage(&m) > 0) ui::DispatchMessage(&m);
  });
  ready.Wait();
  for (auto _ : state) benchmark::DoNotOptimize(ui::SendMessage(target, ui::WM_USER, 1, 0));
  ui::PostThreadMessage(tid, ui::WM_QUIT, 0, 0);
  t.join();
}
BENCHMARK(BM_CrossThreadSend)->Unit(benchmark::kMicrosecond);

}  // namespace
