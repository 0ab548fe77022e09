#include <gtest/gtest.h>

#include <cmath>

#include "viewer/session/frame_ack_policy.h"
#include "viewer/session/quality_estimator.h"

namespace viewer {
namespace {

using protocol::HostIdentity;
using protocol::HostOs;

TEST(FrameAckPolicyTest, EarlyThenLate) {
  struct Step { char quality; bool p2p; bool at_type_byte; bool after_payload; };
  struct Case { const char* name; bool slow; std::vector<Step> steps; } cases[] = {
      {"good quality", false, {{'6', false, true, false}, {'6', false, false, true}, {'6', false, false, true}}},
      {"low quality from the start", false, {{'2', false, false, true}, {'6', false, false, true}}},
      {"slow from the settings", true, {{'6', false, false, true}}},
      {"peer-to-peer carries the frames", false, {{'6', true, true, false}, {'6', true, false, false}}},
  };
  for (const auto& c : cases) {
    FrameAckPolicy p(c.slow);
    int i = 0;
    for (const auto& s : c.steps) {
      EXPECT_EQ(p.OnTypeByte(s.quality), s.at_type_byte) << c.name << " frame " << i;
      EXPECT_EQ(p.AfterPayload(s.quality, s.p2p), s.after_payload) << c.name << " frame " << i;
      ++i;
    }
  }
}

TEST(QualityForRateTest, Bands) {
  struct Case { double rate; char q; } cases[] = {{0, '0'},      {8999, '0'},   {9000, '1'},   {14999, '1'},
                                                  {15000, '2'},  {29999, '2'},  {30000, '3'},  {59999, '3'},
                                                  {60000, '4'},  {79999, '4'},  {80000, '5'},  {119999, '5'},
                                                  {120000, '6'}, {NAN, '6'},    {INFINITY, '6'}};
  for (const auto& c : cases) EXPECT_EQ(QualityForRate(c.rate), c.q) << c.rate;
}

TEST(QualityEstimatorTest, FirstEstimatePerRow) {
  const HostIdentity win7683{HostOs::kWindows, 7683, 10, 0, 0};
  const HostIdentity win7600{HostOs::kWindows, 7600, 10, 0, 0};
  struct Case { const char* name; QualityRow row; HostIdentity host; double size, read_ms, rtt; char q; QualityChange::Via via; } cases[] = {
      {"websocket, new Windows host", QualityRow::kWebSocketVideo, win7683, 100000, 100, 0.1, '4', QualityChange::Via::kQualityMessage},
      {"websocket, slow link", QualityRow::kWebSocketVideo, win7600, 100000, 1000, 1.0, '3', QualityChange::Via::kQualityMessage},
      {"websocket, fast link", QualityRow::kWebSocketVideo, win7600, 1000000, 100, 0.1, '6', QualityChange::Via::kQualityMessage},
      {"websocket, 4 Mbit/s", QualityRow::kWebSocketVideo, win7600, 500000, 1000, 1.0, '4', QualityChange::Via::kQualityMessage},
      {"websocket, same millisecond", QualityRow::kWebSocketVideo, win7600, 1000, 0, 0, '6', QualityChange::Via::kQualityMessage},
      {"LAN is always 6", QualityRow::kLanVideo, win7600, 10, 1000, 1, '6', QualityChange::Via::kQualityMessage},
      {"peer-to-peer by rate", QualityRow::kP2PVideo, win7683, 20000, 1000, 0, '2', QualityChange::Via::kP2P},
      {"player packet by rate", QualityRow::kPlayerPacket, win7683, 70000, 1000, 0, '4', QualityChange::Via::kQualityMessage},
  };
  for (const auto& c : cases) {
    QualityEstimator e;
    const auto change = e.OnFrame(c.row, c.size, c.read_ms, c.rtt, c.host);
    ASSERT_TRUE(change) << c.name;
    EXPECT_EQ(change->quality, c.q) << c.name;
    EXPECT_EQ(change->via, c.via) << c.name;
    EXPECT_TRUE(e.estimated()) << c.name;
  }
}

TEST(QualityEstimatorTest, NewWindowsHostsGetNoLaterChangeOnTheWebSocket) {
  QualityEstimator e;
  const HostIdentity win7683{HostOs::kWindows, 7683, 10, 0, 0};
  ASSERT_TRUE(e.OnFrame(QualityRow::kWebSocketVideo, 100000, 100, 0.1, win7683));
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(e.OnFrame(QualityRow::kWebSocketVideo, 1000, 5000, 5, win7683));
  EXPECT_EQ(e.quality(), '4');
}

TEST(QualityEstimatorTest, SlowFramesLowerTheQualityAfterAStreak) {
  QualityEstimator e;
  const HostIdentity win7600{HostOs::kWindows, 7600, 10, 0, 0};
  ASSERT_EQ(e.OnFrame(QualityRow::kWebSocketVideo, 1000000, 100, 0.1, win7600)->quality, '6');
  // Frames that take 2 s: the trend goes 0 -> -1 -> -2, then the third slow frame decides.
  EXPECT_FALSE(e.OnFrame(QualityRow::kWebSocketVideo, 20000, 2000, 2, win7600));
  EXPECT_FALSE(e.OnFrame(QualityRow::kWebSocketVideo, 20000, 2000, 2, win7600));
  const auto change = e.OnFrame(QualityRow::kWebSocketVideo, 20000, 2000, 2, win7600);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->quality, '3');
  EXPECT_EQ(e.adjustments(), 1);
  EXPECT_EQ(e.trend(), 0);
}

TEST(QualityEstimatorTest, AtMostTwentyAdjustments) {
  QualityEstimator e;
  const HostIdentity win7600{HostOs::kWindows, 7600, 10, 0, 0};
  e.OnFrame(QualityRow::kLanVideo, 1, 1, 0, win7600);
  int changes = 0;
  // LAN: every later change can only restore '6'; force it by alternating with a player-row estimate.
  for (int i = 0; i < 200; ++i) {
    if (e.OnFrame(QualityRow::kWebSocketVideo, 20000, 2000, 2, win7600)) ++changes;
    if (e.OnFrame(QualityRow::kLanVideo, 20000, 2000, 2, win7600)) ++changes;
  }
  EXPECT_EQ(e.adjustments(), QualityEstimator::kMaxAdjustments);
  EXPECT_EQ(changes, QualityEstimator::kMaxAdjustments);
}

}  // namespace
}  // namespace viewer

