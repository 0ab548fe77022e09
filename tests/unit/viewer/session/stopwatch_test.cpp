// The session's stopwatch on a clock the test moves.
#include "viewer/session/stopwatch.h"

#include <gtest/gtest.h>

namespace {

TEST(Stopwatch, StartStopRestartAndElapsed) {
  base::FakeClock clock(5'000);
  viewer::Stopwatch w(&clock);
  EXPECT_FALSE(w.Stop());  // never started
  EXPECT_EQ(w.ElapsedMilliseconds(), 0.0);
  clock.Advance(300);
  EXPECT_EQ(w.ElapsedMilliseconds(), 0.0);
  EXPECT_TRUE(w.Start());
  clock.Advance(1'500);
  EXPECT_FALSE(w.Start());  // a second start keeps the first
  EXPECT_EQ(w.ElapsedMilliseconds(), 1'500.0);
  EXPECT_EQ(w.ElapsedSeconds(), 1.5);
  EXPECT_TRUE(w.Stop());
  clock.Advance(700);
  EXPECT_EQ(w.ElapsedMilliseconds(), 1'500.0);  // stopped: stays constant
  EXPECT_FALSE(w.Stop());
  w.Restart();
  clock.Advance(250);
  EXPECT_EQ(w.ElapsedSeconds(), 0.25);
  w.Restart();  // while running: from now again
  clock.Advance(10);
  EXPECT_EQ(w.ElapsedMilliseconds(), 10.0);
}

}  // namespace
