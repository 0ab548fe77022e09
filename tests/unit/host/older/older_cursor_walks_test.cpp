// The older release's cursor walks on their own threads: where the cursor goes, which key frames are
// asked, and that Stop() ends and joins them.
#include "host/older/older_cursor_walks.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/unit/host/input/log_capture.h"

namespace host::older {
namespace {

class LockedCursor final : public ICursorAccess {
 public:
  explicit LockedCursor(Point start) : at_(start) {}
  bool GetCursorPos(Point& p) override {
    std::lock_guard<std::mutex> g(mu_);
    p = at_;
    return true;
  }
  void SetCursorPos(Point p) override {
    std::lock_guard<std::mutex> g(mu_);
    at_ = p;
    moves_.push_back(p);
  }
  std::vector<Point> moves() {
    std::lock_guard<std::mutex> g(mu_);
    return moves_;
  }

 private:
  std::mutex mu_;
  Point at_;
  std::vector<Point> moves_;
};

struct Rig {
  explicit Rig(int encode_type, Point start = {10, 10}) : clock(0, true), cursor(start) {
    OlderCursorWalksDeps d;
    d.cursor = &cursor;
    d.clock = &clock;
    d.request_key_frame = [this] { ++key_frames; };
    d.encode_type = [encode_type] { return encode_type; };
    d.monitor = [] { return MonitorRect{1000, 0, 300, 200}; };
    walks = std::make_unique<OlderCursorWalks>(std::move(d));
  }
  // Twenty moves per walk: the step and the step back.
  bool WaitForMoves(size_t n) { return zvtest::WaitUntil([&] { return cursor.moves().size() >= n; }); }

  base::FakeClock clock;
  LockedCursor cursor;
  std::atomic<int> key_frames{0};
  std::unique_ptr<OlderCursorWalks> walks;
};

// The receiver's walk takes a cursor outside the monitor to its bottom-right corner at every step
// (the sender's goes one pixel lower each step), and asks a key frame first unless the type is 3.
TEST(OlderCursorWalks, ReceiverWalkGoesToTheCornerAndAsksAKeyFrameUnlessTypeThree) {
  struct Case {
    int encode_type;
    int key_frames;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{3, 0}}) {
    SCOPED_TRACE(c.encode_type);
    zvtest::LogCapture log;
    Rig r(c.encode_type);
    r.walks->StartMoseMove();
    ASSERT_TRUE(r.WaitForMoves(20));
    r.walks->Stop();
    const auto moves = r.cursor.moves();
    ASSERT_EQ(moves.size(), 20u);
    for (int k = 0; k < 10; ++k) {
      EXPECT_EQ(moves[2 * k], (Point{1300, 200})) << k;
      EXPECT_EQ(moves[2 * k + 1], (Point{900, -200})) << k;
    }
    EXPECT_EQ(r.key_frames.load(), c.key_frames);
    EXPECT_TRUE(log.Contains("MOSEMOVE_THREAD : x 1300 y 200 width 300 height 200, -i: -9"));
    EXPECT_FALSE(log.Contains("SendKeyFrameDuringP2PSwitch"));
  }
}

// A key-frame request asks one at once, one as its walk starts and one after it; the walk is the
// sender's form.
TEST(OlderCursorWalks, KeyFrameDuringSwitchAsksKeyFramesAroundTheSendersWalk) {
  zvtest::LogCapture log;
  Rig r(0);
  r.walks->SendKeyFrameDuringP2PSwitch();
  EXPECT_GE(r.key_frames.load(), 1);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return r.key_frames.load() == 3; }));
  r.walks->Stop();
  const auto moves = r.cursor.moves();
  ASSERT_EQ(moves.size(), 20u);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(moves[2 * k], (Point{1300, 100 + k})) << k;
  EXPECT_TRUE(log.Contains("SendKeyFrameDuringP2PSwitch :: MOUSEMOVE_THREAD :  x 1300 y 109 width 300 height 200, -i: -9"));
}

