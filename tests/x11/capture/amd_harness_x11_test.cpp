// The AMD encoder driven frame by frame on a real X screen, as the grabber would, with the scripted
// AMF runtime behind it (the stand-in makes real H.264): the stream is Constrained Baseline at the
// capture size with an IDR every 100 frames, and a quality request sets the new target rate and
// makes the next frame an IDR.
#include <gtest/gtest.h>

#include <sstream>

#include "host/encoders/amf_encoder.h"
#include "host/encoders/bitrate_model.h"
#include "platform/capture/desktop_duplication.h"
#include "platform/gpu/fake_amf.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/x11/capture/test_screen.h"

namespace {

constexpr int kW = 1366, kH = 768;

TEST(AmdHarnessX11Test, BaselineAtTheCaptureSizeWithPeriodicAndRequestedIdrs) {
  zvtest::XvfbServer xvfb(kW, kH);
  ASSERT_FALSE(xvfb.display().empty());
  Display* dpy = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, kW, kH));

  gpu::FakeAmf amf;
  auto duplication = platform::CreateX11DesktopDuplication(xvfb.display());
  ASSERT_NE(duplication, nullptr);
  host::AmfEncoderDeps deps;
  deps.make_runtime = [&amf] { return amf.Runtime(); };
  deps.capture.duplication = duplication.get();
  host::AmfEncoder enc(std::move(deps));
  ASSERT_TRUE(enc.InitAmfRuntime());
  int adapters = 0;
  // Connection type 1: every capture delivers, changed or not.
  ASSERT_EQ(enc.InitializeX(1, "screen", 800, 600, &adapters, false, false, 1, false, 0, 0), 0);

  constexpr int kFrames = 130, kQualityAt = 120;
  std::string stream;
  for (int i = 0; i < kFrames; ++i) {
    if (i == kQualityAt) enc.UpdateQuality(2);
    ASSERT_EQ(enc.RunEncode(nullptr), 0) << i;
    for (const auto& p : enc.TakeBitstream()) stream.append(reinterpret_cast<const char*>(p.data.data()), p.data.size());
  }
  const auto props = amf.Properties();
  ASSERT_FALSE(props.empty());
  EXPECT_EQ(props.back().first, "TargetBitrate");
  EXPECT_EQ(props.back().second.value, static_cast<int64_t>(host::GetQualityBitrate(2, kW, kH)) * 1000);
  enc.Terminate();
  enc.ReleaseCapture();

  zvtest::TempDir dir;
  dir.Write("amd.h264", stream);
  auto info = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "stream=profile,width,height", "-of", "default=nw=1", dir.File("amd.h264")});
  ASSERT_EQ(info.exit_code, 0) << info.out;
  EXPECT_NE(info.out.find("profile=Constrained Baseline"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("width=1366"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("height=768"), std::string::npos) << info.out;

  auto frames = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "frame=key_frame", "-of", "csv=p=0", dir.File("amd.h264")});
  ASSERT_EQ(frames.exit_code, 0);
  std::vector<int> keys;
  std::istringstream lines(frames.out);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;  // ffprobe ends a frame with side data with a blank line
    if (line.rfind("1", 0) == 0) keys.push_back(n);
    ++n;
  }
  EXPECT_EQ(n, kFrames);
  EXPECT_EQ(keys, (std::vector<int>{0, 100, kQualityAt}));
  XCloseDisplay(dpy);
}

}  // namespace
