#include "viewer/render/render_path.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/event.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace viewer {
namespace {

struct RendererLog {
  std::mutex mu;
  std::vector<int64_t> converted;  // pts of every converted frame, in order
  int presents = 0;
  int created = 0;
  base::Event presented{base::ResetKind::kAuto};
};

class FakeRenderer final : public HardwareRenderer {
 public:
  FakeRenderer(RendererLog& log, long init_result, long present_result)
      : log_(log), init_(init_result), present_(present_result) {}
  bool IsAvailable() override { return true; }
  long Initialize(int, int, bool) override { return init_; }
  long ConvertYUVToRGBA(const AVFrame& frame, bool) override {
    std::lock_guard lock(log_.mu);
    log_.converted.push_back(frame.pts);
    return 0;
  }
  long PresentFrame() override {
    {
      std::lock_guard lock(log_.mu);
      ++log_.presents;
    }
    log_.presented.Set();
    return present_;
  }

 private:
  RendererLog& log_;
  long init_, present_;
};

RenderPathOptions FakeOptions(RendererLog& log, long init_result = 0, long present_result = 0) {
  RenderPathOptions o;
  o.factory = [&log, init_result, present_result]() -> std::unique_ptr<HardwareRenderer> {
    ++log.created;
    return std::make_unique<FakeRenderer>(log, init_result, present_result);
  };
  return o;
}

struct Frame {
  Frame(int64_t pts) : f(av_frame_alloc()) {
    f->width = 64;
    f->height = 32;
    f->format = 0;  // yuv420p
    f->pts = pts;
    av_frame_get_buffer(f, 0);
  }
  ~Frame() { av_frame_free(&f); }
  AVFrame* f;
};

RenderContext Plain() {
  RenderContext c;
  c.remote_width = 64;
  c.remote_height = 32;
  return c;
}

TEST(RenderPathTest, HardwareRendererUnavailableFallsBackToStretchBlt) {
  RenderPath path;  // this build's renderer: not available
  path.SetContext(Plain());
  EXPECT_EQ(path.GetRenderType(), kRenderDirectX11);
  Frame frame(1);
  path.RenderFrame(*frame.f);
  EXPECT_EQ(path.GetRenderType(), kRenderStretchBlt);
  EXPECT_FALSE(path.IsRenderUsingDirectX());
  EXPECT_FALSE(path.IsDirectXEnabled());
  EXPECT_FALSE(path.hardware_rendering());
  EXPECT_FALSE(path.HasRenderer());
}

TEST(RenderPathTest, SettingOrArm64NeverCreatesARenderer) {
  for (auto [hw, arch] : {std::pair<std::string, std::string>{"0", "x64"}, {"", "ARM64"}}) {
    RendererLog log;
    RenderPathOptions o = FakeOptions(log);
    o.viewer_hw = hw;
    o.architecture = arch;
    RenderPath path(o);
    EXPECT_EQ(path.GetRenderType(), kRenderStretchBlt);
    Frame frame(1);
    path.RenderFrame(*frame.f);
    EXPECT_EQ(log.created, 0);
    EXPECT_EQ(path.GetRenderType(), kRenderStretchBlt);
  }
}

TEST(RenderPathTest, FailedInitialisationFallsBack) {
  RendererLog log;
  RenderPath path(FakeOptions(log, kDxgiErrorUnsupported));
  path.SetContext(Plain());
  Frame frame(1);
  path.RenderFrame(*frame.f);
  EXPECT_EQ(log.created, 1);
  EXPECT_EQ(path.GetRenderType(), kRenderStretchBlt);
  EXPECT_FALSE(path.HasRenderer());
}

TEST(RenderPathTest, EveryFrameIsHandedOverInOrder) {
  RendererLog log;
  RenderPath path(FakeOptions(log));
  path.SetContext(Plain());
  for (int i = 1; i <= 5; ++i) {
    Frame frame(i);
    path.RenderFrame(*frame.f);  // returns once the thread took it; the frame may then go
    ASSERT_TRUE(log.presented.Wait(5000));
  }
  EXPECT_EQ(path.GetRenderType(), kRenderDirectX11);
  EXPECT_TRUE(path.renderer_created());
  std::lock_guard lock(log.mu);
  EXPECT_EQ(log.converted, (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

TEST(RenderPathTest, MaximisedOrAllMonitorsEndOnStretchBlt) {
  for (auto [view, monitor] : {std::pair{kViewMaximized, 1}, {3, 0}, {3, 100}}) {
    RendererLog log;
    RenderPath path(FakeOptions(log));
    RenderContext c = Plain();
    c.view_state = view;
    c.monitor_type = monitor;
    path.SetContext(c);
    path.CreateRenderer();
    path.InitializeDirectX(kRenderDirectX11, false);
    EXPECT_EQ(path.GetRenderType(), kRenderStretchBlt) << view << " " << monitor;
    EXPECT_TRUE(path.HasRenderer());
  }
}

TEST(RenderPathTest, FailedPresentSwitchesToStretchBltAndKeepsTheRenderer) {
  RendererLog log;
  RenderPath path(FakeOptions(log, 0, -1));
  path.SetContext(Plain());
  Frame frame(1);
  path.RenderFrame(*frame.f);
  ASSERT_TRUE(log.presented.Wait(5000));
  Frame next(2);
  path.RenderFrame(*next.f);  // the failed result is seen here at the latest
  EXPECT_EQ(path.GetRenderType(), kRenderStretchBlt);
  EXPECT_TRUE(path.HasRenderer());
}

TEST(RenderPathTest, RenderLockNotHadSkipsTheFrame) {
  base::FakeClock clock;
  RendererLog log;
  RenderPathOptions o = FakeOptions(log);
  o.clock = &clock;
  RenderPath path(o);
  path.SetContext(Plain());
  base::Event held, release;
  std::thread holder([&] {
    std::lock_guard lock(path.render_lock());
    held.Set();
    release.Wait();
  });
  held.Wait();
  Frame frame(1);
  path.RenderFrame(*frame.f);  // taken; the render thread now waits for the lock
  while (clock.WaitPolls() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  clock.Advance(RenderPath::kRenderLockTimeoutMs);
  for (int i = 0; i < 2000 && path.skipped_frames() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(path.skipped_frames(), 1);
  release.Set();
  holder.join();
  std::lock_guard lock(log.mu);
  EXPECT_EQ(log.presents, 0);
  EXPECT_TRUE(log.converted.empty());
}

TEST(RenderPathTest, GpuGuardNotHadDropsTheFrame) {
  base::FakeClock clock;
  RendererLog log;
  RenderPathOptions o = FakeOptions(log);
  o.clock = &clock;
  RenderPath path(o);
  path.SetContext(Plain());
  base::Event held, release;
  std::thread holder([&] {
    std::lock_guard lock(path.gpu_guard());
    held.Set();
    release.Wait();
  });
  held.Wait();
  Frame frame(1);
  std::thread producer([&] { path.RenderFrame(*frame.f); });
  while (clock.WaitPolls() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  clock.Advance(RenderPath::kGuardTimeoutMs);
  producer.join();
  release.Set();
  holder.join();
  EXPECT_EQ(log.created, 0);
  EXPECT_EQ(path.GetRenderType(), kRenderStretchBlt);
}

TEST(RenderPathTest, SetRenderTypeKeepsTheDirectXFlag) {
  RenderPath path;
  path.SetRenderType(kRenderDirectX9);
  EXPECT_TRUE(path.IsRenderUsingDirectX());
  path.SetRenderHardwareType(kRenderStretchBlt);
  EXPECT_FALSE(path.IsRenderUsingDirectX());
}

}  // namespace
}  // namespace viewer
