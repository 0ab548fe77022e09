#include "viewer/render/render_path.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/held_lock.h"
#include "tests/unit/host/input/log_capture.h"
#include "base/clock.h"
#include "base/event.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_constants.h"
#include "viewer/render/gdi_video_output.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace viewer {
namespace {

struct RendererLog {
  std::mutex mu;
  std::vector<int64_t> converted;  // pts of every converted frame, in order
  int presents = 0;
  int conversions = 0;
  std::atomic<int> created{0};
  base::Event presented{base::ResetKind::kAuto};
  std::function<void()> on_initialize;  // what another thread does while the renderer starts
  std::vector<std::array<int, 3>> reinits;  // width, height, GPU crop
  long reinit_result = 0;
};

class FakeRenderer final : public HardwareRenderer {
 public:
  FakeRenderer(RendererLog& log, long init_result, long present_result)
      : log_(log), init_(init_result), present_(present_result) {}
  bool throw_on_convert = false;
  bool IsAvailable() override { return true; }
  long Initialize(int, int, bool) override {
    if (log_.on_initialize) log_.on_initialize();
    return init_;
  }
  long ConvertYUVToRGBA(const AVFrame& frame, bool) override {
    if (throw_on_convert) throw std::invalid_argument("Invalid arguments: AVFrame, D3D context, or CPU texture is null.");
    std::lock_guard lock(log_.mu);
    log_.converted.push_back(frame.pts);
    ++log_.conversions;
    return 0;
  }
  long Reinitalize(int width, int height, bool intel_vpp) override {
    std::lock_guard lock(log_.mu);
    log_.reinits.push_back({width, height, intel_vpp ? 1 : 0});
    width_ = width;
    height_ = height;
    return log_.reinit_result;
  }
  void FrameSize(int* width, int* height) override {
    *width = width_;
    *height = height_;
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
  int width_ = 64, height_ = 32;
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
  struct Case {
    int view, monitor, want;
  };
  for (const Case& k : {Case{kViewMaximized, 1, kRenderStretchBlt}, Case{3, 0, kRenderStretchBlt},
                        Case{3, 100, kRenderStretchBlt}, Case{3, 1, kRenderDirectX11}, Case{3, 2, kRenderDirectX11}}) {
    RendererLog log;
    RenderPathOptions o = FakeOptions(log);
    o.current_monitor_type = [m = k.monitor] { return m; };
    RenderPath path(std::move(o));
    RenderContext c = Plain();
    c.view_state = k.view;
    path.SetContext(c);
    path.CreateRenderer();
    path.InitializeDirectX(kRenderDirectX11, false);
    EXPECT_EQ(path.GetRenderType(), k.want) << k.view << " " << k.monitor;
    EXPECT_TRUE(path.HasRenderer());
  }
}

// The first frame starts the renderer on the decoding thread; the monitor windows come up meanwhile and
// choose GDI. The frames that follow stay with the monitor windows, never handed to the renderer.
TEST(RenderPathTest, MonitorWindowsOpenedWhileTheRendererStartsKeepGdi) {
  RendererLog log;
  std::atomic<int> monitor_type{1};
  RenderPathOptions o = FakeOptions(log);
  o.current_monitor_type = [&] { return monitor_type.load(); };
  RenderPath path(std::move(o));
  path.SetContext(Plain());
  log.on_initialize = [&] {
    monitor_type = 100;
    path.SetRenderType(kRenderStretchBlt);
  };
  Frame first(1), second(2);
  path.RenderFrame(*first.f);
  EXPECT_EQ(path.GetRenderType(), kRenderStretchBlt);
  path.RenderFrame(*second.f);
  EXPECT_EQ(path.GetRenderType(), kRenderStretchBlt);
  std::lock_guard lock(log.mu);
  EXPECT_TRUE(log.converted.empty());
}

// With all monitors in several windows, each frame lets the monitor windows show their parts again,
// once the host's monitor layout is known, on either road.
TEST(RenderPathTest, AllMonitorWindowsAreUpdatedWithEachFrameOnceTheLayoutIsKnown) {
  struct Case {
    int monitor_type;
    bool layout_known;
    int render_type;
    int updates;
  };
  const Case cases[] = {
      {100, true, kRenderStretchBlt, 2}, {100, true, kRenderDirectX11, 2}, {100, false, kRenderStretchBlt, 0},
      {1, true, kRenderDirectX11, 0},    {0, true, kRenderStretchBlt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.monitor_type) + (c.layout_known ? " known " : " unknown ") +
                 std::to_string(c.render_type));
    RendererLog log;
    RenderPathOptions o = FakeOptions(log);
    int updates = 0;
    o.current_monitor_type = [&] { return c.monitor_type; };
    o.update_monitor_windows = [&] { ++updates; };
    RenderPath path(std::move(o));
    path.SetContext(Plain());
    path.SetRenderType(c.render_type);
    path.SetMonitorLayoutKnown(c.layout_known);
    Frame first(1), second(2);
    path.RenderFrame(*first.f);
    path.RenderFrame(*second.f);
    EXPECT_EQ(updates, c.updates);
  }
}

TEST(RenderPathTest, FailedPresentSwitchesToStretchBltAndKeepsTheRenderer) {
  RendererLog log;
  RenderPath path(FakeOptions(log, 0, -1));
  path.SetContext(Plain());
  // The render thread stores the present's result after the call returns: wait for the whole frame.
  base::Event rendered{base::ResetKind::kAuto};
  path.SetFramePresented([&rendered] { rendered.Set(); });
  Frame frame(1);
  path.RenderFrame(*frame.f);
  ASSERT_TRUE(rendered.Wait(5000));
  Frame next(2);
  path.RenderFrame(*next.f);  // the failed result is seen here at the latest
  EXPECT_EQ(path.GetRenderType(), kRenderStretchBlt);
  EXPECT_TRUE(path.HasRenderer());
}

// An upload that raises ends the frame's road on GDI with the loop's line; the render thread lives on.
TEST(RenderPathTest, AnUploadThatRaisesFallsBackAndKeepsTheThread) {
  zvtest::LogCapture capture;
  RendererLog log;
  RenderPathOptions o;
  o.factory = [&log]() -> std::unique_ptr<HardwareRenderer> {
    auto r = std::make_unique<FakeRenderer>(log, 0, 0);
    r->throw_on_convert = true;
    return r;
  };
  RenderPath path(std::move(o));
  path.SetContext(Plain());
  base::Event rendered{base::ResetKind::kAuto};
  path.SetFramePresented([&rendered] { rendered.Set(); });
  Frame frame(1);
  path.RenderFrame(*frame.f);
  ASSERT_TRUE(rendered.Wait(5000));
  EXPECT_EQ(path.GetRenderType(), kRenderStretchBlt);
  EXPECT_TRUE(capture.Contains("DIRECTX11: Exception in render loop: Invalid arguments: AVFrame, D3D context, or CPU "
                               "texture is null.\r\n"))
      << capture.Text();
  EXPECT_EQ(log.presents, 0);
}

TEST(RenderPathTest, DetailedLoggingTellsEachPresentedFrame) {
  for (const bool detailed : {false, true}) {
    SCOPED_TRACE(detailed);
    zvtest::LogCapture capture;
    RendererLog log;
    RenderPathOptions o = FakeOptions(log);
    o.detailed_log = detailed;
    RenderPath path(std::move(o));
    path.SetContext(Plain());
    base::Event rendered{base::ResetKind::kAuto};
    path.SetFramePresented([&rendered] { rendered.Set(); });
    for (int64_t pts : {1, 2}) {
      Frame frame(pts);
      path.RenderFrame(*frame.f);
      ASSERT_TRUE(rendered.Wait(5000));
    }
    EXPECT_EQ(capture.Count("DIRECTX11: Render Frame using Directx\r\n"), detailed ? 2u : 0u) << capture.Text();
  }
}

// A new remote size: the renderer's resources follow it, unless size, renderer and monitor mode all
// say nothing changed; a failure ends on GDI.
TEST(RenderPathTest, ANewRemoteSizeReinitialisesTheRendererUnlessNothingChanged) {
  struct Case {
    const char* name;
    int width, height, video_width, video_height, all_monitor_mode;
    bool gpu_crop;
    long reinit_result;
    std::vector<std::array<int, 3>> reinits;
    const char* line;
    int render_type;
  };
  const Case cases[] = {
      {"same size", 64, 32, 64, 32, 1, false, 0, {}, "DIRECTX : Reinitialize not required here.", kRenderDirectX11},
      {"new size", 128, 64, 64, 32, 1, false, 0, {{128, 64, 0}},
       "DIRECTX11 : Reinitialize directx resource successfully", kRenderDirectX11},
      {"all monitors in one window", 64, 32, 64, 32, 0, false, 0, {{64, 32, 0}},
       "DIRECTX11 : Reinitialize DirectX resources", kRenderDirectX11},
      {"picture size differs from the renderer's", 64, 32, 128, 64, 1, false, 0, {{64, 32, 0}},
       "DIRECTX11 : Reinitialize DirectX resources", kRenderDirectX11},
      {"under GPU crop: the content area", 64, 32, 64, 32, 1, true, 0, {{40, 20, 1}},
       "DIRECTX11 : Reinitialize directx resource successfully", kRenderDirectX11},
      {"failed", 128, 64, 64, 32, 1, false, -1, {{128, 64, 0}},
       "DIRECTX11 : SetRenderHardwareType at OnMonitorChanged.", kRenderStretchBlt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture capture;
    RendererLog log;
    log.reinit_result = c.reinit_result;
    RenderPath path(FakeOptions(log));
    RenderContext context = Plain();
    context.gpu_crop = c.gpu_crop;
    context.content_width = 40;
    context.content_height = 20;
    path.SetContext(context);
    EXPECT_FALSE(path.OnMonitorChanged(c.width, c.height, c.video_width, c.video_height, c.all_monitor_mode));
    base::Event rendered{base::ResetKind::kAuto};
    path.SetFramePresented([&rendered] { rendered.Set(); });
    Frame frame(1);
    path.RenderFrame(*frame.f);
    ASSERT_TRUE(rendered.Wait(5000));
    EXPECT_TRUE(path.OnMonitorChanged(c.width, c.height, c.video_width, c.video_height, c.all_monitor_mode));
    {
      std::lock_guard lock(log.mu);
      EXPECT_EQ(log.reinits, c.reinits);
    }
    EXPECT_TRUE(capture.Contains(std::string(c.line) + "\r\n")) << capture.Text();
    EXPECT_EQ(path.GetRenderType(), c.render_type);
  }
}

TEST(RenderPathTest, RenderLockNotHadSkipsTheFrame) {
  base::FakeClock clock;
  RendererLog log;
  RenderPathOptions o = FakeOptions(log);
  o.clock = &clock;
  RenderPath path(o);
  path.SetContext(Plain());
  {
    zvtest::LockHeldElsewhere held(path.render_lock());
    Frame frame(1);
    path.RenderFrame(*frame.f);  // taken; the render thread now waits for the lock
    zvtest::WaitForClockWaiter(clock);
    clock.Advance(RenderPath::kRenderLockTimeoutMs);
    for (int i = 0; i < 2000 && path.skipped_frames() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(path.skipped_frames(), 1);
  }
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
  {
    zvtest::LockHeldElsewhere held(path.gpu_guard());
    Frame frame(1);
    std::thread producer([&] { path.RenderFrame(*frame.f); });
    zvtest::WaitForClockWaiter(clock);
    clock.Advance(RenderPath::kGuardTimeoutMs);
    producer.join();
  }
  EXPECT_EQ(log.created, 0);
  EXPECT_EQ(path.GetRenderType(), kRenderStretchBlt);
}

// A renderer that raises as it is made costs the hardware road, not the decoding thread.
TEST(RenderPathTest, ARendererThatRaisesAsItIsMadeFallsBackToStretchBlt) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    const char* line;
  } cases[] = {
      {"a text", [] { throw std::runtime_error("no adapter"); }, "DIRECTX11 : Exception occurred: no adapter\r\n"},
      {"anything else", [] { throw 7; }, "DIRECTX11 : Unknown exception occurred.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    RenderPathOptions o;
    o.factory = [&c]() -> std::unique_ptr<HardwareRenderer> {
      c.raise();
      return nullptr;
    };
    RenderPath path(o);
    path.SetContext(Plain());
    Frame frame(1);
    EXPECT_NO_THROW(path.RenderFrame(*frame.f));
    EXPECT_EQ(path.GetRenderType(), kRenderStretchBlt);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
  }
}

// A start that raises anything at all leaves no renderer behind and the hardware flag down, so the
// view commands do not switch back to a renderer that never started.
TEST(RenderPathTest, AStartThatRaisesIsCleanedUp) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    const char* line;
  } cases[] = {
      {"a text", [] { throw std::runtime_error("device lost"); }, "InitializeDirectX: Exception occurred: device lost\r\n"},
      {"anything else", [] { throw 7; }, "InitializeDirectX: Unknown exception occurred.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture capture;
    RendererLog log;
    log.on_initialize = c.raise;
    RenderPath path(FakeOptions(log));
    path.SetContext(Plain());
    Frame frame(1);
    EXPECT_NO_THROW(path.RenderFrame(*frame.f));
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(path.GetRenderType(), kRenderStretchBlt);
    EXPECT_FALSE(path.HasRenderer());
    EXPECT_FALSE(path.hardware_rendering());
    EXPECT_TRUE(capture.Contains(c.line)) << capture.Text();
    EXPECT_TRUE(capture.Contains("InitializeDirectX: Cleaned up after failure.\r\n")) << capture.Text();
  }
}

// A frame on the hardware road, from the decoder or from the player, ends the user's monitor switch;
// on the GDI road the bitmap's update does that instead.
TEST(RenderPathTest, AFrameOnTheHardwareRoadEndsTheMonitorSwitch) {
  struct Case {
    const char* name;
    std::string viewer_hw;
    bool player_image;
    int reached;
  } cases[] = {
      {"decoded frame", "", false, 1},
      {"player image", "", true, 1},
      {"decoded frame on GDI", "0", false, 0},
      {"player image on GDI", "0", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererLog log;
    RenderPathOptions o = FakeOptions(log);
    o.viewer_hw = c.viewer_hw;
    int reached = 0;
    o.frame_reached_screen = [&reached] { ++reached; };
    RenderPath path(o);
    path.SetContext(Plain());
    Frame frame(1);
    std::vector<uint8_t> image(64 * 32 * 4);
    if (c.player_image) path.RenderImageUsingDirectX_2(image.data(), image.size());
    else path.RenderFrame(*frame.f);
    EXPECT_EQ(reached, c.reached);
  }
}

TEST(RenderPathTest, SetRenderTypeKeepsTheDirectXFlag) {
  RenderPath path;
  path.SetRenderType(kRenderDirectX9);
  EXPECT_TRUE(path.IsRenderUsingDirectX());
  path.SetRenderHardwareType(kRenderStretchBlt);
  EXPECT_FALSE(path.IsRenderUsingDirectX());
}

TEST(RenderPathTest, IntelFrameIsPresentedWithoutConversion) {
  RendererLog log;
  RenderPath path(FakeOptions(log));
  RenderContext c = Plain();
  c.decoder_type = 1;
  path.SetContext(c);
  path.RenderIntelFrame();  // the first one creates the renderer
  ASSERT_TRUE(log.presented.Wait(5000));
  EXPECT_EQ(log.created, 1);
  std::lock_guard lock(log.mu);
  EXPECT_EQ(log.conversions, 0);
  EXPECT_EQ(log.presents, 1);
}

TEST(RenderPathTest, IntelFrameOnStretchBltIsNotPresented) {
  RendererLog log;
  RenderPathOptions o = FakeOptions(log);
  o.viewer_hw = "0";
  RenderPath path(o);
  path.RenderIntelFrame();
  EXPECT_FALSE(log.presented.Wait(50));
  EXPECT_EQ(log.created, 0);
}

// Images the player renders while recording: the renderer is re-created on the 6th to 10th call
// without a RenderFrame in between and given up on the 11th; every image reaches the GDI bitmap.
TEST(RenderPathTest, PlayerImagesCountFailuresUntilStretchBlt) {
  RendererLog log;
  GdiVideoOutput gdi;
  gdi.OnMonitorChanged(4, 2);
  RenderPathOptions o = FakeOptions(log);
  o.gdi = &gdi;
  RenderPath path(o);
  path.SetContext(Plain());
  std::vector<uint8_t> image(4 * 2 * 4);
  struct Step {
    int created_after, failures_after, type_after;
  };
  const Step steps[] = {{1, 1, 11},  {1, 2, 11},  {1, 3, 11},  {1, 4, 11}, {1, 5, 11}, {2, 6, 11},
                        {3, 7, 11},  {4, 8, 11},  {5, 9, 11},  {6, 10, 11}, {6, 0, 0}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i + 1);
    std::fill(image.begin(), image.end(), static_cast<uint8_t>(i + 1));
    path.RenderImageUsingDirectX_2(image.data(), image.size());
    EXPECT_EQ(log.created, steps[i].created_after);
    EXPECT_EQ(path.consecutive_failures(), steps[i].failures_after);
    EXPECT_EQ(path.GetRenderType(), steps[i].type_after);
    auto snapshot = gdi.Snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->Row(1)[7], i + 1);
  }
  EXPECT_FALSE(path.HasRenderer());
  EXPECT_FALSE(path.renderer_created());
  EXPECT_FALSE(path.hardware_rendering());
}

