// The Intel encoder inside the whole pipeline on a real X screen, with the Intel vendor flag raised
// by a look-alike of /sys/class/drm. Behind the scripted dispatcher the stand-in makes real H.264:
// the payloads the sink receives are a Constrained Baseline stream at the monitor size whose picture
// matches an xwd grab, and key-frame and quality requests give an IDR at the next frame. With the
// system's dispatcher (no Intel GPU here) the session falls back to libx264.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "host/encoders/vendor_encoder_factory.h"
#include "host/encoding/zav_video_encoding.h"
#include "platform/capture/capture.h"
#include "platform/capture/desktop_duplication.h"
#include "platform/gpu/fake_mfx.h"
#include "platform/gpu/vpp_kernels.h"
#include "tests/support/run_command.h"
#include "tests/x11/capture/collecting_sink.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/x11/capture/test_screen.h"

namespace {

constexpr int kIntelW = 1366, kIntelH = 768;

using zvtest::CollectingSink;

using gpu::FakeVaDisplay;

double Psnr(const std::string& a, const std::string& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = static_cast<double>(static_cast<uint8_t>(a[i])) - static_cast<uint8_t>(b[i]);
    sum += d * d;
  }
  double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A hang guard. Under ThreadSanitizer the pixel work runs many times slower (six frames of the 4K
// desktop took 66 s, and over 120 s on a loaded machine): there, just inside the preset's 480 s limit.
// Under AddressSanitizer on a loaded machine the six 4K frames took over 30 s: just inside the 120 s.
#ifdef __SANITIZE_THREAD__
constexpr int kFrameWaitMs = 400'000;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kFrameWaitMs = 100'000;
#else
constexpr int kFrameWaitMs = 30'000;
#endif

// A test's own X connection, closed on every way out of the test (a failed ASSERT returns early).
struct DisplayCloser {
  void operator()(Display* dpy) const { XCloseDisplay(dpy); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

bool WaitFrames(CollectingSink& sink, int n) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameWaitMs);
  while (sink.frames() < n && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return sink.frames() >= n;
}

struct Stand {
  explicit Stand(const gpu::MfxFunctions* mfx, int width = kIntelW, int height = kIntelH) : xvfb(width, height) {
    std::filesystem::create_directories(drm.File("card0/device"));
    drm.Write("card0/device/vendor", "0x8086\n");
    drm.Write("card0/device/boot_vga", "1\n");
    hardware = std::make_unique<gpu::DXGIHardwareInfo>(drm.path());
    const std::string display = xvfb.display();
    factory = host::CreateVendorEncoderFactory([mfx, display] {
      host::IntelEncoderDeps d;
      d.mfx.mfx = mfx;
      d.mfx.open_device = [] { return std::make_unique<FakeVaDisplay>(); };
      d.mfx.make_allocator = [](gpu::VaDisplay&) { return std::make_unique<gpu::MemoryFrameAllocator>(); };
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
  args.connection_type = 1;  // the LAN route: a quiet screen still delivers every capture
  args.viewer_resolution = "1366*768";
  args.viewer_version = 7800;
  return args;
}

TEST(IntelPipelineX11Test, FakeQuickSyncStreamIsBaselineMatchesTheScreenAndHonoursKeyRequests) {
  gpu::FakeMfx mfx;
  Stand stand(mfx.table());
  ASSERT_FALSE(stand.xvfb.display().empty());
  const DisplayHandle display(XOpenDisplay(stand.xvfb.display().c_str()));
  Display* dpy = display.get();
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, kIntelW, kIntelH));

  CollectingSink sink;
  int key_request_at = 0, quality_request_at = 0;
  {
    host::ZAVVideoEncoding encoding(stand.Deps(sink), 11, 1);
    sink.set_encoding(&encoding);
    ASSERT_TRUE(encoding.init(Args()));
    ASSERT_EQ(encoding.GetEncodeType(), gpu::kEncodeIntel);
    ASSERT_TRUE(WaitFrames(sink, 8));
    key_request_at = sink.frames();
    encoding.OnKeyFrameRequest();
    ASSERT_TRUE(WaitFrames(sink, key_request_at + 8));
    quality_request_at = sink.frames();
    ASSERT_TRUE(encoding.SetHardwareQuality(6));
    ASSERT_TRUE(WaitFrames(sink, quality_request_at + 8));
    EXPECT_EQ(encoding.GetEncodeType(), gpu::kEncodeIntel);
    encoding.Shutdown();
  }
  EXPECT_EQ(mfx.Calls(gpu::FakeMfx::Fn::kEncodeReset), 1);  // the quality request set a new rate
  stand.dir.Write("stream.h264", sink.stream());

  auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=codec_name,profile,width,height", "-of", "default=nw=1",
                                   stand.dir.File("stream.h264")});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("profile=Constrained Baseline"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("width=1366"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("height=768"), std::string::npos) << probe.out;

  // Key frames: the first, and one right after each request (a frame already encoded may precede it).
  auto frames = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "frame=key_frame", "-of", "csv=p=0", stand.dir.File("stream.h264")});
  ASSERT_EQ(frames.exit_code, 0);
  std::vector<int> keys;
  std::istringstream lines(frames.out);
  std::string line;
  for (int i = 0; std::getline(lines, line); ++i)
    if (line.rfind("1", 0) == 0) keys.push_back(i);
  // The quality request's new rate asks for a key frame once more when it is applied, so that window
  // may hold two; no key frame comes outside the windows.
  auto within = [](int k, int from) { return k >= from && k <= from + 2; };
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys[0], 0);
  EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [&](int k) { return within(k, key_request_at); })) << frames.out;
  EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [&](int k) { return within(k, quality_request_at); }))
      << frames.out;
  for (int k : keys) EXPECT_TRUE(k == 0 || within(k, key_request_at) || within(k, quality_request_at)) << k;

  auto grab = zvtest::RunCommand(
      {"xwd", "-root", "-silent", "-display", stand.xvfb.display(), "-out", stand.dir.File("screen.xwd")});
  ASSERT_EQ(grab.exit_code, 0);
  ASSERT_EQ(zvtest::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", stand.dir.File("screen.xwd"), "-f", "rawvideo",
                                "-pix_fmt", "rgb24", stand.dir.File("screen.rgb")}).exit_code, 0);
  ASSERT_EQ(zvtest::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", stand.dir.File("stream.h264"), "-f", "rawvideo",
                                "-pix_fmt", "rgb24", stand.dir.File("decoded.rgb")}).exit_code, 0);
  const std::string screen = stand.dir.Read("screen.rgb");
  const std::string decoded = stand.dir.Read("decoded.rgb");
  const size_t picture = static_cast<size_t>(kIntelW) * kIntelH * 3;
  ASSERT_EQ(screen.size(), picture);
  ASSERT_EQ(decoded.size() % picture, 0u);
  const double psnr = Psnr(decoded.substr(decoded.size() - picture), screen);
  RecordProperty("psnr_db", std::to_string(psnr));
  EXPECT_GE(psnr, 35.0);
}

