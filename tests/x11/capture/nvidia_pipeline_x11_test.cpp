// The NVIDIA encoder inside the whole pipeline on a real X screen, with the NVIDIA vendor flag raised
// by a look-alike of /sys/class/drm and the scripted NVENC library behind the encoder (the stand-in
// makes real H.264): the payloads are one packet per frame at the monitor size, key-frame and quality
// requests give one IDR, the session's parameters are the fixed table and its rate follows the
// display's modes. With the driver's loader (no NVIDIA driver here) the session runs on libx264.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "host/encoders/vendor_encoder_factory.h"
#include "host/encoding/zav_video_encoding.h"
#include "platform/capture/capture.h"
#include "platform/capture/desktop_duplication.h"
#include "platform/display/fake_display.h"
#include "platform/gpu/fake_nvenc.h"
#include "tests/support/run_command.h"
#include "tests/x11/capture/collecting_sink.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/x11/capture/test_screen.h"

namespace {

constexpr int kNvidiaW = 1366, kNvidiaH = 768;

using zvtest::CollectingSink;

bool WaitFrames(CollectingSink& sink, int n) {
  for (int i = 0; i < 30000 && sink.frames() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return sink.frames() >= n;
}

struct Stand {
  // `fake` null: the driver's own loader.
  explicit Stand(gpu::FakeNvenc* fake) : xvfb(kNvidiaW, kNvidiaH) {
    std::filesystem::create_directories(drm.File("card0/device"));
    drm.Write("card0/device/vendor", "0x10de\n");
    drm.Write("card0/device/boot_vga", "1\n");
    hardware = std::make_unique<gpu::DXGIHardwareInfo>(drm.path());
    const std::string display = xvfb.display();
    factory = host::CreateVendorEncoderFactory(nullptr, [fake, display] {
      host::NvencEncoderDeps d;
      if (fake) d.load_module = [fake] { return fake->Module(); };
      d.duplication_owner = platform::CreateX11DesktopDuplication(display);
      d.capture.duplication = d.duplication_owner.get();
      return d;
    });
  }
  host::EncodingDeps Deps(CollectingSink& sink) {
    host::EncodingDeps deps;
    deps.capture = platform::CreateX11ScreenCapture(xvfb.display());
    deps.duplication = platform::CreateX11DesktopDuplication(xvfb.display());
    deps.frame_sink = &sink;
    deps.settings_path = dir.File("ZAVSettings.ini");
    deps.encoders = factory.get();
    deps.hardware = hardware.get();
    return deps;
  }
  zvtest::XvfbServer xvfb;
  zvtest::TempDir drm, dir;
  std::unique_ptr<gpu::DXGIHardwareInfo> hardware;
  std::unique_ptr<host::IHardwareEncoderFactory> factory;
};

host::EncodingInitArgs Args() {
  host::EncodingInitArgs args;
  args.viewer_resolution = "1366*768";
  args.viewer_version = 7800;
  return args;  // the cursor is not drawn: the NVIDIA path is chosen only then
}

std::vector<int> KeyFrames(const std::string& path, int* count) {
  auto frames = zvtest::RunCommand(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=key_frame", "-of", "csv=p=0", path});
  std::vector<int> keys;
  std::istringstream lines(frames.out);
  std::string line;
  int i = 0;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;  // ffprobe ends a frame with side data with a blank line
    if (line.rfind("1", 0) == 0) keys.push_back(i);
    ++i;
  }
  if (count) *count = i;
  return keys;
}

// Changes a corner of the screen after each frame the viewer gets: the duplication delivers only
// pictures that changed, so every capture after an acknowledgement has one.
class ScreenChanger {
 public:
  explicit ScreenChanger(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (dpy_) gc_ = XCreateGC(dpy_, DefaultRootWindow(dpy_), 0, nullptr);
  }
  ~ScreenChanger() {
    if (!dpy_) return;
    XFreeGC(dpy_, gc_);
    XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  void Change() {
    XSetForeground(dpy_, gc_, (++turn_ % 2) ? 0xFF2020u : 0x2020FFu);
    XFillRectangle(dpy_, DefaultRootWindow(dpy_), gc_, 0, 0, 64, 64);
    XSync(dpy_, False);
  }

 private:
  Display* dpy_;
  GC gc_{};
  unsigned turn_ = 0;
};

class ScopedDisplaySystem {
 public:
  explicit ScopedDisplaySystem(std::shared_ptr<display::DisplaySystem> s) { display::SetDisplaySystem(std::move(s)); }
  ~ScopedDisplaySystem() { display::SetDisplaySystem(nullptr); }
};

TEST(NvidiaPipelineX11Test, FakeNvencStreamHasOnePacketPerFrameAndHonoursKeyRequests) {
  gpu::FakeNvenc nvenc;
  Stand stand(&nvenc);
  ASSERT_FALSE(stand.xvfb.display().empty());
  Display* dpy = XOpenDisplay(stand.xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, kNvidiaW, kNvidiaH));

  CollectingSink sink;
  ScreenChanger changer(stand.xvfb.display());
  ASSERT_TRUE(changer.ok());
  sink.set_on_frame([&changer] { changer.Change(); });
  int key_request_at = 0, quality_request_at = 0, double_request_at = 0, sent = 0;
  {
    host::ZAVVideoEncoding encoding(stand.Deps(sink), 11, 1);
    sink.set_encoding(&encoding);
    ASSERT_TRUE(encoding.init(Args()));
    ASSERT_EQ(encoding.GetEncodeType(), gpu::kEncodeNvidia);
    ASSERT_TRUE(WaitFrames(sink, 8));
    key_request_at = sink.frames();
    encoding.OnKeyFrameRequest();
    ASSERT_TRUE(WaitFrames(sink, key_request_at + 8));
    quality_request_at = sink.frames();
    ASSERT_TRUE(encoding.SetHardwareQuality(6));
    ASSERT_TRUE(WaitFrames(sink, quality_request_at + 8));
    double_request_at = sink.frames();
    encoding.OnKeyFrameRequest();
    encoding.OnKeyFrameRequest();
    ASSERT_TRUE(WaitFrames(sink, double_request_at + 8));
    EXPECT_EQ(encoding.GetEncodeType(), gpu::kEncodeNvidia);
    encoding.Shutdown();
    sent = sink.frames();
  }
  // The session ran with the fixed table: a 1366x768 display offers nothing above 1080p.
  const NV_ENC_CONFIG config = nvenc.LastConfig();
  EXPECT_EQ(config.rcParams.averageBitRate, 30'000'000u);
  EXPECT_EQ(config.rcParams.rateControlMode, NV_ENC_PARAMS_RC_CBR);
  EXPECT_EQ(config.gopLength, 5000u);
  EXPECT_EQ(nvenc.Calls(gpu::FakeNvenc::Fn::kInitialize), 1);

  stand.dir.Write("stream.h264", sink.stream());
  auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=codec_name,width,height", "-of", "default=nw=1", stand.dir.File("stream.h264")});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("width=1366"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("height=768"), std::string::npos) << probe.out;

  int decoded = 0;
  const std::vector<int> keys = KeyFrames(stand.dir.File("stream.h264"), &decoded);
  EXPECT_EQ(decoded, sent);  // one picture per payload
  // The first frame, then exactly one IDR after each request (a frame already encoded may come first).
  auto within = [](int k, int from) { return k >= from && k <= from + 2; };
  std::vector<int> expected_windows = {key_request_at, quality_request_at, double_request_at};
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys[0], 0);
  for (int from : expected_windows)
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [&](int k) { return within(k, from); }), 1) << from;
  EXPECT_EQ(keys.size(), 4u);
  XCloseDisplay(dpy);
}

