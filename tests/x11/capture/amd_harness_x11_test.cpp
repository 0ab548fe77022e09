// The AMD encoder driven frame by frame on a real X screen, as the grabber would, with the scripted
// AMF runtime behind it (the stand-in makes real H.264): the stream is Constrained Baseline at the
// capture size with an IDR every 100 frames, and a quality request sets the new target rate and
// makes the next frame an IDR; an output that never comes ends at the limit, and a capture that
// fails (the screen's mode changed) gives 1, each with frame done.
#include <gtest/gtest.h>

#include <sstream>

#include "host/encoders/amf_encoder.h"
#include "host/encoders/bitrate_model.h"
#include "platform/capture/desktop_duplication.h"
#include "platform/gpu/fake_amf.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/unit/host/encoders/counting_communicator.h"
#include "tests/x11/capture/test_screen.h"

namespace {

constexpr int kAmdW = 1366, kAmdH = 768;

using Communicator = host::CountingCommunicator;

TEST(AmdHarnessX11Test, BaselineAtTheCaptureSizeWithPeriodicAndRequestedIdrs) {
  zvtest::XvfbServer xvfb(kAmdW, kAmdH);
  ASSERT_FALSE(xvfb.display().empty());
  Display* dpy = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, kAmdW, kAmdH));

  gpu::FakeAmf amf;
  auto duplication = platform::CreateX11DesktopDuplication(xvfb.display());
  ASSERT_NE(duplication, nullptr);
  Communicator comm;
  // The encoder's own clock times only the output limit; the capture waits on the X server in real time.
  base::FakeClock encoder_clock(1'000'000, /*auto_advance=*/true);
  host::AmfEncoderDeps deps;
  deps.make_runtime = [&amf] { return amf.Runtime(); };
  deps.capture.duplication = duplication.get();
  deps.communicator = &comm;
  deps.clock = &encoder_clock;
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
    for (const auto& p : enc.GetBitstream()) stream.append(reinterpret_cast<const char*>(p.data.data()), p.data.size());
  }
  EXPECT_EQ(comm.frames_done, kFrames);
  const auto props = amf.Properties();
  ASSERT_FALSE(props.empty());
  EXPECT_EQ(props.back().first, "TargetBitrate");
  EXPECT_EQ(props.back().second.value, static_cast<int64_t>(host::GetQualityBitrate(2, kAmdW, kAmdH)) * 1000);

  // An encoder that never delivers: the frame fails at the limit, frame done all the same.
  amf.SetOutputStalls(true);
  const int64_t stall_start = encoder_clock.NowMs();
  EXPECT_EQ(enc.RunEncode(nullptr), gpu::kAmfFail);
  EXPECT_GE(encoder_clock.NowMs() - stall_start, host::AmfEncoder::kOutputLimitMs);
  EXPECT_EQ(enc.GetEncodeStatus(), gpu::kAmfFail);
  EXPECT_EQ(comm.frames_done, kFrames + 1);
  EXPECT_TRUE(enc.GetBitstream().empty());
  amf.SetOutputStalls(false);

  // The screen changes mode under the capture: the next capture that sees it fails with 1.
  auto xrandr = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"xrandr", "-display", xvfb.display()});
    return zvtest::RunCommand(args).exit_code;
  };
  ASSERT_EQ(xrandr({"--newmode", "640x480", "6.00", "640", "656", "700", "720", "480", "483", "487", "490"}), 0);
  ASSERT_EQ(xrandr({"--addmode", "screen", "640x480"}), 0);
  ASSERT_EQ(xrandr({"--output", "screen", "--mode", "640x480"}), 0);
  int status = 0, runs = 0;
  const int done_before = comm.frames_done;
  while (status == 0 && runs < 500) {
    status = enc.RunEncode(nullptr);
    enc.GetBitstream();
    ++runs;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(enc.GetEncodeStatus(), 1);
  EXPECT_EQ(comm.frames_done, done_before + runs);
  EXPECT_EQ(enc.GetCaptureFailureCount(), 1);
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
