#include "bench/session/stamp_tracker.h"

#include <gtest/gtest.h>

#include "peers/demo-desktop/clock_stamp.h"

namespace zvbench {
namespace {

TEST(StampTracker, CountsEachNewerStampOnceWithItsDelay) {
  const uint64_t m = zvstamp::kStampModulus;
  const uint64_t base = 5 * m + 1'000'000;  // a monotonic clock past one wrap of the stamp's 40 bits
  struct Step {
    uint64_t stamp, seen;
    bool counted;
    uint64_t delay;
  } steps[] = {
      {(base) % m, base + 9'000, true, 9'000},
      {(base) % m, base + 10'000, false, 0},               // the same frame seen again
      {(base + 16'667) % m, base + 20'000, true, 3'333},
      {(base + 10) % m, base + 21'000, false, 0},           // older than one already counted: a torn read
      {(base + 40'000) % m, base + 39'000, false, 0},       // from after the moment it was seen
      {(base + 33'333) % m, base + 40'000, true, 6'667},
  };
  StampTracker tracker;
  for (const auto& s : steps) {
    auto sample = tracker.Observe(s.stamp, s.seen);
    ASSERT_EQ(sample.has_value(), s.counted) << s.seen - base;
    if (!sample) continue;
    EXPECT_EQ(sample->seen_us, s.seen);
    EXPECT_EQ(sample->delay_us, s.delay);
    EXPECT_EQ(sample->stamp_us, s.seen - s.delay);
  }
  const StampSummary summary = tracker.Summary();
  EXPECT_EQ(summary.count, 3u);
  EXPECT_EQ(summary.p50_us, 6'667u);
  EXPECT_EQ(summary.p95_us, 9'000u);
  // Three stamps seen over 31 ms: two intervals.
  EXPECT_NEAR(summary.rate_per_s, 2 / 0.031, 0.01);
}

TEST(StampTracker, SummaryOfNothingIsZero) {
  const StampSummary s = StampTracker().Summary();
  EXPECT_EQ(s.count, 0u);
  EXPECT_EQ(s.p50_us, 0u);
  EXPECT_EQ(s.rate_per_s, 0);
}

TEST(Percentile, NearestRank) {
  struct Case {
    std::vector<uint64_t> values;
    double percent;
    uint64_t expected;
  } cases[] = {
      {{}, 50, 0},
      {{7}, 95, 7},
      {{5, 1, 4, 2, 3}, 50, 3},
      {{5, 1, 4, 2, 3}, 95, 5},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 95, 19},
      {{10, 20}, 0, 10},
  };
  for (const auto& c : cases) EXPECT_EQ(Percentile(c.values, c.percent), c.expected) << c.percent;
}

}  // namespace
}  // namespace zvbench