TEST(NvidiaPipelineX11Test, RateFollowsTheDisplayModes) {
  struct Case {
    uint32_t mode_w, mode_h;
    uint32_t rate;
  };
  const Case cases[] = {{1920, 1080, 30'000'000u}, {3840, 2160, 40'000'000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode_w);
    auto displays = std::make_shared<display::FakeDisplaySystem>();
    displays->SetMonitors(
        {display::FakeDisplaySystem::MakeMonitor("screen", "", 0, 0, kNvidiaW, kNvidiaH, {{kNvidiaW, kNvidiaH}, {c.mode_w, c.mode_h}})});
    ScopedDisplaySystem scoped(displays);
    gpu::FakeNvenc nvenc;
    Stand stand(&nvenc);
    ASSERT_FALSE(stand.xvfb.display().empty());
    CollectingSink sink;
    ScreenChanger changer(stand.xvfb.display());
    ASSERT_TRUE(changer.ok());
    sink.set_on_frame([&changer] { changer.Change(); });
    {
      host::ZAVVideoEncoding encoding(stand.Deps(sink), 11, 1);
      sink.set_encoding(&encoding);
      ASSERT_TRUE(encoding.init(Args()));
      ASSERT_EQ(encoding.GetEncodeType(), gpu::kEncodeNvidia);
      EXPECT_TRUE(WaitFrames(sink, 2));
      encoding.Shutdown();
    }
    const NV_ENC_CONFIG config = nvenc.LastConfig();
    EXPECT_EQ(config.rcParams.averageBitRate, c.rate);
    EXPECT_EQ(config.rcParams.maxBitRate, c.rate + 100'000u);
    EXPECT_EQ(config.rcParams.vbvBufferSize, 2 * c.rate);
  }
}

TEST(NvidiaPipelineX11Test, DriverLoaderWithoutNvidiaDriverFallsBackToLibx264) {
  Stand stand(nullptr);
  ASSERT_FALSE(stand.xvfb.display().empty());
  Display* dpy = XOpenDisplay(stand.xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, kNvidiaW, kNvidiaH));
  CollectingSink sink;
  ScreenChanger changer(stand.xvfb.display());
  ASSERT_TRUE(changer.ok());
  sink.set_on_frame([&changer] { changer.Change(); });
  {
    host::ZAVVideoEncoding encoding(stand.Deps(sink), 11, 1);
    sink.set_encoding(&encoding);
    ASSERT_TRUE(encoding.init(Args()));
    EXPECT_EQ(encoding.GetEncodeType(), gpu::kEncodeFfmpeg);
    EXPECT_TRUE(WaitFrames(sink, 4));
    encoding.Shutdown();
  }
  stand.dir.Write("stream.h264", sink.stream());
  auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=codec_name,width,height", "-of", "default=nw=1", stand.dir.File("stream.h264")});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("width=1366"), std::string::npos) << probe.out;
  XCloseDisplay(dpy);
}

}  // namespace