namespace viewer {
namespace {

// Message 63 on the LAN socket and the peer-to-peer channel: the first packet sets the quality from
// its rate; three slow packets in a row may lower it, seven fast ones may raise it; at most 20 changes.
TEST(QualityEstimatorPlayerPacket, LanAndPeerToPeerTable) {
  struct Packet {
    double total, read_ms;
    std::optional<char> change;
  };
  struct Case {
    const char* name;
    QualityRow row;
    std::vector<Packet> packets;
  };
  const Case cases[] = {
      {"first packet read in 0 ms", QualityRow::kLanPlayerPacket, {{1000, 0, '6'}}},
      {"first packet sets the rate's level", QualityRow::kLanPlayerPacket, {{1000, 100, '1'}}},
      {"third slow packet lowers", QualityRow::kLanPlayerPacket,
       {{100000, 100, '6'}, {15000, 1500, {}}, {15000, 1500, {}}, {15000, 1500, '1'}, {15000, 1500, {}}}},
      {"a slow run never raises", QualityRow::kLanPlayerPacket,
       {{1000, 100, '1'}, {1000000, 1500, {}}, {1000000, 1500, {}}, {1000000, 1500, {}}}},
      {"5000 bytes fast leave the trend, 5001 count", QualityRow::kP2PPlayerPacket,
       {{1000, 100, '1'}, {5000, 100, {}}, {5000, 100, {}}, {5000, 100, {}}, {5000, 100, {}}, {5000, 100, {}},
        {5000, 100, {}}, {5000, 100, {}}, {5001, 100, {}}, {5001, 100, {}}, {5001, 100, {}}, {5001, 100, {}},
        {5001, 100, {}}, {5001, 100, {}}, {5001, 100, '3'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QualityEstimator q('4');
    int n = 0;
    for (const auto& p : c.packets) {
      const auto change = q.OnFrame(c.row, p.total, p.read_ms, 0, protocol::kProductHost);
      ASSERT_EQ(change.has_value(), p.change.has_value()) << "packet " << n;
      if (change) {
        EXPECT_EQ(change->quality, *p.change) << "packet " << n;
        EXPECT_EQ(change->via, c.row == QualityRow::kP2PPlayerPacket ? QualityChange::Via::kP2P
                                                                     : QualityChange::Via::kQualityMessage);
      }
      ++n;
    }
  }
}

TEST(QualityEstimatorPlayerPacket, AtMostTwentyChanges) {
  QualityEstimator q('4');
  ASSERT_TRUE(q.OnFrame(QualityRow::kLanPlayerPacket, 1000, 100, 0, protocol::kProductHost));  // '1'
  int changes = 0;
  for (int round = 0; round < 30; ++round) {
    // Seven fast packets at '6' rate, then three slow ones at '0' rate.
    for (int i = 0; i < 7; ++i)
      if (q.OnFrame(QualityRow::kLanPlayerPacket, 100000, 100, 0, protocol::kProductHost)) ++changes;
    for (int i = 0; i < 3; ++i)
      if (q.OnFrame(QualityRow::kLanPlayerPacket, 6000, 1500, 0, protocol::kProductHost)) ++changes;
  }
  EXPECT_EQ(changes, 20);
  EXPECT_EQ(q.adjustments(), 20);
}

}  // namespace
}  // namespace viewer
