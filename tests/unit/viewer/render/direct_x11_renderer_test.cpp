#include "viewer/render/direct_x11_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "tests/support/held_lock.h"
#include "tests/unit/host/input/log_capture.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace viewer {
namespace {

TEST(TargetViewport, FollowsTheSizeRules) {
  struct Case {
    int client_w, client_h, remote_w, remote_h, view;
    float left, top, width, height;
  };
  const Case cases[] = {
      {1920, 1080, 1280, 720, kViewScaleToFit, 0, 1, 1920, 1080},
      {1000, 600, 1366, 768, kViewScaleToFit, 0, 20, 1000, 562},
      // Upscaled to 1921 x 1081: both made even (the top offset is taken before).
      {1921, 1081, 1004, 565, kViewScaleToFit, 0, 1, 1920, 1080},
      // A downscaled odd target keeps its size.
      {1001, 601, 2002, 1202, kViewScaleToFit, 0, 1, 1001, 601},
      // Original size in a smaller client: centred and cut at every edge.
      {1280, 720, 1920, 1080, kViewOriginalSize, -320, -179, 1920, 1080},
      {1920, 1080, 1920, 1080, kViewOriginalSize, 0, 1, 1920, 1080},
  };
  for (const Case& c : cases) {
    const gpu::VideoViewport v = ComputeTargetViewport(c.client_w, c.client_h, c.remote_w, c.remote_h, c.view);
    SCOPED_TRACE(std::to_string(c.remote_w) + "x" + std::to_string(c.remote_h) + " in " + std::to_string(c.client_w) +
                 "x" + std::to_string(c.client_h));
    EXPECT_EQ(v.left, c.left);
    EXPECT_EQ(v.top, c.top);
    EXPECT_EQ(v.width, c.width);
    EXPECT_EQ(v.height, c.height);
  }
}

TEST(TargetViewport, RefusesSizesItCannotPlace) {
  struct Case {
    int client_w, client_h, remote_w, remote_h;
    const char* text;
  };
  const Case cases[] = {
      {0, 600, 1366, 768, "Viewport dimensions must be greater than zero."},
      {800, 0, 1366, 768, "Viewport dimensions must be greater than zero."},
      {800, 600, 0, 768, "Image dimensions cannot be zero."},
      {800, 600, 1366, 0, "Image dimensions cannot be zero."},
  };
  for (const Case& c : cases) {
    try {
      ComputeTargetViewport(c.client_w, c.client_h, c.remote_w, c.remote_h, kViewScaleToFit);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST(ColourSettings, DependOnTheGpuMaker) {
  struct Case {
    bool nvidia;
    float contrast, gamma, saturation;
  };
  for (const Case& c : {Case{true, 1.25f, 1.1f, 1.05f}, Case{false, 1.1f, 1.15f, 1.15f}}) {
    const gpu::VideoColour colour = ColourSettingsFor(c.nvidia);
    EXPECT_FLOAT_EQ(colour.brightness, 0.96f);
    EXPECT_FLOAT_EQ(colour.contrast, c.contrast);
    EXPECT_FLOAT_EQ(colour.gamma, c.gamma);
    EXPECT_FLOAT_EQ(colour.saturation, c.saturation);
    EXPECT_FLOAT_EQ(colour.tint_r * colour.tint_g * colour.tint_b, 1.0f);
  }
}

TEST(SamplerChoice, LinearWithRedBorderOnlyForA4KRemoteScreen) {
  struct Case {
    int w, h;
    gpu::VideoFilter filter;
    int anisotropy;
    float border_red, border_alpha;
  };
  const Case cases[] = {
      {1920, 1080, gpu::VideoFilter::kAnisotropic, 4, 0, 0},
      {2560, 1080, gpu::VideoFilter::kAnisotropic, 4, 0, 0},  // both dimensions must exceed
      {2560, 1440, gpu::VideoFilter::kLinear, 0, 1, 1},
      {3840, 2160, gpu::VideoFilter::kLinear, 0, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SamplerFilterFor(c.w, c.h), c.filter) << c.w << "x" << c.h;
    const gpu::SamplerSettings s = gpu::SamplerFor(c.filter);
    EXPECT_TRUE(s.border);
    EXPECT_FALSE(s.nearest);
    EXPECT_EQ(s.max_anisotropy, c.anisotropy);
    EXPECT_EQ(s.border_colour[0], c.border_red);
    EXPECT_EQ(s.border_colour[3], c.border_alpha);
  }
  const gpu::SamplerSettings point = gpu::SamplerFor(gpu::VideoFilter::kPoint);
  EXPECT_TRUE(point.nearest && point.wrap && !point.border);
  EXPECT_EQ(point.max_anisotropy, 16);
}

// A renderer on the memory device with a scripted session and window.
struct RendererRig {
  int client_w = 640, client_h = 360;
  int session_w = 0, session_h = 0;
  bool minimized_answer = false;
  DirectX11RendererEnv Env(base::Clock* clock = nullptr) {
    DirectX11RendererEnv env;
    env.make_output = [] { return gpu::MakeMemoryVideoOutput(); };
    env.client_size = [this](int* w, int* h) {
      *w = client_w;
      *h = client_h;
      return client_w > 0 && client_h > 0;
    };
    env.remote_size = [this](int* w, int* h) {
      *w = session_w;
      *h = session_h;
    };
    env.minimized_size = [this](int* w, int* h) {
      if (!minimized_answer) return false;
      *w = 320;
      *h = 180;
      return true;
    };
    env.clock = clock;
    return env;
  }
};

struct TestFrame {
  TestFrame(int w, int h, uint8_t luma) {
    f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    av_frame_get_buffer(f, 32);
    for (int i = 0; i < h; ++i) std::memset(f->data[0] + i * f->linesize[0], luma, w);
    for (int i = 0; i < h / 2; ++i) {
      std::memset(f->data[1] + i * f->linesize[1], 90, w / 2);
      std::memset(f->data[2] + i * f->linesize[2], 200, w / 2);
    }
  }
  ~TestFrame() { av_frame_free(&f); }
  AVFrame* f;
};

TEST(DirectX11Renderer, AFrameOfTheSessionsNewSizeReinitialisesWithoutDrawing) {
  RendererRig rig;
  DirectX11Renderer r(rig.Env());
  ASSERT_EQ(r.Initialize(64, 36, false), kSOk);
  TestFrame big(128, 72, 100);
  rig.session_w = 128;
  rig.session_h = 72;
  EXPECT_EQ(r.ConvertYUVToRGBA(*big.f, false), kSOk);
  EXPECT_EQ(r.remote_width(), 128);
  EXPECT_EQ(r.remote_height(), 72);
  std::vector<uint8_t> nv12;
  ASSERT_TRUE(r.output()->ReadNV12(&nv12));
  ASSERT_EQ(nv12.size(), 128u * 72 * 3 / 2);
  EXPECT_EQ(nv12[0], 0) << "the frame that caused the re-initialisation is not drawn";
  // The next frame of that size is uploaded.
  EXPECT_EQ(r.ConvertYUVToRGBA(*big.f, false), kSOk);
  ASSERT_TRUE(r.output()->ReadNV12(&nv12));
  EXPECT_EQ(nv12[0], 100);
  EXPECT_EQ(nv12[128 * 72], 90);
  EXPECT_EQ(nv12[128 * 72 + 1], 200);
  // The viewport follows the new size at the next present.
  ASSERT_EQ(r.PresentFrame(), kSOk);
  EXPECT_EQ(r.viewport().width, 640);
  EXPECT_EQ(r.viewport().height, 360);
}

// The session confirms a new size when either side of the frame matches its own: the renderer then
// takes the session's size.
TEST(DirectX11Renderer, OneSideOfTheSessionsSizeConfirmsTheNewSize) {
  struct Case {
    const char* name;
    int session_w, session_h;
    long result;
    int remote_w, remote_h;
  };
  const Case cases[] = {
      {"both sides", 128, 72, kSOk, 128, 72},
      {"width only", 128, 80, kSOk, 128, 80},
      {"height only", 96, 72, kSOk, 96, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererRig rig;
    DirectX11Renderer r(rig.Env());
    ASSERT_EQ(r.Initialize(64, 36, false), kSOk);
    rig.session_w = c.session_w;
    rig.session_h = c.session_h;
    TestFrame frame(128, 72, 100);
    EXPECT_EQ(r.ConvertYUVToRGBA(*frame.f, false), c.result);
    EXPECT_EQ(r.remote_width(), c.remote_w);
    EXPECT_EQ(r.remote_height(), c.remote_h);
  }
}

TEST(DirectX11Renderer, AFrameOfASizeTheSessionDoesNotConfirmFails) {
  RendererRig rig;
  DirectX11Renderer r(rig.Env());
  ASSERT_EQ(r.Initialize(64, 36, false), kSOk);
  rig.session_w = 64;
  rig.session_h = 36;
  TestFrame other(128, 72, 100);
  EXPECT_EQ(r.ConvertYUVToRGBA(*other.f, false), kEFail);
  EXPECT_EQ(r.remote_width(), 64);
}

// The memory device, with its upload or its conversion failing on demand.
class FailingOutput final : public gpu::VideoOutput {
 public:
  bool fail_upload = false, fail_convert = false, fail_resize = false, fail_textures = false,
       fail_destination = false;
  std::string renderer() const override { return inner_->renderer(); }
  bool ResizeBuffers(int w, int h) override { return !fail_resize && inner_->ResizeBuffers(w, h); }
  gpu::TexturesMade CreateTextures(int w, int h) override {
    if (fail_textures) return gpu::TexturesMade::kNoSource;
    if (fail_destination) return gpu::TexturesMade::kNoDestination;
    return inner_->CreateTextures(w, h);
  }
  void ReleaseTextures() override { inner_->ReleaseTextures(); }
  void SetSampler(gpu::VideoFilter f) override { inner_->SetSampler(f); }
  bool UploadNV12(const gpu::Yuv420View& p) override { return !fail_upload && inner_->UploadNV12(p); }
  bool CopyNV12Region(const gpu::Nv12View& s, int x, int y, int w, int h) override {
    return inner_->CopyNV12Region(s, x, y, w, h);
  }
  bool Convert(bool limited) override { return !fail_convert && inner_->Convert(limited); }
  bool Draw(const gpu::VideoViewport& v, const gpu::VideoColour& c) override { return inner_->Draw(v, c); }
  bool Present() override { return inner_->Present(); }
  bool ReadNV12(std::vector<uint8_t>* out) override { return inner_->ReadNV12(out); }
  bool ReadDestination(std::vector<uint8_t>* out) override { return inner_->ReadDestination(out); }
  bool ReadBackBuffer(std::vector<uint8_t>* out) override { return inner_->ReadBackBuffer(out); }

 private:
  std::unique_ptr<gpu::VideoOutput> inner_ = gpu::MakeMemoryVideoOutput();
};

// A failed upload or conversion is told with its result code; the verbose viewport line gives the factor.
TEST(DirectX11Renderer, FailuresCarryTheirResultCodeAndTheViewportItsFactor) {
  struct Case {
    const char* name;
    bool upload, convert;
    const char* line;
  } cases[] = {
      {"upload", true, false, "DIRECTX11 : Failed to map CPU texture. HRESULT: 0x80004005\r\n"},
      {"conversion", false, true, "DIRECTX11 : ConvertYUVToRGBA failed. HRESULT: 0x80004005\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    RendererRig rig;
    FailingOutput* output = nullptr;
    DirectX11RendererEnv env = rig.Env();
    env.verbose = true;
    env.make_output = [&] {
      auto o = std::make_unique<FailingOutput>();
      output = o.get();
      return std::unique_ptr<gpu::VideoOutput>(std::move(o));
    };
    DirectX11Renderer r(std::move(env));
    ASSERT_EQ(r.Initialize(1280, 720, false), kSOk);
    ASSERT_NE(output, nullptr);
    output->fail_upload = c.upload;
    output->fail_convert = c.convert;
    TestFrame frame(1280, 720, 100);
    EXPECT_EQ(r.ConvertYUVToRGBA(*frame.f, false), kEFail);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    // 640 x 360 of 1280 x 720: half.
    EXPECT_TRUE(log.Contains("DIRECTX11 : ViewPorts: Width: 640.000000, Height: 360.000000, Top: 1.000000, "
                             "Left: 0.000000, MinFactor: 0.500000"))
        << log.Text();
  }
}

// The swap chain's resize is told with its result code too; a resize that holds says, when verbose,
// that its target views were made again.
TEST(DirectX11Renderer, AResizeSaysItsViewsAndAFailedOneItsResultCode) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared destination" : "own destination");
    zvtest::LogCapture log;
    RendererRig rig;
    FailingOutput* output = nullptr;
    DirectX11RendererEnv env = rig.Env();
    env.verbose = true;
    env.shared_destination = shared;
    env.make_output = [&] {
      auto o = std::make_unique<FailingOutput>();
      output = o.get();
      return std::unique_ptr<gpu::VideoOutput>(std::move(o));
    };
    DirectX11Renderer r(std::move(env));
    ASSERT_EQ(r.Initialize(1280, 720, false), kSOk);
    rig.client_w = 800;
    EXPECT_EQ(r.ResizeToClient(), kSOk);
    EXPECT_TRUE(log.Contains("DIRECTX11 : Destination RTV created successfully.\r\n")) << log.Text();
    EXPECT_EQ(log.Contains("DIRECTX11 : DirtyRect RTV created successfully.\r\n"), shared) << log.Text();
    output->fail_resize = true;
    rig.client_w = 900;
    EXPECT_EQ(r.ResizeToClient(), kEFail);
    EXPECT_TRUE(log.Contains("DIRECTX11 : Exception occurred during ResizeSwapChain : Failed to resize swapchain "
                             "buffers. HRESULT: 0x80004005\r\n"))
        << log.Text();
  }
}

TEST(DirectX11Renderer, ATextureThatCannotBeMadeCarriesItsResultCode) {
  zvtest::LogCapture log;
  RendererRig rig;
  FailingOutput* output = nullptr;
  DirectX11RendererEnv env = rig.Env();
  env.make_output = [&] {
    auto o = std::make_unique<FailingOutput>();
    o->fail_textures = true;
    output = o.get();
    return std::unique_ptr<gpu::VideoOutput>(std::move(o));
  };
  DirectX11Renderer r(std::move(env));
  EXPECT_EQ(r.Initialize(1280, 720, false), kEPointer);
  EXPECT_TRUE(log.Contains("DIRECTX11 : Exception occurred: CreateTexture2D failed. HRESULT: 0x80004005\r\n"))
      << log.Text();
}

// A destination that cannot be made is a missing resource at start and a plain failure when the
// textures are made again at a new remote size; the rest is a missing resource either way.
TEST(DirectX11Renderer, AMissingTextureAtANewSizeFailsByWhichOneIsMissing) {
  struct Case {
    const char* name;
    bool source, destination;
    long result;
  };
  const Case cases[] = {
      {"the NV12 side", true, false, kEPointer},
      {"the destination", false, true, kEFail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    RendererRig rig;
    FailingOutput* output = nullptr;
    DirectX11RendererEnv env = rig.Env();
    env.make_output = [&] {
      auto o = std::make_unique<FailingOutput>();
      output = o.get();
      return std::unique_ptr<gpu::VideoOutput>(std::move(o));
    };
    DirectX11Renderer r(std::move(env));
    ASSERT_EQ(r.Initialize(64, 36, false), kSOk);
    output->fail_textures = c.source;
    output->fail_destination = c.destination;
    EXPECT_EQ(r.Reinitalize(128, 72, false), c.result);
    EXPECT_TRUE(log.Contains("DIRECTX11 : Exception occurred: CreateTexture2D failed. HRESULT: 0x80004005\r\n"))
        << log.Text();
  }
  RendererRig rig;
  DirectX11RendererEnv env = rig.Env();
  env.make_output = [] {
    auto o = std::make_unique<FailingOutput>();
    o->fail_destination = true;
    return std::unique_ptr<gpu::VideoOutput>(std::move(o));
  };
  DirectX11Renderer r(std::move(env));
  EXPECT_EQ(r.Initialize(64, 36, false), kEPointer);
}

TEST(DirectX11Renderer, InitialisationResults) {
  struct Case {
    const char* name;
    int remote_w, remote_h, client_w, client_h;
    bool minimized_answer;
    long result;
    float viewport_width;
  };
  const Case cases[] = {
      {"normal", 1280, 720, 640, 360, false, kSOk, 640},
      {"zero remote size", 0, 0, 640, 360, false, kEPointer, 0},
      {"minimised: the session's size", 1280, 720, 0, 0, true, kSOk, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererRig rig;
    rig.client_w = c.client_w;
    rig.client_h = c.client_h;
    rig.minimized_answer = c.minimized_answer;
    DirectX11Renderer r(rig.Env());
    EXPECT_EQ(r.Initialize(c.remote_w, c.remote_h, false), c.result);
    EXPECT_EQ(r.initialized(), c.result == kSOk);
    EXPECT_EQ(r.viewport().width, c.viewport_width);
  }
}

TEST(DirectX11Renderer, TheConversionIsReportedReadyAtEachSizeWithItsRange) {
  zvtest::LogCapture log;
  RendererRig rig;
  DirectX11Renderer r(rig.Env());
  ASSERT_EQ(r.Initialize(64, 36, true), kSOk);
  EXPECT_EQ(log.Count("DIRECTX11 : Successfully initialized VideoProcessor.IntelVppSupported=1\r\n"), 1u) << log.Text();
  ASSERT_EQ(r.Reinitalize(128, 72, false), kSOk);
  EXPECT_EQ(log.Count("DIRECTX11 : Successfully initialized VideoProcessor.IntelVppSupported=0\r\n"), 1u) << log.Text();
  EXPECT_EQ(r.Reinitalize(0, 0, false), kEPointer);
  EXPECT_EQ(log.Count("DIRECTX11 : Successfully initialized VideoProcessor."), 2u) << log.Text();
}

TEST(DirectX11Renderer, NoDeviceFailsInitialisation) {
  DirectX11RendererEnv env;
  env.make_output = [] { return std::unique_ptr<gpu::VideoOutput>(); };
  DirectX11Renderer r(std::move(env));
  EXPECT_LT(r.Initialize(64, 36, false), 0);
  EXPECT_FALSE(r.initialized());
}

TEST(DirectX11Renderer, APresentThatCannotHaveTheLockDrawsNothing) {
  base::FakeClock clock;
  RendererRig rig;
  DirectX11Renderer r(rig.Env(&clock));
  ASSERT_EQ(r.Initialize(64, 36, false), kSOk);
  TestFrame frame(64, 36, 235);
  ASSERT_EQ(r.ConvertYUVToRGBA(*frame.f, false), kSOk);
  {
    zvtest::LockHeldElsewhere held(r.render_lock());
    long result = kEFail;
    std::thread present([&] { result = r.PresentFrame(); });
    zvtest::WaitForClockWaiter(clock);
    clock.Advance(DirectX11Renderer::kLockTimeoutMs);
    present.join();
    EXPECT_EQ(result, kSOk);
    EXPECT_EQ(r.skipped_presents(), 1);
  }
  std::vector<uint8_t> back;
  ASSERT_TRUE(r.output()->ReadBackBuffer(&back));
  EXPECT_EQ(back[(180 * 640 + 320) * 4 + 1], 0) << "nothing drawn without the lock";
  ASSERT_EQ(r.PresentFrame(), kSOk);
  ASSERT_TRUE(r.output()->ReadBackBuffer(&back));
  EXPECT_GT(back[(180 * 640 + 320) * 4 + 1], 0);
}

// What the Media SDK's allocator raises while a surface is copied fails that copy alone.
TEST(DirectX11Renderer, AnAllocatorThatRaisesFailsTheSurfaceCopy) {
  struct Case {
    const char* name;
    mfxStatus (*get_hdl)(mfxHDL, mfxMemId, mfxHDL*);
    const char* line;
  } cases[] = {
      {"a text", [](mfxHDL, mfxMemId, mfxHDL*) -> mfxStatus { throw std::runtime_error("device lost"); },
       "DIRECTX11 : Exception in CopyMfxSurfaceToNV12Texture: device lost\r\n"},
      {"anything else", [](mfxHDL, mfxMemId, mfxHDL*) -> mfxStatus { throw 3; },
       "DIRECTX11 : Unknown exception in CopyMfxSurfaceToNV12Texture.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    RendererRig rig;
    DirectX11Renderer r(rig.Env());
    ASSERT_EQ(r.Initialize(64, 36, false), kSOk);
    mfxFrameAllocator allocator{};
    allocator.GetHDL = c.get_hdl;
    mfxFrameSurface1 surface{};
    EXPECT_EQ(r.CopyMfxSurfaceToNV12Texture(&surface, &allocator, true, nullptr, false), kEFail);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
  }
}

// The client is 4K by its monitor, read at construction and at every size change, not by its window;
// once 4K it stays so.
TEST(DirectX11Renderer, TheClientIs4KByItsMonitorNotItsWindow) {
  struct Case {
    const char* name;
    int screen_w, screen_h, client_w, client_h;
    const char* line;
  } cases[] = {
      {"small window on a 4K monitor", 3840, 2160, 800, 600,
       "DIRECTX11 : Client window Width : 800 and Height : 600, Client Machine is 4k Monitor.\r\n"},
      {"large window on a 2K monitor", 1920, 1080, 2560, 1440,
       "DIRECTX11 : Client window Width : 2560 and Height : 1440, Client Machine is 2k Monitor.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    RendererRig rig;
    rig.client_w = c.client_w;
    rig.client_h = c.client_h;
    int screen_w = c.screen_w, screen_h = c.screen_h;
    DirectX11RendererEnv env = rig.Env();
    env.verbose = true;
    env.screen_size = [&](int* w, int* h) {
      *w = screen_w;
      *h = screen_h;
    };
    DirectX11Renderer r(std::move(env));
    EXPECT_EQ(r.screen_width(), c.screen_w);
    EXPECT_EQ(r.screen_height(), c.screen_h);
    ASSERT_EQ(r.Initialize(1280, 720, false), kSOk);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    const bool was_4k = r.client_4k();
    // The monitor changes under the window: read again, and a 4K flag once set is kept.
    screen_w = 1280;
    screen_h = 1024;
    r.SetClientSize(c.client_w, c.client_h);
    EXPECT_EQ(r.screen_width(), 1280);
    EXPECT_EQ(r.client_4k(), was_4k);
  }
}

}  // namespace
}  // namespace viewer
