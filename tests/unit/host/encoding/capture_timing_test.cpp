#include "host/encoding/capture_timing.h"

#include <gtest/gtest.h>

namespace {

using host::CaptureTiming;

TEST(CaptureTimingTest, ReadsAtOnceUntilAnEncodeIsMeasured) {
  CaptureTiming t;
  EXPECT_EQ(t.HoldUs(0), 0);
  t.OnRead(5'000);
  EXPECT_EQ(t.HoldUs(0), 0);
}

TEST(CaptureTimingTest, TheReadIsHeldToEndAnEighthOfAnEncodeEarly) {
  struct Case {
    int64_t encode_us, read_us, since_start_us, hold_us;
  };
  const Case cases[] = {
      {40'000, 8'000, 0, 27'000},      // 40 - 5 - 8
      {40'000, 8'000, 20'000, 7'000},  // part of the encode already gone
      {40'000, 8'000, 27'000, 0},      // due now
      {40'000, 8'000, 60'000, 0},      // the encode runs long: read at once
      {8'000, 300, 0, 6'700},          // a still screen: a small read
      {8'000, 9'000, 0, 0},            // a read longer than the encode starts at once
      {400'000, 0, 0, CaptureTiming::kMaxHoldUs},
  };
  for (const Case& c : cases) {
    CaptureTiming t;
    t.OnEncoded(c.encode_us);
    t.OnRead(c.read_us);
    EXPECT_EQ(t.HoldUs(c.since_start_us), c.hold_us)
        << "encode " << c.encode_us << " read " << c.read_us << " since " << c.since_start_us;
  }
}

TEST(CaptureTimingTest, OneOddEncodeMovesTheHoldByAnEighthOfItsDifference) {
  CaptureTiming t;
  for (int i = 0; i < 20; ++i) t.OnEncoded(16'000);
  EXPECT_EQ(t.HoldUs(0), 14'000);
  t.OnEncoded(80'000);  // a key frame
  // The mean goes from 16 to 24 ms; the hold from 14 to 21.
  EXPECT_EQ(t.HoldUs(0), 21'000);
  for (int i = 0; i < 40; ++i) t.OnEncoded(16'000);
  EXPECT_NEAR(static_cast<double>(t.HoldUs(0)), 14'000.0, 100.0);
}

}  // namespace
