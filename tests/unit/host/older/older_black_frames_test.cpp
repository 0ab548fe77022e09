// The older release's duplication never looks for black frames: a black desktop is captured and
// handed on frame after frame, where the current host reports the black screen (7) at the tenth.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "host/capture/ffmpeg_ddm_capture.h"
#include "platform/capture/fake_desktop_duplication.h"
#include "tests/unit/host/input/log_capture.h"

namespace host {
namespace {

std::vector<int> CaptureBlack(bool black_check, int count) {
  base::FakeClock clock(1'000'000, true);
  platform::FakeDesktopDuplication dup({{"A", {0, 0, 32, 32}, 0}}, &clock);
  platform::BgraFrame black;
  black.Resize(32, 32);
  dup.SetDesktop(black);
  FFmpegDDMCapture ddm(DuplicationDeps{&dup, nullptr, &clock, black_check});
  int failures = 0, second = 0, adapters = 0;
  EXPECT_EQ(ddm.InitialisingDevice(&failures, &second, 1, "A", &adapters, false, 0, 0, false, 0), 1);
  std::vector<int> codes;
  for (int i = 0; i < count; ++i) {
    dup.SetDesktop(black);  // the desktop is drawn again, still black
    codes.push_back(ddm.Capture(nullptr, false));
  }
  return codes;
}

TEST(OlderBlackFrames, BlackCapturesAreFramesNeverTheBlackScreenResult) {
  zvtest::LogCapture log;
  EXPECT_EQ(CaptureBlack(false, 12), std::vector<int>(12, 0));
  EXPECT_FALSE(log.Contains("BlackScreen"));
  EXPECT_FALSE(log.Contains("InitializeBlackFrameIdentifier"));
  // The current host, on the same desktop, gives up on it.
  const auto current = CaptureBlack(true, 12);
  EXPECT_TRUE(log.Contains("DIRECTX : Created InitializeBlackFrameIdentifier Successfully."));
  EXPECT_NE(std::find(current.begin(), current.end(), 7), current.end());
}

}  // namespace
}  // namespace host