// The sender's walk holds the switch-in-progress flag and the continuous-frame flag for its length,
// asks the capture for a repeated picture before each key frame, and clears both flags at its end.
TEST(OlderCursorWalks, SendersWalkHoldsTheSwitchAndContinuousFlagsAndRepeatsFrames) {
  base::FakeClock clock(0, true);
  LockedCursor cursor({10, 10});
  std::mutex mu;
  std::vector<std::string> events;
  auto note = [&](std::string e) {
    std::lock_guard<std::mutex> g(mu);
    events.push_back(std::move(e));
  };
  OlderCursorWalksDeps d;
  d.cursor = &cursor;
  d.clock = &clock;
  d.request_key_frame = [&] { note("key"); };
  d.request_repeat_frame = [&] { note("repeat"); };
  d.switch_in_progress = [&](bool on) { note(on ? "switch on" : "switch off"); };
  d.continuous_frames = [&](bool on) { note(on ? "continuous on" : "continuous off"); };
  d.encode_type = [] { return 0; };
  d.monitor = [] { return MonitorRect{1000, 0, 300, 200}; };
  OlderCursorWalks walks(std::move(d));
  walks.SendKeyFrameDuringP2PSwitch();
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    std::lock_guard<std::mutex> g(mu);
    return !events.empty() && events.back() == "switch off";
  }));
  walks.Stop();
  const std::vector<std::string> want = {"repeat", "key", "switch on", "repeat", "key", "continuous on",
                                         "repeat", "key", "continuous off", "switch off"};
  EXPECT_EQ(events, want);
  EXPECT_EQ(cursor.moves().size(), 20u);
}

// The receiver's walk holds the switch-in-progress flag for its length and leaves the continuous-frame
// flag it raised set; for type 3 it only holds the switch flag.
TEST(OlderCursorWalks, ReceiversWalkHoldsTheSwitchFlagAndLeavesTheContinuousFlagSet) {
  struct Case {
    int encode_type;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {0, {"switch on", "repeat", "key", "continuous on", "switch off"}},
      {3, {"switch on", "switch off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encode_type);
    base::FakeClock clock(0, true);
    LockedCursor cursor({10, 10});
    std::mutex mu;
    std::vector<std::string> events;
    auto note = [&](std::string e) {
      std::lock_guard<std::mutex> g(mu);
      events.push_back(std::move(e));
    };
    OlderCursorWalksDeps d;
    d.cursor = &cursor;
    d.clock = &clock;
    d.request_key_frame = [&] { note("key"); };
    d.request_repeat_frame = [&] { note("repeat"); };
    d.switch_in_progress = [&](bool on) { note(on ? "switch on" : "switch off"); };
    d.continuous_frames = [&](bool on) { note(on ? "continuous on" : "continuous off"); };
    d.encode_type = [&c] { return c.encode_type; };
    d.monitor = [] { return MonitorRect{1000, 0, 300, 200}; };
    OlderCursorWalks walks(std::move(d));
    walks.StartMoseMove();
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      std::lock_guard<std::mutex> g(mu);
      return !events.empty() && events.back() == "switch off";
    }));
    walks.Stop();
    EXPECT_EQ(events, c.want);
    EXPECT_EQ(cursor.moves().size(), 20u);
  }
}

// Two requests close together run two walks side by side; Stop() joins both, and nothing starts after.
TEST(OlderCursorWalks, TwoWalksRunSideBySideAndStopEndsThem) {
  Rig r(0);
  r.walks->StartMoseMove();
  r.walks->StartMoseMove();
  EXPECT_EQ(r.walks->started(), 2);
  ASSERT_TRUE(r.WaitForMoves(40));
  r.walks->Stop();
  EXPECT_EQ(r.cursor.moves().size(), 40u);
  EXPECT_EQ(r.key_frames.load(), 2);
  r.walks->StartMoseMove();
  r.walks->SendKeyFrameDuringP2PSwitch();
  EXPECT_EQ(r.walks->started(), 2);
  EXPECT_EQ(r.cursor.moves().size(), 40u);
}

}  // namespace
}  // namespace host::older
