// The older release's capture, key-frame, walk and quality rules, driven with a fake clock.
#include "host/older/older_pipeline_rules.h"

#include <gtest/gtest.h>

#include <deque>

#include "host/encoding/bitblt_failure_counter.h"
#include "tests/unit/host/input/log_capture.h"

namespace host::older {
namespace {

TEST(OlderIntelCaptureStep, ResultsMapToFrameRecaptureFailedAndCaptureFailed) {
  constexpr IntelCapturePass kStill{5, true, 20};  // every output timed out
  struct Case {
    const char* name;
    std::deque<IntelCapturePass> passes;  // duplication passes in order
    int step_result;
    int captures;
    int failures;
    const char* line;
  };
  const Case cases[] = {
      {"frame", {{0}}, 0, 1, 0, nullptr},
      {"rebuild failed (6) asks for recapture", {{6}}, 14, 1, 1, "INTEL : go for recapture directx failed count: 1"},
      {"rebuilt (3) is a failed capture", {{3}}, 13, 1, 1, "INTEL : Could not get the frame go for reinitialize, Count : [1]."},
      {"black is never a result of its own", {{7}}, 13, 1, 1, "INTEL : AcquireNextFrame capture or scale Failed 7."},
      {"timeouts retried five times", {{5}, {5}, {5}, {5}, {5}, {5}}, 13, 6, 1,
       "INTEL :  AcquireNextFrame throw timeout, going for retry and retry count : [5]."},
      {"a frame after four timeouts", {{5}, {5}, {5}, {5}, {0}}, 0, 5, 0, nullptr},
      {"a still screen waits without counting", {kStill, kStill, kStill, kStill, kStill, kStill, kStill, {0}}, 0, 8, 0,
       nullptr},
      {"still passes between timeouts", {{5}, kStill, kStill, {5}, kStill, {5}, {5}, {5}, {5}}, 13, 9, 1,
       "INTEL : Could not get the frame go for reinitialize, Count : [1]."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    std::atomic<int> failures{0};
    std::deque<IntelCapturePass> passes = c.passes;
    int captures = 0;
    bool forced = false;
    EXPECT_EQ(OlderIntelCaptureStep::Run(
                  [&](bool force) {
                    ++captures;
                    forced = forced || force;
                    const IntelCapturePass p = passes.front();
                    passes.pop_front();
                    return p;
                  },
                  failures),
              c.step_result);
    EXPECT_EQ(captures, c.captures);
    EXPECT_EQ(failures.load(), c.failures);
    EXPECT_FALSE(forced);
    if (c.line) {
      EXPECT_TRUE(log.Contains(c.line));
    }
    if (c.step_result == 0) {
      EXPECT_FALSE(log.Contains("AcquireNextFrame throw timeout, going for retry and retry count : [5]"));
    }
  }
}

TEST(OlderIntelCaptureStep, QuietScreenIsForcedAfterElevenSeconds) {
  zvtest::LogCapture log;
  base::FakeClock clock(0);
  std::atomic<int> failures{0};
  int64_t forced_at = -1;
  int passes = 0;
  // A screen that never changes: every pass waits its 20 ms budget and delivers only when forced.
  auto pass = [&](bool force) {
    ++passes;
    if (force) {
      forced_at = clock.NowMs();
      return IntelCapturePass{0};
    }
    clock.Advance(20);
    return IntelCapturePass{5, true, 20};
  };
  EXPECT_EQ(OlderIntelCaptureStep::Run(pass, failures), 0);
  EXPECT_EQ(forced_at, 11'000);
  EXPECT_EQ(passes, 11'000 / 20 + 1);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(log.Contains("AcquireNextFrame throw timeout"));
}

TEST(OlderIntelCaptureStep, StoppingEndsTheStepWithoutAVerdict) {
  zvtest::LogCapture log;
  std::atomic<int> failures{0};
  int passes = 0;
  EXPECT_EQ(OlderIntelCaptureStep::Run(
                [&](bool) {
                  IntelCapturePass p{5, true, 20};
                  p.stopping = ++passes == 3;
                  return p;
                },
                failures),
            13);
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(log.Contains("INTEL : Could not get the frame"));
}

TEST(OlderBitBltFailures, OnlyLoggedPausedForAccessAndMemoryAndNeverFatal) {
  struct Case {
    platform::CaptureResult result;
    int sleep_ms;
  };
  const Case cases[] = {{platform::CaptureResult::kAccessDenied, 500},
                        {platform::CaptureResult::kOutOfMemory, 500},
                        {platform::CaptureResult::kInvalidHandle, 0},
                        {platform::CaptureResult::kOther, 0}};
  for (const Case& c : cases) {
    BitBltFailureCounter older;
    older.SetOlderRule(true);
    for (int i = 0; i < 100; ++i) {
      const CaptureFailureDecision d = older.OnResult(c.result);
      EXPECT_EQ(d.sleep_ms, c.sleep_ms);
      ASSERT_FALSE(d.fatal) << i;
    }
  }
  // The current host's rule is untouched: eight stale handles in a row end it.
  BitBltFailureCounter current;
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(current.OnResult(platform::CaptureResult::kInvalidHandle).fatal);
  EXPECT_TRUE(current.OnResult(platform::CaptureResult::kInvalidHandle).fatal);
}

TEST(OlderKeyFrames, CountersLoweredAboveOneAndTheActiveEncoderChosen) {
  std::atomic<int> tcp{3}, udp{1};
  LowerCountersForKeyFrame(tcp, udp);
  EXPECT_EQ(tcp.load(), 2);
  EXPECT_EQ(udp.load(), 1);
  struct Case {
    int type;
    bool intel, amd, nv;
    KeyFrameTarget target;
  };
  const Case cases[] = {
      {0, true, true, true, KeyFrameTarget::kSoftware}, {1, true, false, false, KeyFrameTarget::kIntel},
      {1, false, true, true, KeyFrameTarget::kSoftware}, {2, true, true, false, KeyFrameTarget::kAmd},
      {3, false, false, true, KeyFrameTarget::kNvidia}, {3, true, true, false, KeyFrameTarget::kSoftware},
  };
  for (const Case& c : cases) EXPECT_EQ(ActiveKeyFrameTarget(c.type, c.intel, c.amd, c.nv), c.target) << c.type;
}

class RecordingCursor final : public ICursorAccess {
 public:
  explicit RecordingCursor(Point start) : at_(start) {}
  bool GetCursorPos(Point& p) override {
    p = at_;
    return true;
  }
  void SetCursorPos(Point p) override {
    at_ = p;
    moves.push_back(p);
  }
  std::vector<Point> moves;

 private:
  Point at_;
};

TEST(OlderMouseWalk, OutsideGoesToTheRightEdgeOnePixelLowerEachStepInsideStepsInward) {
  {
    // A monitor narrower than the 400-pixel step back: the cursor stays outside at every step.
    zvtest::LogCapture log;
    const MonitorRect small{1000, 0, 300, 200};
    base::FakeClock clock(0, true);
    std::atomic<bool> stop{false};
    RecordingCursor cursor({10, 10});
    RunMouseWalk(cursor, small, clock, stop);
    ASSERT_EQ(cursor.moves.size(), 20u);
    for (int k = 0; k < 10; ++k) {
      EXPECT_EQ(cursor.moves[2 * k], (Point{1300, 100 + k})) << k;
      EXPECT_EQ(cursor.moves[2 * k + 1], (Point{900, -300 + k})) << k;
    }
    EXPECT_EQ(clock.Sleeps(), std::vector<int64_t>(10, 200));
    EXPECT_TRUE(log.Contains("SendKeyFrameDuringP2PSwitch :: MOUSEMOVE_THREAD :  x 1300 y 109 width 300 height 200, -i: -9"));
  }
  {
    // A large monitor: the first step goes to the edge, the step back lands inside, and from then on
    // the walk steps inward one pixel at a time.
    zvtest::LogCapture log;
    const MonitorRect big{1920, 0, 1280, 1024};
    base::FakeClock clock(0, true);
    std::atomic<bool> stop{false};
    RecordingCursor cursor({10, 10});
    RunMouseWalk(cursor, big, clock, stop);
    ASSERT_EQ(cursor.moves.size(), 20u);
    EXPECT_EQ(cursor.moves[0], (Point{3200, 924}));
    for (int k = 1; k < 10; ++k) EXPECT_EQ(cursor.moves[2 * k], (Point{3100 - k, 924 - k})) << k;
    EXPECT_TRUE(log.Contains("SendKeyFrameDuringP2PSwitch ::MOUSEMOVE_THREAD: x 3091, y 915"));
  }
  {
    // Stopped: the walk leaves at once.
    base::FakeClock clock(0, true);
    std::atomic<bool> stop{true};
    RecordingCursor cursor({10, 10});
    RunMouseWalk(cursor, {0, 0, 100, 100}, clock, stop);
    EXPECT_TRUE(cursor.moves.empty());
  }
}

TEST(OlderQuality, FramesInAdvanceAndEncoderQuality) {
  const FramesInAdvance configured{14, 8};
  struct Case {
    int quality;
    FramesInAdvance f;
    int encoder;
  };
  const Case cases[] = {{0, {4, 4}, 0}, {2, {4, 4}, 2}, {3, {4, 4}, 3}, {4, {5, 5}, 4},
                        {5, configured, 5}, {6, configured, 6}, {7, configured, 6}, {9, configured, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(OlderFramesInAdvanceFor(c.quality, configured), c.f) << c.quality;
    EXPECT_EQ(OlderEncoderQuality(c.quality), c.encoder) << c.quality;
  }
}

}  // namespace
}  // namespace host::older