TEST(RenderPathTest, RenderFrameClearsTheFailureCounter) {
  RendererLog log;
  RenderPath path(FakeOptions(log));
  path.SetContext(Plain());
  std::vector<uint8_t> image(64 * 32 * 4);
  for (int i = 0; i < 4; ++i) path.RenderImageUsingDirectX_2(image.data(), image.size());
  EXPECT_EQ(path.consecutive_failures(), 4);
  Frame frame(1);
  path.RenderFrame(*frame.f);
  EXPECT_EQ(path.consecutive_failures(), 0);
  for (int i = 0; i < 10; ++i) path.RenderImageUsingDirectX_2(image.data(), image.size());
  EXPECT_EQ(path.GetRenderType(), kRenderDirectX11);  // ten more are not eleven
}

TEST(RenderPathTest, ReconnectionRecreatesTheRendererOnTheNextFrame) {
  RendererLog log;
  RenderPath path(FakeOptions(log));
  path.SetContext(Plain());
  Frame first(1);
  path.RenderFrame(*first.f);
  ASSERT_TRUE(log.presented.Wait(5000));
  path.SetDirectXReconnectionState(true);
  EXPECT_TRUE(path.GetDirectXReconnectionState());
  EXPECT_TRUE(path.IsReconnecting());
  EXPECT_TRUE(path.IsSessionIdRequested());
  Frame second(2);
  path.RenderFrame(*second.f);
  ASSERT_TRUE(log.presented.Wait(5000));
  EXPECT_EQ(log.created, 2);
  EXPECT_FALSE(path.IsReconnecting());
  EXPECT_EQ(path.GetRenderType(), kRenderDirectX11);
  std::lock_guard lock(log.mu);
  EXPECT_EQ(log.converted, (std::vector<int64_t>{1, 2}));
}

