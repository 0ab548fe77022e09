// The software pipeline on a real X screen: the payloads the sink receives, joined, are an H.264
// Baseline stream that ffprobe reads at the screen size, and its picture matches an xwd grab.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

#include "host/encoding/zav_video_encoding.h"
#include "platform/capture/capture.h"
#include "platform/capture/desktop_duplication.h"
#include "tests/support/run_command.h"
#include "tests/x11/capture/collecting_sink.h"
#include "tests/support/temp_dir.h"
#include "tests/x11/capture/test_screen.h"
#include "tests/support/xvfb_server.h"

namespace {

constexpr int kPipelineW = 640, kPipelineH = 480;

using zvtest::CollectingSink;

double Psnr(const std::string& a, const std::string& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = static_cast<double>(static_cast<uint8_t>(a[i])) - static_cast<uint8_t>(b[i]);
    sum += d * d;
  }
  double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Both capture roads: full grabs, and duplication (changed rectangles, converted by the capture).
class VideoPipelineX11Test : public ::testing::TestWithParam<bool> {};

TEST_P(VideoPipelineX11Test, StreamIsBaselineAtScreenSizeAndMatchesTheScreen) {
  const bool duplication = GetParam();
  zvtest::XvfbServer xvfb(kPipelineW, kPipelineH);
  ASSERT_FALSE(xvfb.display().empty());
  Display* dpy = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, kPipelineW, kPipelineH));

  zvtest::TempDir dir;
  CollectingSink sink;
  host::EncodingDeps deps;
  deps.capture = platform::CreateX11ScreenCapture(xvfb.display());
  ASSERT_NE(deps.capture, nullptr);
  if (duplication) {
    deps.duplication = platform::CreateX11DesktopDuplication(xvfb.display());
    ASSERT_NE(deps.duplication, nullptr);
  }
  deps.frame_sink = &sink;
  deps.settings_path = dir.File("ZAVSettings.ini");
  {
    host::ZAVVideoEncoding encoding(std::move(deps), 11, 1);
    sink.set_encoding(&encoding);
    host::EncodingInitArgs args;
    args.connection_type = 1;  // the LAN route: a quiet screen still delivers every capture
    args.viewer_resolution = "1280*720";
    ASSERT_TRUE(encoding.init(args));
    EXPECT_EQ(encoding.GetEncodeType(), 0);
    for (int i = 0; i < 10000 && sink.frames() < 12; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(encoding.IsGdiPathInUse(), !duplication);
    EXPECT_FALSE(encoding.IsBitBltCapture());
    encoding.Shutdown();
  }
  ASSERT_GE(sink.frames(), 12);
  dir.Write("stream.h264", sink.stream());

  auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=codec_name,profile,width,height", "-of", "default=nw=1",
                                   dir.File("stream.h264")});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("profile=Constrained Baseline"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("width=640"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("height=480"), std::string::npos) << probe.out;

  // The screen as xwd sees it, and the last decoded picture, both as RGB.
  auto grab = zvtest::RunCommand({"xwd", "-root", "-silent", "-display", xvfb.display(), "-out", dir.File("screen.xwd")});
  ASSERT_EQ(grab.exit_code, 0);
  ASSERT_EQ(zvtest::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", dir.File("screen.xwd"), "-f", "rawvideo",
                                "-pix_fmt", "rgb24", dir.File("screen.rgb")}).exit_code, 0);
  ASSERT_EQ(zvtest::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", dir.File("stream.h264"), "-f", "rawvideo",
                                "-pix_fmt", "rgb24", dir.File("decoded.rgb")}).exit_code, 0);
  const std::string screen = dir.Read("screen.rgb");
  const std::string decoded = dir.Read("decoded.rgb");
  const size_t picture = static_cast<size_t>(kPipelineW) * kPipelineH * 3;
  ASSERT_EQ(screen.size(), picture);
  ASSERT_GE(decoded.size(), picture * 12);
  ASSERT_EQ(decoded.size() % picture, 0u);
  const double psnr = Psnr(decoded.substr(decoded.size() - picture), screen);
  RecordProperty("psnr_db", std::to_string(psnr));
  EXPECT_GE(psnr, 35.0);
  XCloseDisplay(dpy);
}

INSTANTIATE_TEST_SUITE_P(Roads, VideoPipelineX11Test, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Duplication" : "FullGrab"; });

// A black desktop is no use to duplication: after ten black checks the session moves to full grabs.
TEST(VideoPipelineBlackX11Test, AnAllBlackScreenMovesTheSoftwarePathToFullGrabs) {
  zvtest::XvfbServer xvfb(kPipelineW, kPipelineH);
  ASSERT_FALSE(xvfb.display().empty());
  Display* dpy = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  XSetWindowBackground(dpy, DefaultRootWindow(dpy), 0);
  XClearWindow(dpy, DefaultRootWindow(dpy));
  XSync(dpy, False);
  zvtest::TempDir dir;
  CollectingSink sink;
  host::EncodingDeps deps;
  deps.capture = platform::CreateX11ScreenCapture(xvfb.display());
  deps.duplication = platform::CreateX11DesktopDuplication(xvfb.display());
  ASSERT_NE(deps.duplication, nullptr);
  deps.frame_sink = &sink;
  deps.settings_path = dir.File("ZAVSettings.ini");
  {
    host::ZAVVideoEncoding encoding(std::move(deps), 11, 1);
    sink.set_encoding(&encoding);
    host::EncodingInitArgs args;
    args.connection_type = 1;  // every capture delivers, so the checks come quickly
    args.viewer_resolution = "1280*720";
    ASSERT_TRUE(encoding.init(args));
    EXPECT_FALSE(encoding.IsBitBltCapture());
    for (int i = 0; i < 20000 && !(encoding.IsBitBltCapture() && encoding.IsGdiPathInUse()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(encoding.IsBitBltCapture());
    EXPECT_TRUE(encoding.IsGdiPathInUse());
    const int frames = sink.frames();
    for (int i = 0; i < 10000 && sink.frames() < frames + 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(sink.frames(), frames + 3);  // and goes on sending
    encoding.Shutdown();
  }
  XCloseDisplay(dpy);
}

}  // namespace
