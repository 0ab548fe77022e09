#include "viewer/connection/version_negotiation.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/held_lock.h"
#include "base/clock.h"
#include "common/protocol/fake_channels.h"
#include "tests/unit/viewer/connection/socket_pair.h"

namespace {

using protocol::HostIdentity;
using protocol::HostOs;
using protocol::ProtocolVersion;
using viewer::VersionRoute;

TEST(VersionAnswer, PlatformAndMinorByPeerAndHost) {
  struct Case {
    VersionRoute route;
    ProtocolVersion peer;
    HostIdentity host;
    int32_t platform;  // 0: unchanged
    bool warning, disable;
    int32_t answer;
  } cases[] = {
      // The product host: a Windows 10 host of build 7800.
      {VersionRoute::kLan, {7, 38}, {HostOs::kWindows, 7800, 10, 0, 0}, 1, false, false, 38},
      {VersionRoute::kLan, {7, 9}, {HostOs::kWindows, 7800, 10, 0, 0}, 1, true, true, 38},
      {VersionRoute::kRelay, {7, 9}, {HostOs::kWindows, 7800, 10, 0, 0}, 1, true, false, 38},
      // Major 3 with minor 10: a Mac on the LAN route (minor 10 first), iOS on the relay.
      {VersionRoute::kLan, {3, 10}, {HostOs::kMac, 700, 0, 0, 0}, 2, true, true, 10},
      {VersionRoute::kRelay, {3, 10}, {HostOs::kIos, 700, 0, 0, 0}, 3, false, false, 37},
      {VersionRoute::kLan, {6, 20}, {HostOs::kLinux, 4200, 0, 0, 0}, 6, false, false, 37},
      // Version 727: a Mac gets 35; Windows keeps its minor on the LAN, 38 on the relay.
      {VersionRoute::kLan, {8, 30}, {HostOs::kMac, 727, 0, 0, 0}, 2, false, false, 35},
      {VersionRoute::kLan, {7, 30}, {HostOs::kWindows, 727, 6, 1, 0}, 1, false, false, 30},
      {VersionRoute::kRelay, {7, 30}, {HostOs::kWindows, 727, 6, 1, 0}, 1, false, false, 38},
      // Android below 728 gets its own minor back on both routes.
      {VersionRoute::kLan, {4, 21}, {HostOs::kAndroid, 120, 0, 0, 0}, 4, false, false, 21},
      {VersionRoute::kRelay, {4, 21}, {HostOs::kAndroid, 120, 0, 0, 0}, 4, false, false, 21},
      {VersionRoute::kLan, {7, 30}, {HostOs::kWindows, 745, 6, 1, 0}, 1, false, false, 36},
      {VersionRoute::kLan, {9, 30}, {HostOs::kWindows, 745, 6, 1, 0}, 0, false, false, 36},
      // The edges of the answer rules: 35 from 728, 36 from 740, 38 above 754 (Windows 6.1 on) or 757 (Mac).
      {VersionRoute::kLan, {7, 30}, {HostOs::kWindows, 728, 6, 1, 0}, 1, false, false, 35},
      {VersionRoute::kLan, {7, 30}, {HostOs::kWindows, 739, 6, 1, 0}, 1, false, false, 35},
      {VersionRoute::kLan, {7, 30}, {HostOs::kWindows, 740, 6, 1, 0}, 1, false, false, 36},
      {VersionRoute::kLan, {7, 30}, {HostOs::kWindows, 754, 6, 1, 0}, 1, false, false, 36},
      {VersionRoute::kLan, {7, 30}, {HostOs::kWindows, 755, 6, 1, 0}, 1, false, false, 38},
      {VersionRoute::kRelay, {7, 30}, {HostOs::kWindows, 755, 6, 0, 0}, 1, false, false, 36},
      {VersionRoute::kLan, {8, 30}, {HostOs::kMac, 757, 0, 0, 0}, 2, false, false, 36},
      {VersionRoute::kRelay, {8, 30}, {HostOs::kMac, 758, 0, 0, 0}, 2, false, false, 38},
      {VersionRoute::kLan, {8, 30}, {HostOs::kMac, 726, 0, 0, 0}, 2, false, false, 30},
  };
  for (const Case& c : cases) {
    const auto step = viewer::ApplyPlatformStep(c.route, c.peer, static_cast<int32_t>(c.host.os));
    EXPECT_EQ(step.host_platform.value_or(0), c.platform) << c.peer.major << "." << c.peer.minor;
    EXPECT_EQ(step.outdated_warning, c.warning) << c.peer.major << "." << c.peer.minor;
    EXPECT_EQ(step.disable_sticky_command, c.disable) << c.peer.major << "." << c.peer.minor;
    EXPECT_EQ(viewer::ChooseAnswerMinor(c.route, c.host, step.minor).minor, c.answer)
        << c.peer.major << "." << c.peer.minor << " build " << c.host.build;
  }
}

TEST(VersionExchange, LanAnswersWithTheSameMajorAndClearsLevelFlags) {
  zvtest::SocketPair pair;
  pair.Write("RFB 007.022\n");
  viewer::VersionState state;
  int warnings = 0;
  viewer::VersionHooks hooks{[&] { ++warnings; }, nullptr};
  ASSERT_TRUE(viewer::NegotiateProtocolVersion(*pair.ours, nullptr, {HostOs::kWindows, 7800, 10, 0, 0}, 1, state, hooks));
  EXPECT_EQ(pair.Read(12), "RFB 007.038\n");
  EXPECT_FALSE(state.level23);
  EXPECT_FALSE(state.level24);
  EXPECT_EQ(state.host_platform, 1);
  EXPECT_EQ(state.minor, 38);
  EXPECT_TRUE(state.arrived_in_time);
  EXPECT_EQ(warnings, 0);
}

TEST(VersionExchange, LanTextThatComesTooLateFailsAndReleasesTheRead) {
  base::FakeClock clock;
  base::ScopedClockOverride over(clock);
  zvtest::SocketPair pair;
  viewer::VersionState state;
  bool ok = true;
  std::thread t([&] {
    ok = viewer::NegotiateProtocolVersion(*pair.ours, [&] { pair.ours->Shutdown(); }, {HostOs::kWindows, 7800, 10, 0, 0},
                                          1, state, {});
  });
  zvtest::WaitForClockWaiter(clock);
  clock.Advance(2000);
  t.join();
  EXPECT_FALSE(ok);
  EXPECT_FALSE(state.arrived_in_time);
  pair.Write("RFB 007.038\n");  // arrives after the limit: nothing is answered
  EXPECT_EQ(pair.Read(1), "");
}

// Each read answered from the queue, with how it was asked; sends succeed until told otherwise.
struct RelayReads final : viewer::IRelayMessages {
  std::vector<std::string> replies;
  std::vector<std::pair<bool, int32_t>> asked;  // drop text, limit
  std::vector<std::string> sent;
  int send_result = 1;
  std::optional<protocol::Bytes> ReceiveBinary(int32_t) override { return std::nullopt; }
  std::optional<std::string> ReceiveString(int32_t limit_s) override { return ReceiveText(true, limit_s); }
  std::optional<std::string> ReceiveText(bool drop_text, int32_t limit_s) override {
    asked.emplace_back(drop_text, limit_s);
    if (replies.empty()) return std::nullopt;
    std::string r = replies.front();
    replies.erase(replies.begin());
    return r;
  }
  int SendString(const std::string& bytes) override {
    sent.push_back(bytes);
    return send_result;
  }
};

// A host of level 24 is read with the relay's notices kept and 20 s; an older one with them skipped and
// the default wait; a text that does not parse is read once more, notices kept, 20 s.
TEST(VersionExchange, RelayReadsByLevelAndRetriesOnce) {
  struct Case {
    const char* name;
    bool level24;
    std::vector<std::string> replies;
    bool ok;
    std::vector<std::pair<bool, int32_t>> asked;
  } cases[] = {
      {"level 24", true, {"RFB 007.038\n"}, true, {{false, 20}}},
      {"older", false, {"RFB 007.038\n"}, true, {{true, 0}}},
      {"retry", true, {"relay notice", "RFB 007.038\n"}, true, {{false, 20}, {false, 20}}},
      {"twice wrong", false, {"x", "y"}, false, {{true, 0}, {false, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelayReads relay;
    relay.replies = c.replies;
    viewer::VersionState state;
    state.level24 = c.level24;
    EXPECT_EQ(viewer::NegotiateProtocolVersionWebSocket(relay, {HostOs::kWindows, 7800, 10, 0, 0}, 1, state, {}), c.ok);
    EXPECT_EQ(relay.asked, c.asked);
    EXPECT_EQ(relay.sent, c.ok ? std::vector<std::string>{"RFB 007.038\n"} : std::vector<std::string>{});
  }
}

TEST(VersionExchange, RelayAnswerThatCannotBeSentIsAFailure) {
  RelayReads relay;
  relay.replies = {"RFB 007.038\n"};
  relay.send_result = -1;
  viewer::VersionState state;
  EXPECT_FALSE(viewer::NegotiateProtocolVersionWebSocket(relay, {HostOs::kWindows, 7800, 10, 0, 0}, 1, state, {}));
}

}  // namespace