TEST(RenderPathTest, SizesAndViewState) {
  RenderPath path;
  RenderContext c = Plain();
  c.content_width = 1920;
  c.content_height = 1080;
  path.SetContext(c);
  path.UpdateSwapChainWindow(ui::WM_SIZE, 0);  // no frame window: only the flag
  EXPECT_FALSE(path.IsSwapChainUpdatePending());
  int w = 0, h = 0;
  path.GetRenderSourceSize(&w, &h);
  EXPECT_EQ(std::pair(w, h), std::pair(64, 32));
  EXPECT_TRUE(path.IsSwapChainUpdatePending());
  c.gpu_crop = true;
  path.SetContext(c);
  path.GetRenderSourceSize(&w, &h);
  EXPECT_EQ(std::pair(w, h), std::pair(1920, 1080));

  path.SetClientWindowSize(300, 200);
  for (int state : {2, 3, 4, 5, 7, 8, 9}) {
    path.SetViewState(state);
    EXPECT_EQ(path.view_state(), state);
    w = h = -1;
    path.GetMinimizedClientSize(&w, &h);
    EXPECT_EQ(std::pair(w, h), std::pair(-1, -1)) << state;
  }
  path.SetViewState(kViewMinimized);
  path.GetMinimizedClientSize(&w, &h);
  EXPECT_EQ(std::pair(w, h), std::pair(300, 200));
  path.SetRemoteScreenSize(1366, 768);
  path.SetContext([] { RenderContext x; x.remote_width = 1366; x.remote_height = 768; return x; }());
  path.GetRenderSourceSize(&w, &h);
  EXPECT_EQ(std::pair(w, h), std::pair(1366, 768));
}