// A 4K screen seen by a 1366x768 viewer: the scaling encoder puts the strongly downscaled desktop in
// the top left of a 1920x1080 frame with black padding, and its first four frames are IDR frames.
TEST(IntelPipelineX11Test, ScalingEncoderSendsTheStandardFrameWithTheDesktopTopLeft) {
  constexpr int kSrcW = 3840, kSrcH = 2160, kFw = 1920, kFh = 1080, kCw = 1366, kCh = 768;
  gpu::FakeMfx mfx;
  Stand stand(mfx.table(), kSrcW, kSrcH);
  ASSERT_FALSE(stand.xvfb.display().empty());
  const DisplayHandle display(XOpenDisplay(stand.xvfb.display().c_str()));
  Display* dpy = display.get();
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, kSrcW, kSrcH));
  CollectingSink sink;
  {
    host::ZAVVideoEncoding encoding(stand.Deps(sink), 11, 1);
    sink.set_encoding(&encoding);
    ASSERT_TRUE(encoding.init(Args()));
    ASSERT_EQ(encoding.GetEncodeType(), gpu::kEncodeIntel);
    ASSERT_TRUE(WaitFrames(sink, 6));
    encoding.Shutdown();
  }
  EXPECT_GE(mfx.VppFrames(), 6);
  stand.dir.Write("stream.h264", sink.stream());
  auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=profile,width,height", "-of", "default=nw=1", stand.dir.File("stream.h264")});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("profile=Constrained Baseline"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("width=1920"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("height=1080"), std::string::npos) << probe.out;

  auto frames = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "frame=key_frame", "-of", "csv=p=0", stand.dir.File("stream.h264")});
  ASSERT_EQ(frames.exit_code, 0);
  std::vector<int> keys;
  std::istringstream lines(frames.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) keys.push_back(line.rfind("1", 0) == 0 ? 1 : 0);
  ASSERT_GE(keys.size(), 6u) << frames.out;
  EXPECT_EQ(std::vector<int>(keys.begin(), keys.begin() + 6), (std::vector<int>{1, 1, 1, 1, 0, 0})) << frames.out;

  // The first picture's luma (an IDR frame: the later P frames get little of a rate meant for 60 fps)
  // against the CPU kernels run on an xwd grab of the screen, and against the whole screen squeezed
  // into the frame, which a wrong content size would give.
  ASSERT_EQ(zvtest::RunCommand({"xwd", "-root", "-silent", "-display", stand.xvfb.display(), "-out",
                                stand.dir.File("screen.xwd")}).exit_code, 0);
  ASSERT_EQ(zvtest::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", stand.dir.File("screen.xwd"), "-f", "rawvideo",
                                "-pix_fmt", "bgra", stand.dir.File("screen.bgra")}).exit_code, 0);
  ASSERT_EQ(zvtest::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", stand.dir.File("stream.h264"), "-f", "rawvideo",
                                "-pix_fmt", "yuv420p", stand.dir.File("decoded.yuv")}).exit_code, 0);
  const std::string screen = stand.dir.Read("screen.bgra");
  const std::string decoded = stand.dir.Read("decoded.yuv");
  const size_t picture = static_cast<size_t>(kFw) * kFh * 3 / 2;
  ASSERT_EQ(screen.size(), static_cast<size_t>(kSrcW) * kSrcH * 4);
  ASSERT_EQ(decoded.size() % picture, 0u);
  const std::string first_luma = decoded.substr(0, static_cast<size_t>(kFw) * kFh);

  auto reference_luma = [&](int cw, int ch) {
    std::vector<uint32_t> frame(static_cast<size_t>(kFw) * kFh, 0);
    gpu::ResizeParams p{kSrcW, kSrcH, cw, ch, kFw, true, true};
    gpu::ResizeToFrameReference(reinterpret_cast<const uint8_t*>(screen.data()), kSrcW * 4, p, frame.data());
    std::vector<uint8_t> y(static_cast<size_t>(kFw) * kFh), u(y.size() / 4), v(y.size() / 4);
    gpu::RgbFrameToI420Reference(frame.data(), kFw, kFh, y.data(), u.data(), v.data());
    return y;
  };
  const std::vector<uint8_t> y = reference_luma(kCw, kCh), squeezed = reference_luma(kFw, kFh);
  std::string content_ref, content_got, content_squeezed;
  int padding_worst = 0;
  for (int row = 0; row < kFh; ++row)
    for (int col = 0; col < kFw; ++col) {
      const size_t i = static_cast<size_t>(row) * kFw + col;
      if (row < kCh && col < kCw) {
        content_ref.push_back(static_cast<char>(y[i]));
        content_squeezed.push_back(static_cast<char>(squeezed[i]));
        content_got.push_back(first_luma[i]);
      } else if (row >= kCh + 16 || col >= kCw + 16) {  // clear of the edge's coding blocks
        padding_worst = std::max(padding_worst, int(static_cast<uint8_t>(first_luma[i])));
      }
    }
  const double psnr = Psnr(content_got, content_ref);
  const double squeezed_psnr = Psnr(content_got, content_squeezed);
  RecordProperty("content_luma_psnr_db", std::to_string(psnr));
  EXPECT_GE(psnr, 30.0);
  RecordProperty("squeezed_luma_psnr_db", std::to_string(squeezed_psnr));
  EXPECT_LT(squeezed_psnr, psnr - 6.0) << squeezed_psnr;
  EXPECT_LE(padding_worst, 2);
}

TEST(IntelPipelineX11Test, SystemDispatcherWithoutIntelGpuFallsBackToLibx264) {
  const gpu::MfxFunctions* system = gpu::MfxLibrary::System();
  ASSERT_NE(system, nullptr) << "libmfx1 is installed by scripts/setup-deps";
  Stand stand(system);
  ASSERT_FALSE(stand.xvfb.display().empty());
  const DisplayHandle display(XOpenDisplay(stand.xvfb.display().c_str()));
  Display* dpy = display.get();
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, kIntelW, kIntelH));
  CollectingSink sink;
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
}

}  // namespace
