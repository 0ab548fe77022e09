#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "tests/support/held_lock.h"
#include "host/encoding/bitblt_failure_counter.h"
#include "host/encoding/encoded_frame_slot.h"
#include "host/encoding/frame_pacing.h"

namespace {

using namespace host;
using platform::CaptureResult;

TEST(FramePacingTest, AcknowledgementsNeverTakeACounterBelowOne) {
  FramePacing p;
  p.tcp_ack_counter = 2;
  for (int i = 0; i < 5; ++i) p.OnServiceAck(11, false, false);
  EXPECT_EQ(p.tcp_ack_counter.load(), 1);
  p.udp_frame_sent_count = 3;
  p.tcp_pacing = false;
  for (int i = 0; i < 5; ++i) p.OnP2PAck(false);
  EXPECT_EQ(p.udp_frame_sent_count.load(), 1);
}

// An acknowledgement wakes the waiting sender only once the counter it lowered is below the limit of
// its mode; under UDP pacing a service-socket acknowledgement counts for the peer-to-peer channel.
TEST(FramePacingTest, AnAcknowledgementWakesTheSenderOnlyBelowTheLimit) {
  enum class Ack { kService, kP2P };
  struct Case {
    Ack ack;
    bool tcp;
    int counter;  // before the acknowledgement; the limit is 4
    bool wakes;
  } cases[] = {
      {Ack::kService, true, 5, false},  {Ack::kService, true, 4, true},   {Ack::kService, false, 5, false},
      {Ack::kService, false, 4, true},  {Ack::kP2P, false, 5, false},     {Ack::kP2P, false, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.ack) << " tcp " << c.tcp << " counter " << c.counter);
    base::FakeClock clock;
    FramePacing p(&clock);
    p.tcp_pacing = c.tcp;
    p.tcp_frames_in_advance = 4;
    p.udp_frames_in_advance = 4;
    (c.tcp ? p.tcp_ack_counter : p.udp_frame_sent_count) = c.counter;
    p.tcp_ack_event.Reset();
    p.udp_ack_event.Reset();
    if (c.ack == Ack::kService)
      p.OnServiceAck(11, false, false);
    else
      p.OnP2PAck(false);
    EXPECT_EQ((c.tcp ? p.tcp_ack_counter : p.udp_frame_sent_count).load(), c.counter - 1);
    EXPECT_EQ((c.tcp ? p.tcp_ack_event : p.udp_ack_event).Wait(0), c.wakes);
    EXPECT_FALSE((c.tcp ? p.udp_ack_event : p.tcp_ack_event).Wait(0));
  }
}

// A service-socket acknowledgement puts the other mode's counter back to 1. The web viewer (type 15)
// without frames in advance is let on at once and its counter is left alone; with frames in advance,
// or any other viewer, it goes the counting way.
TEST(FramePacingTest, AServiceAcknowledgementFollowsTheModeAndTheWebViewerRule) {
  struct Case {
    bool tcp;
    int viewer_type;
    bool web_frame_cnt_adv;
    int counter;       // the paced mode's counter before; the limit is 3
    int counter_after;
    bool wakes;
  } cases[] = {
      {true, 15, false, 7, 7, true},   {true, 15, true, 7, 6, false},  {true, 16, false, 7, 6, false},
      {true, 14, false, 3, 2, true},   {false, 15, false, 7, 6, false}, {false, 11, false, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "tcp " << c.tcp << " viewer " << c.viewer_type << " adv "
                                      << c.web_frame_cnt_adv << " counter " << c.counter);
    base::FakeClock clock;
    FramePacing p(&clock);
    p.tcp_pacing = c.tcp;
    p.tcp_frames_in_advance = 3;
    p.udp_frames_in_advance = 3;
    p.tcp_ack_counter = c.tcp ? c.counter : 5;
    p.udp_frame_sent_count = c.tcp ? 5 : c.counter;
    p.tcp_ack_event.Reset();
    p.udp_ack_event.Reset();
    p.OnServiceAck(c.viewer_type, c.web_frame_cnt_adv, false);
    EXPECT_EQ((c.tcp ? p.tcp_ack_counter : p.udp_frame_sent_count).load(), c.counter_after);
    EXPECT_EQ((c.tcp ? p.udp_frame_sent_count : p.tcp_ack_counter).load(), 1);
    EXPECT_EQ((c.tcp ? p.tcp_ack_event : p.udp_ack_event).Wait(0), c.wakes);
    EXPECT_FALSE((c.tcp ? p.udp_ack_event : p.tcp_ack_event).Wait(0));
  }
}

TEST(FramePacingTest, ConcurrentDecrementsAreIndivisible) {
  // Eight threads give back 2,000 credits each on a counter of 10,001: a lost update would leave it
  // above 1, a double one could not be seen, but a decrement below 1 would be.
  std::atomic<int> counter{10'001};
  std::vector<std::thread> threads;
  std::atomic<int> lowered{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i)
        if (FramePacing::DecrementIfAboveOne(counter)) ++lowered;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.load(), 1);
  EXPECT_EQ(lowered.load(), 10'000);
}

TEST(FramePacingTest, ModeChangeWakesAWaitingSender) {
  base::FakeClock clock;
  FramePacing p(&clock);
  p.tcp_frames_in_advance = 1;
  p.tcp_ack_counter = 5;
  p.tcp_ack_event.Reset();
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    bool skip = false;
    p.Pace(skip, 11, false, 100, false, stop);
    done = true;
  });
  zvtest::WaitForClockWaiter(clock);
  EXPECT_FALSE(done.load());
  p.SetResetFrameAckRequired(false, 14);  // to UDP pacing, with room for frames
  sender.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(p.tcp_ack_counter.load(), 5);  // the TCP counter was not raised for this frame
}

