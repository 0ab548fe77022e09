#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "common/audio/clock_match.h"

namespace {

using zvaudio::DeviceClock;
using zvaudio::RateMatch;

// A device of `rate_per_ms` nominal frames a ms that runs `ppm` fast, seen every `every_ms` by a
// thread that wakes up to `late_ms` late (on time one time in five).
struct SeenDevice {
  double rate_per_ms, ppm, every_ms, late_ms;
  std::mt19937 random{7};
  double device_ms = 0;  // when the device last moved
  int64_t frames = 0;
  // The next observation: (when it was made, the device's frames then).
  std::pair<double, int64_t> Next() {
    device_ms += every_ms;
    frames = static_cast<int64_t>(std::llround(device_ms * rate_per_ms * (1 + ppm * 1e-6)));
    std::uniform_real_distribution<double> late(0, late_ms);
    const double seen = device_ms + (random() % 5 == 0 ? 0 : late(random));
    return {seen, frames};
  }
};

TEST(DeviceClock, LearnsHowFastTheDeviceRunsFromLateObservations) {
  struct Case {
    const char* name;
    double rate_per_ms, ppm, every_ms, late_ms;
  };
  const Case cases[] = {
      {"playback turns, fast", 44.1, 85, 1024 / 44.1, 0.5},
      {"playback turns, slow, loaded", 44.1, -40, 1024 / 44.1, 4},
      {"capture pieces, fast, loaded", 48, 105, 8, 3},
      {"nominal", 48, 0, 20, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceClock clock(c.rate_per_ms);
    SeenDevice device{c.rate_per_ms, c.ppm, c.every_ms, c.late_ms};
    int steps = 0;
    while (device.device_ms < 5'000) {
      const auto [t, frames] = device.Next();
      steps += clock.Observe(t, frames);
    }
    EXPECT_FALSE(clock.ppm()) << "known before the windows spanned long enough";
    while (device.device_ms < 20'000) {
      const auto [t, frames] = device.Next();
      steps += clock.Observe(t, frames);
    }
    ASSERT_TRUE(clock.ppm());
    EXPECT_NEAR(*clock.ppm(), c.ppm, 3.0);
    EXPECT_EQ(steps, 0);
  }
}

TEST(DeviceClock, AStepOrAStandStillIsNotTakenForARate) {
  struct Case {
    const char* name;
    double stood_ms;        // the device stood still this long, unobserved (a pause)
    double dry_ms;          // the device played nothing this long, observed (an underrun)
  };
  const Case cases[] = {{"paused", 3'000, 0}, {"ran dry", 0, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceClock clock(44.1);
    SeenDevice device{44.1, 60, 1024 / 44.1, 0.5};
    int steps = 0;
    while (device.device_ms < 20'000) {
      const auto [t, frames] = device.Next();
      steps += clock.Observe(t, frames);
    }
    EXPECT_EQ(steps, 0);
    // The device's place moves (its frames stop while time goes on); its rate does not.
    const int64_t before = device.frames;
    const double resumed_at = device.device_ms + c.stood_ms + c.dry_ms;
    for (double t = device.device_ms; c.dry_ms > 0 && t < resumed_at; t += 1) steps += clock.Observe(t, before);
    SeenDevice after{44.1, 60, 1024 / 44.1, 0.5};
    after.device_ms = 0;
    while (after.device_ms < 20'000) {
      auto [t, frames] = after.Next();
      steps += clock.Observe(resumed_at + t, before + frames);
    }
    EXPECT_GE(steps, 1);
    ASSERT_TRUE(clock.ppm());
    EXPECT_NEAR(*clock.ppm(), 60, 3.0);
  }
}

TEST(RateMatch, TakesOutTheDevicesErrorOnTheRightSide) {
  struct Case {
    const char* name;
    RateMatch::Side side;
    double ppm;
    double paused_ms;  // stopped and started again half way
    int sign;          // of the frames left out
  };
  const Case cases[] = {
      {"fast capture", RateMatch::Side::kCapture, 100, 0, +1},
      {"slow capture", RateMatch::Side::kCapture, -100, 0, -1},
      {"fast playback", RateMatch::Side::kPlayback, 100, 0, -1},
      {"slow playback", RateMatch::Side::kPlayback, -100, 0, +1},
      {"fast playback in whole turns", RateMatch::Side::kTurnPlayback, 100, 0, -1},
      {"slow playback in whole turns: nothing left out", RateMatch::Side::kTurnPlayback, -100, 0, 0},
      {"fast capture, stopped ten seconds", RateMatch::Side::kCapture, 100, 10'000, +1},
      {"far off its rate: a stall, not a clock", RateMatch::Side::kCapture, 5'000, 0, 0},
  };
  constexpr double kPerMs = 48, kPieceMs = 20, kRunMs = 60'000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RateMatch match(c.side, kPerMs);
    SeenDevice device{kPerMs, c.ppm, kPieceMs, 2};
    int worst = 0;
    while (device.device_ms < kRunMs) {
      if (c.paused_ms > 0 && device.device_ms >= kRunMs / 2 && device.device_ms < kRunMs / 2 + kPieceMs) {
        device.device_ms += c.paused_ms;
        match.Restart();
      }
      const auto [t, frames] = device.Next();
      const int n = match.Next(t, frames, static_cast<int>(kPieceMs * kPerMs));
      worst = std::max(worst, std::abs(n));
    }
    EXPECT_LE(worst, RateMatch::kMaxPerPiece);
    // Counted from the start (what came before the rate was known included), the pause left out.
    const double due = c.sign * std::fabs(c.ppm) * 1e-6 * kPerMs * (kRunMs - c.paused_ms);
    EXPECT_NEAR(static_cast<double>(match.adjusted()), due, 0.05 * std::fabs(due) + 2);
  }
}

// A rate learnt again after a spell far off it (a stall taken for a clock) is owed from then on: what
// the device added before was matched or let go already, and owing it twice would stretch or cut the
// sound by two frames a piece until it is paid.
TEST(RateMatch, ARateKnownAgainOwesOnlyWhatComesAfter) {
  for (const auto side : {RateMatch::Side::kCapture, RateMatch::Side::kPlayback}) {
    SCOPED_TRACE(side == RateMatch::Side::kCapture ? "capture" : "playback");
    constexpr double kPerMs = 48, kPieceMs = 20, kPpm = 100;
    RateMatch match(side, kPerMs);
    std::mt19937 random{11};
    std::uniform_real_distribution<double> late(0, 2);
    double device_ms = 0, frames = 0;
    std::optional<double> known_again_ms;
    int64_t adjusted_then = 0;
    bool was_unknown = false;
    while (device_ms < 70'000) {
      // 100 ppm, then a spell of 500 ppm (beyond any clock's error), then 100 ppm again.
      const double ppm = device_ms >= 20'000 && device_ms < 35'000 ? 500 : kPpm;
      device_ms += kPieceMs;
      frames += kPieceMs * kPerMs * (1 + ppm * 1e-6);
      match.Next(device_ms + late(random), static_cast<int64_t>(frames), static_cast<int>(kPieceMs * kPerMs));
      const bool known = match.ppm() && std::fabs(*match.ppm()) <= RateMatch::kMaxPpm;
      if (device_ms > 20'000 && !known) was_unknown = true;
      if (was_unknown && known && !known_again_ms) {
        known_again_ms = device_ms;
        adjusted_then = match.adjusted();
      }
    }
    ASSERT_TRUE(was_unknown);
    ASSERT_TRUE(known_again_ms);
    ASSERT_LT(*known_again_ms, 60'000);
    const double sign = side == RateMatch::Side::kCapture ? 1 : -1;
    const double due = sign * kPpm * 1e-6 * kPerMs * (device_ms - *known_again_ms);
    EXPECT_NEAR(static_cast<double>(match.adjusted() - adjusted_then), due, 0.2 * std::fabs(due) + 3);
  }
}

TEST(MatchPiece, LeavesOutOrRepeatsWholeFrames) {
  const std::vector<uint8_t> piece = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // three 4-byte frames
  struct Case {
    const char* name;
    int n;
    std::vector<uint8_t> out;
  };
  const Case cases[] = {
      {"none", 0, piece},
      {"one left out", 1, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"never the last frame", 5, {1, 2, 3, 4}},
      {"the last frame twice more", -2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 9, 10, 11, 12, 9, 10, 11, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> scratch;
    const auto out = zvaudio::MatchPiece(c.n, piece, 4, scratch);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), c.out);
  }
  std::vector<uint8_t> scratch;
  const std::vector<uint8_t> one = {1, 2, 3, 4};
  EXPECT_EQ(zvaudio::MatchPiece(-1, one, 4, scratch).size(), 4u) << "a piece of one frame is left alone";
}

}  // namespace
