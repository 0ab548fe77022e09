#include "viewer/input/pen_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/input/side_channel_counter.h"
#include "viewer/input/xi2_pen_events.h"

namespace viewer {
namespace {

using protocol::PenEventRecord;

struct Sink final : IPenCapure {
  std::vector<PenEventRecord> records;
  std::vector<bool> attached;
  void OnPenEvent(const std::array<uint8_t, kPenEventRecordSize>& r) override {
    records.push_back(*PenEventRecord::Parse(r));
  }
  void OnStylusAttached(bool a) override { attached.push_back(a); }
};

PenEventRecord Rec(float x, float y, uint16_t pressure, uint8_t flags, uint8_t action) {
  PenEventRecord r;
  r.x = x;
  r.y = y;
  r.pressure = pressure;
  r.flags = flags;
  r.action = action;
  return r;
}

// Each case: a sequence of messages and the records they make.
TEST(PenCaptureTest, MessagesBecomeRecords) {
  struct Msg { uint32_t message; uint32_t x, y; PenInfo info; };
  struct Case { const char* what; std::vector<Msg> msgs; std::vector<PenEventRecord> want; };
  const PenInfo touch{300, 0, 0, false, false, false, true};
  const PenInfo hover{};
  const std::vector<Case> cases = {
      {"touch-down without a hover first sends a pressure-0 hover",
       {{WM_POINTERDOWN, 5, 6, touch}},
       {Rec(5, 6, 0, 0, 0), Rec(5, 6, 300, 0, 1)}},
      {"a repeat at the same position is filtered; after an up it is not",
       {{WM_POINTERUPDATE, 1, 1, hover}, {WM_POINTERUPDATE, 1, 1, hover}, {WM_POINTERDOWN, 1, 1, touch},
        {WM_POINTERUPDATE, 2, 1, touch}, {WM_POINTERUP, 2, 1, hover}, {WM_POINTERUPDATE, 2, 1, hover}},
       {Rec(1, 1, 0, 0, 0), Rec(1, 1, 300, 0, 1), Rec(2, 1, 300, 0, 2), Rec(2, 1, 0, 0, 3), Rec(2, 1, 0, 0, 0)}},
      {"an update without contact while in range hovers again",
       {{WM_POINTERUPDATE, 1, 1, hover}, {WM_POINTERUPDATE, 2, 2, touch}, {WM_POINTERUPDATE, 3, 3, hover}},
       {Rec(1, 1, 0, 0, 0), Rec(2, 2, 300, 0, 2), Rec(3, 3, 0, 0, 0)}},
      {"eraser flags 2, eraser and inverted 6, barrel 1",
       {{WM_POINTERUPDATE, 1, 1, {0, 0, 0, false, true, false, false}},
        {WM_POINTERUPDATE, 2, 1, {0, 0, 0, false, true, true, false}},
        {WM_POINTERUPDATE, 3, 1, {0, 0, 0, true, false, false, false}}},
       {Rec(1, 1, 0, 2, 0), Rec(2, 1, 0, 6, 0), Rec(3, 1, 0, 1, 0)}},
  };
  for (const auto& c : cases) {
    Sink sink;
    PenCapture capture(nullptr);
    capture.SetSink(&sink);
    for (const auto& m : c.msgs) EXPECT_TRUE(capture.OnPointerMessage(m.message, m.x, m.y, m.info));
    EXPECT_EQ(sink.records, c.want) << c.what;
  }
}

TEST(PenCaptureTest, OtherMessagesAndAMissingSinkProduceNothing) {
  Sink sink;
  PenCapture capture(nullptr);
  EXPECT_TRUE(capture.OnPointerMessage(WM_POINTERDOWN, 1, 1, {}));  // no sink: dropped
  capture.SetSink(&sink);
  EXPECT_FALSE(capture.OnPointerMessage(0x0200, 1, 1, {}));
  capture.Reset();
  EXPECT_TRUE(capture.OnPointerMessage(WM_POINTERDOWN, 1, 1, {}));
  EXPECT_TRUE(sink.records.empty());  // Reset dropped the sink
}

TEST(PenCaptureTest, AttachIsToldEachTimeAndLoggedOncePerChange) {
  bool present = false;
  Sink sink;
  PenCapture capture([&] { return present; });
  capture.SetSink(&sink);
  capture.UpdateStylusAttached();
  present = true;
  capture.UpdateStylusAttached();
  capture.UpdateStylusAttached();
  EXPECT_EQ(sink.attached, (std::vector<bool>{false, true, true}));
}

TEST(SideChannelCounterTest, EachAttemptTakesTheNextValue) {
  const int32_t a = SideChannelCounter::Next();
  EXPECT_EQ(SideChannelCounter::Next(), a + 1);
  EXPECT_EQ(SideChannelCounter::Current(), a + 1);
}

// Recorded events of a test tablet (pressure 0..2047 on valuator 2, tilt -64..63 on 3 and 4; the
// eraser end is device 12) through the translator and the capture, as records.
TEST(Xi2PenTranslatorTest, RecordedTabletEventsBecomePenRecords) {
  Xi2PenDevice stylus{11, "Test Tablet Pen stylus", {2, 0, 2047}, {3, -64, 63}, {4, -64, 63}, false};
  Xi2PenDevice eraser{12, "Test Tablet Pen eraser", {2, 0, 2047}, {3, -64, 63}, {4, -64, 63}, true};
  Xi2PenTranslator t;
  t.SetDevices({stylus, eraser});
  struct Step { Xi2PenEvent e; uint32_t x, y; };
  const std::vector<Step> steps = {
      {{kXiMotion, 11, 0, 0, {{2, 0}, {3, 10}, {4, -20}}}, 100, 50},
      {{kXiButtonPress, 11, 1, 0, {{2, 1023.5}}}, 100, 50},
      {{kXiMotion, 11, 0, 1u << 1, {{2, 2047}}}, 101, 50},
      {{kXiButtonPress, 11, 2, 1u << 1, {}}, 101, 50},            // barrel pressed while touching: same place
      {{kXiMotion, 11, 0, (1u << 1) | (1u << 2), {}}, 102, 51},
      {{kXiButtonRelease, 11, 1, (1u << 1) | (1u << 2), {}}, 102, 51},
      {{kXiMotion, 12, 0, 0, {{2, 0}}}, 110, 60},                  // eraser end (its own valuators) hovers: inverted
      {{kXiButtonPress, 12, 1, 0, {{2, 512}}}, 110, 60},           // and touches: eraser + inverted
      {{kXiMotion, 11, 0, 1u << 3, {{2, 0}}}, 120, 60},            // second stylus button: eraser
      {{kXiMotion, 99, 0, 0, {}}, 1, 1},                           // a mouse: not a pen
  };
  Sink sink;
  PenCapture capture(nullptr);
  capture.SetSink(&sink);
  for (const auto& s : steps) {
    if (auto m = t.Translate(s.e)) capture.OnPointerMessage(m->first, s.x, s.y, m->second);
  }
  auto R = [](float x, float y, uint16_t p, int8_t tx, int8_t ty, uint8_t flags, uint8_t action) {
    PenEventRecord r;
    r.x = x, r.y = y, r.pressure = p, r.tilt_x = tx, r.tilt_y = ty, r.flags = flags, r.action = action;
    return r;
  };
  const std::vector<PenEventRecord> want = {
      R(100, 50, 0, 10, -20, 0, 0),    R(100, 50, 512, 10, -20, 0, 1), R(101, 50, 1024, 10, -20, 0, 2),
      R(102, 51, 1024, 10, -20, 1, 2), R(102, 51, 0, 10, -20, 1, 3),   R(110, 60, 0, 0, 0, 4, 0),
      R(110, 60, 256, 0, 0, 6, 1),     R(120, 60, 0, 10, -20, 2, 0),
  };
  EXPECT_EQ(sink.records, want);
}

}  // namespace
}  // namespace viewer
