// The session's side of peer-to-peer pairing: which hosts pair, the pairing messages it writes, and the
// two settings that allow pairing and the restart timer.
#include <gtest/gtest.h>

#include "common/protocol/fake_channels.h"
#include "tests/support/child_process.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/session/p2p_pairing_rules.h"
#include "viewer/session/zav_msg_handler.h"

namespace {

using viewer::ZAVClientConnection;

TEST(P2PPairingRules, MinimumHostBuilds) {
  struct Case {
    int32_t os, build;
    bool pairs;
  };
  const Case cases[] = {{1, 7671, false}, {1, 7672, true}, {2, 7722, false}, {2, 7723, true}, {6, 4159, false},
                        {6, 4160, true},  {4, 109, false},  {4, 110, true},   {3, 1, true},     {1, 7800, true}};
  for (const Case& c : cases) EXPECT_EQ(viewer::HostSupportsPairing(c.os, c.build), c.pairs) << c.os << " " << c.build;
}

TEST(P2PPairingRules, MessageNumbersPerChannel) {
  struct Case {
    int32_t channel;
    uint8_t pair_info, connect;
  };
  for (const Case& c : {Case{0, 137, 139}, Case{1, 143, 144}, Case{2, 148, 150}}) {
    EXPECT_EQ(viewer::PairInfoMessageType(c.channel), c.pair_info);
    EXPECT_EQ(viewer::ConnectMessageType(c.channel), c.connect);
  }
}

TEST(P2PPairingRules, TheUsbChannelFollowsTheMainOneOnlyWhenEveryConditionHolds) {
  viewer::UsbChannelFacts base{true, 1, 7686, false, 10.0, true};
  EXPECT_TRUE(viewer::UsbChannelWanted(base));
  struct Case {
    const char* what;
    void (*change)(viewer::UsbChannelFacts&);
  };
  const Case cases[] = {
      {"build 7685", [](viewer::UsbChannelFacts& f) { f.host_build = 7685; }},
      {"Mac host", [](viewer::UsbChannelFacts& f) { f.host_os = 2; }},
      {"instant session", [](viewer::UsbChannelFacts& f) { f.instant = true; }},
      {"Windows 8.1", [](viewer::UsbChannelFacts& f) { f.local_windows_version = 8.1; }},
      {"zip download launch", [](viewer::UsbChannelFacts& f) { f.usb_redirection_supported = false; }},
      {"main not connected", [](viewer::UsbChannelFacts& f) { f.main_connected = false; }},
  };
  for (const Case& c : cases) {
    viewer::UsbChannelFacts f = base;
    c.change(f);
    EXPECT_FALSE(viewer::UsbChannelWanted(f)) << c.what;
  }
}

// A session whose handler writes to a recorded LAN socket (the route is not the direct LAN route).
struct PairingSession {
  explicit PairingSession(base::Clock* clock = nullptr) {
    auto env = fx.Env();
    env.clock = clock;
    session = std::make_unique<ZAVClientConnection>(zvtest::SessionFixture::Args(), env);
    handler = std::make_shared<viewer::ZAVMsgHandler>();
    handler->Init(nullptr);
    handler->SetLanSockets(&lan, nullptr);
    handler->SetSession(session.get(), session.get(), session.get(), session.get());
    viewer::SessionConnection c;
    c.handler = handler;
    session->AdoptConnection(std::move(c));
  }
  zvtest::SessionFixture fx;
  protocol::FakeByteStream lan;
  std::unique_ptr<ZAVClientConnection> session;
  std::shared_ptr<viewer::ZAVMsgHandler> handler;
};

TEST(P2PPairingSession, APairingTextOfNBytesGivesAMessageOfFivePlusN) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{300}}) {
    for (int32_t channel : {0, 1, 2}) {
      PairingSession p;
      const std::string text(n, 'p');
      ASSERT_TRUE(p.session->SendPairInfoToHost(text, channel));
      const protocol::Bytes sent = p.lan.Sent();
      ASSERT_EQ(sent.size(), 5 + n) << n << " " << channel;
      EXPECT_EQ(sent[0], viewer::PairInfoMessageType(channel));
      EXPECT_EQ((uint32_t{sent[1]} << 24) | (uint32_t{sent[2]} << 16) | (uint32_t{sent[3]} << 8) | sent[4], n);
      EXPECT_EQ(std::string(sent.begin() + 5, sent.end()), text);
    }
  }
}

TEST(P2PPairingSession, ConnectAnnouncementsAndTheRestartRequest) {
  PairingSession p;
  p.session->startHostP2PConnect(0);
  p.session->startHostP2PConnect(1);
  p.session->startHostP2PConnect(2);
  EXPECT_TRUE(p.session->onP2PDisconnected(0));
  EXPECT_EQ(p.lan.Sent(), (protocol::Bytes{139, 144, 150, 138}));
}

// The main channel's connection puts the writers on it; its loss takes them back to the route before
// the restart request goes, so that request and all after it reach the host.
TEST(P2PPairingSession, TheMainChannelsLossTakesTheWritersOffItBeforeTheRestartRequest) {
  PairingSession p;
  p.session->P2PConnected(0);
  EXPECT_TRUE(p.handler->p2p_active());
  EXPECT_TRUE(p.session->onP2PDisconnected(0));
  EXPECT_FALSE(p.handler->p2p_active());
  EXPECT_EQ(p.lan.Sent(), (protocol::Bytes{138}));
}

TEST(P2PPairingSession, SettingsThatAllowPairingAndTheRestartTimer) {
  struct Case {
    const char* value;  // nullptr: not set
    bool allowed, restart_timer;
  };
  const Case cases[] = {{nullptr, true, false}, {"1", false, true}, {"0", true, false},
                        {"true", true, false},  {"01", true, false}, {"11", true, false}};
  for (const Case& c : cases) {
    PairingSession p;
    if (c.value) {
      p.fx.Set("General Settings", "disable_p2p", c.value);
      p.fx.Set("General Settings", "p2p_restart", c.value);
    }
    EXPECT_EQ(p.session->parts().p2p.IsP2PAllowed(), c.allowed) << (c.value ? c.value : "none");
    EXPECT_EQ(p.session->StartP2PRestartTimer(0), c.restart_timer) << (c.value ? c.value : "none");
    if (!c.allowed) {
      EXPECT_FALSE(p.session->SendPairInfoToHost("text", 0));
      EXPECT_TRUE(p.lan.Sent().empty());
    }
  }
}

TEST(P2PPairingSession, TheProxyProbesResultGoesToTheHostAsMessage158) {
  base::FakeClock clock;
  PairingSession p(&clock);
  p.fx.Set("RegSettings", "tcpingproxy", "stale");
  p.session->window_port().StartViewerProxyPingThread();
  // The probe's answer is cleared before the probe starts; the probe (played here) writes it while the
  // session waits its 2 s.
  ASSERT_TRUE(zvtest::WaitUntil([&] { return clock.SleepersWaiting() > 0; }, 10'000));
  EXPECT_EQ(p.fx.Get("RegSettings", "tcpingproxy"), "0");
  const std::string result = "relay.example|12";
  p.fx.Set("RegSettings", "tcpingproxy", result);
  clock.Advance(2000);
  protocol::Bytes want(5 + result.size());
  want[0] = 158;
  want[4] = static_cast<uint8_t>(result.size());
  std::copy(result.begin(), result.end(), want.begin() + 5);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return p.lan.Sent() == want; }, 10'000));
  p.session->Shutdown();
}

}  // namespace
