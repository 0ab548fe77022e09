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

TEST(VersionExchange, RelayAnswerThatCannotBeSentIsAFailure) {
  protocol::FakeWebSocket ws;
  const std::string text = "RFB 007.038\n";
  ws.AddText(protocol::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  ws.FailAfterSends(0);
  viewer::VersionState state;
  EXPECT_FALSE(viewer::NegotiateProtocolVersionWebSocket(ws, {HostOs::kWindows, 7800, 10, 0, 0}, 1, state, {}));
}

}  // namespace