TEST(BitBltFailureCounterTest, EighthQualifyingFailureInARowIsFatal) {
  struct Case {
    std::vector<CaptureResult> results;
    bool fatal_at_end;
    int count_at_end;
  };
  const auto denied = CaptureResult::kAccessDenied;
  const Case cases[] = {
      {std::vector<CaptureResult>(7, denied), false, 7},
      {std::vector<CaptureResult>(8, CaptureResult::kInvalidHandle), true, 8},
      {{denied, denied, denied, denied, CaptureResult::kOk, denied, denied, denied, denied, denied, denied, denied}, false, 7},
      {{denied, denied, denied, CaptureResult::kOther, CaptureResult::kOutOfMemory, denied, denied, denied}, false, 7},
  };
  for (const auto& c : cases) {
    BitBltFailureCounter counter;
    CaptureFailureDecision last;
    for (auto r : c.results) last = counter.OnResult(r);
    EXPECT_EQ(last.fatal, c.fatal_at_end);
    EXPECT_EQ(last.count, c.count_at_end);
  }
  BitBltFailureCounter counter;
  EXPECT_EQ(counter.OnResult(denied).sleep_ms, 500);
  EXPECT_EQ(counter.OnResult(CaptureResult::kOther).sleep_ms, 0);
}

TEST(EncodedFrameSlotTest, OversizeFramesAreDroppedWholeNotOverrun) {
  EncodedFrameSlot slot(1000);
  std::vector<uint8_t> packet(600, 0xAB);
  std::vector<uint8_t> out(slot.capacity());
  EncodedFrameSlot::Taken taken;

  EXPECT_EQ(slot.Append(packet.data(), 600, 7), EncodedFrameSlot::AppendResult::kOk);
  EXPECT_EQ(slot.Append(packet.data(), 600, 8), EncodedFrameSlot::AppendResult::kOverflow);
  EXPECT_EQ(slot.packet_count(), 0);  // no cut frame stays behind
  EXPECT_FALSE(slot.Take(out.data(), taken));

  EXPECT_EQ(slot.Append(packet.data(), 400, 9), EncodedFrameSlot::AppendResult::kOk);
  EXPECT_EQ(slot.Append(packet.data(), 600, 9), EncodedFrameSlot::AppendResult::kOk);
  ASSERT_TRUE(slot.Take(out.data(), taken));
  EXPECT_EQ(taken.length, 1000);
  EXPECT_EQ(taken.packet_count, 2);
  EXPECT_EQ(taken.packet_sizes[0], 400);
  EXPECT_EQ(taken.packet_sizes[1], 600);
  EXPECT_EQ(taken.pts, 9);
}

TEST(EncodedFrameSlotTest, AFrameIsKeyWhenAnyOfItsPacketsIs) {
  using Key = EncodedFrameSlot::KeyFlag;
  struct Case {
    std::vector<Key> packets;
    Key frame;
  };
  const Case cases[] = {{{Key::kNo}, Key::kNo},
                        {{Key::kYes}, Key::kYes},
                        {{Key::kNo, Key::kYes}, Key::kYes},
                        {{Key::kYes, Key::kNo}, Key::kYes},
                        {{Key::kUnknown, Key::kUnknown}, Key::kUnknown}};
  EncodedFrameSlot slot(1000);
  std::vector<uint8_t> out(slot.capacity());
  const uint8_t byte = 0;
  for (const Case& c : cases) {
    for (Key k : c.packets) ASSERT_EQ(slot.Append(&byte, 1, 0, k), EncodedFrameSlot::AppendResult::kOk);
    EncodedFrameSlot::Taken taken;
    ASSERT_TRUE(slot.Take(out.data(), taken));
    EXPECT_EQ(taken.key, c.frame) << c.packets.size();
  }
}

TEST(EncodedFrameSlotTest, EachFrameComesOutAsItsOwnBytes) {
  // The slot's buffer is reused without clearing: a full frame, then shorter ones, each read back whole.
  EncodedFrameSlot slot(1000);
  std::vector<uint8_t> out(slot.capacity(), 0);
  struct Case {
    std::vector<size_t> packets;
    uint8_t first;
  };
  for (const Case& c : {Case{{1000}, 1}, Case{{10, 20}, 101}, Case{{300, 300, 400}, 17}, Case{{1}, 250}}) {
    std::vector<uint8_t> expected;
    for (size_t size : c.packets) {
      std::vector<uint8_t> packet(size);
      for (size_t i = 0; i < size; ++i) packet[i] = static_cast<uint8_t>(c.first + expected.size() + i);
      ASSERT_EQ(slot.Append(packet.data(), size, 3), EncodedFrameSlot::AppendResult::kOk);
      expected.insert(expected.end(), packet.begin(), packet.end());
    }
    EncodedFrameSlot::Taken taken;
    ASSERT_TRUE(slot.Take(out.data(), taken));
    ASSERT_EQ(taken.length, static_cast<int32_t>(expected.size()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << expected.size();
  }
}

TEST(EncodedFrameSlotTest, PacketTableLimit) {
  EncodedFrameSlot slot;
  uint8_t byte = 1;
  for (int i = 0; i < EncodedFrameSlot::kMaxPackets; ++i)
    ASSERT_EQ(slot.Append(&byte, 1, 0), EncodedFrameSlot::AppendResult::kOk);
  EXPECT_EQ(slot.Append(&byte, 1, 0), EncodedFrameSlot::AppendResult::kOverflow);
  EXPECT_EQ(slot.packet_count(), 0);
}

}  // namespace
