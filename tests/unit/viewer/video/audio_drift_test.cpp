// Drift of the sound against the pictures: the 300-unit window, the 20 averaged chunks and the
// reference value that turns it off.
#include <gtest/gtest.h>

#include "viewer/video/av_player.h"

namespace viewer {
namespace {

TEST(AudioDrift, Table) {
  struct Step {
    double audio_clock, reference;
    int expected_size;
    bool expected_flush;
    int expected_count;
  };
  struct Case {
    const char* name;
    double threshold;
    std::vector<Step> steps;
  };
  const int size = 4096;
  std::vector<Step> twenty_in_window;
  for (int i = 0; i < 20; ++i) twenty_in_window.push_back({1100, 1000, size, false, i + 1});
  auto with = [&](std::vector<Step> head, std::vector<Step> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Case cases[] = {
      {"reference 1.0 turns it off", 300, {{100000, 1.0, size, false, 0}, {-100000, 1.0, size, false, 0}}},
      {"300 behind flushes the queue", 300, {{1000, 1300, size, true, 0}, {1000, 1299.5, size, false, 1}}},
      {"300 ahead only restarts the averaging", 300,
       {{1100, 1000, size, false, 1}, {1300, 1000, size, false, 0}, {1000, 1000, size, false, 1}}},
      {"inside the window the 300 threshold never shortens", 300,
       with(twenty_in_window, {{1299, 1000, size, false, 20}, {701, 1000, size, false, 20}})},
      {"a zero threshold shortens a chunk that runs ahead of the pictures", 0,
       with(twenty_in_window, {{999.984375, 1000, size - 689 * 4, false, 20}, {999, 1000, 0, false, 20},
                               {1000.5, 1000, size, false, 20}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioDriftCorrector drift(c.threshold);
    int n = 0;
    for (const auto& s : c.steps) {
      const auto r = drift.Correct(s.audio_clock, s.reference, size, 44100, 2);
      EXPECT_EQ(r.size, s.expected_size) << "step " << n;
      EXPECT_EQ(r.flush, s.expected_flush) << "step " << n;
      EXPECT_EQ(drift.count(), s.expected_count) << "step " << n;
      ++n;
    }
  }
}

TEST(PacketQueue, GetReturnsInOrderAndQuitReleasesAWaiter) {
  PacketQueue q;
  std::atomic<bool> quit{false};
  EXPECT_FALSE(q.Put({{}, 1}));  // no data: not queued
  EXPECT_TRUE(q.Put({{1, 2, 3}, 10}));
  EXPECT_TRUE(q.Put({{4}, 11}));
  EXPECT_EQ(q.count(), 2);
  EXPECT_EQ(q.bytes(), 4);
  PlayerPacket p;
  EXPECT_EQ(q.Get(p, false, quit), 1);
  EXPECT_EQ(p.pts, 10);
  q.Flush();
  EXPECT_EQ(q.Get(p, false, quit), 0);
  EXPECT_EQ(q.bytes(), 0);
  std::thread waiter([&] { EXPECT_EQ(q.Get(p, true, quit), -1); });
  quit = true;
  q.WakeAll();
  waiter.join();
}

}  // namespace
}  // namespace viewer