struct SeenMessage {
  ui::UINT msg;
  ui::WPARAM wparam;
  ui::LPARAM lparam;
};
std::vector<SeenMessage>* g_seen = nullptr;
ui::LRESULT RecordingProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (g_seen && (msg == ui::WM_SIZE || msg == ui::WM_CLOSE || msg == ui::WM_MOVE)) {
    g_seen->push_back({msg, wparam, lparam});
    return 0;
  }
  return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

TEST(RenderPathTest, SwapChainUpdateGoesToTheFrameWindow) {
  ui::WNDCLASS wc;
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = "RenderPathTestFrame";
  ui::RegisterClass(wc);
  ui::HWND frame = ui::CreateWindowEx(0, wc.lpszClassName, "frame", 0, 0, 0, 320, 200, nullptr, nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  std::vector<SeenMessage> seen;
  g_seen = &seen;
  RenderPath path;
  path.SetFrameWindow(frame);
  path.UpdateSwapChainWindow(ui::WM_MOVE, 1);  // anything else: nothing
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(path.IsSwapChainUpdatePending());
  path.UpdateSwapChainWindow(ui::WM_SIZE, 2);
  EXPECT_FALSE(path.IsSwapChainUpdatePending());
  path.UpdateSwapChainWindow(ui::WM_CLOSE, 3);
  g_seen = nullptr;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].msg, ui::WM_SIZE);
  EXPECT_EQ(seen[0].wparam, 2u);
  EXPECT_EQ(seen[0].lparam, 0);
  EXPECT_EQ(seen[1].msg, ui::WM_CLOSE);
  EXPECT_EQ(seen[1].wparam, 3u);
  ui::DestroyWindow(frame);
}

// The GDI bitmap's lock is the render path's video-bitmap lock: held by the paint, a frame that
// cannot have it in time is dropped, never handed over unlocked.
TEST(RenderPathTest, BitmapLockHeldByTheGdiSideDropsTheFrame) {
  base::FakeClock clock;
  RendererLog log;
  GdiVideoOutput gdi(&clock);
  RenderPathOptions o = FakeOptions(log);
  o.clock = &clock;
  o.gdi = &gdi;
  RenderPath path(o);
  path.SetContext(Plain());
  EXPECT_EQ(&path.video_bitmap_lock(), &gdi.bitmap_lock());
  {
    zvtest::LockHeldElsewhere held(gdi.bitmap_lock());
    Frame frame(1);
    std::thread producer([&] { path.RenderFrame(*frame.f); });
    zvtest::WaitForClockWaiter(clock);
    clock.Advance(RenderPath::kGuardTimeoutMs);
    producer.join();
  }
  EXPECT_EQ(path.GetRenderType(), kRenderStretchBlt);
  EXPECT_TRUE(path.HasRenderer());
  std::lock_guard lock(log.mu);
  EXPECT_EQ(log.conversions, 0);
}

}  // namespace
}  // namespace viewer
