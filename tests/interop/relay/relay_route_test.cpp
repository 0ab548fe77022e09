// The viewer's relay route through the relay stand-in, with the host's side of the main channel played
// here: the relay's join notice, the start marker, the version exchange, the key and the screen
// description as messages, then the message handler reading the channel.
#include "viewer/connection/relay_route.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/byte_order.h"
#include "common/protocol/lan_handshake_rules.h"
#include "common/websocket/web_socket.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/connection/connection_type.h"

namespace {

using easywsclient::Bytes;
using easywsclient::ReadyState;

constexpr int kWaitMs = 30'000;
constexpr char kToken[] = "relay-route-token";

std::string BE(uint32_t v) {
  std::string s(4, '\0');
  base::WriteBE32(s.data(), v);
  return s;
}

struct RelayRouteTest : ::testing::Test {
  zvtest::SessionFixture fx;
  zvtest::TempDir dir;
  std::unique_ptr<zvtest::TestCa> ca;
  std::unique_ptr<zvtest::ChildProcess> relay;
  int port = 0;
  std::atomic<int> listeners_started{0};

  void SetUp() override {
    ca = std::make_unique<zvtest::TestCa>(dir.path());
    ASSERT_TRUE(ca->ok());
    const auto cert = ca->Issue("relay", "localhost", {"DNS:localhost", "IP:127.0.0.1"});
    ASSERT_FALSE(cert.cert.empty());
    dir.Write("secrets", std::string("token ") + kToken + "\n");
    chmod(dir.File("secrets").c_str(), 0600);
    zvtest::ChildOptions o;
    o.capture_stdout = true;
    relay = std::make_unique<zvtest::ChildProcess>(
        std::vector<std::string>{ZV_RELAY_PROGRAM, "--cert", cert.cert, "--key", cert.key, "--secrets",
                                 dir.File("secrets")},
        o);
    const std::string line = relay->ReadLine(kWaitMs);
    ASSERT_EQ(line.rfind("RELAY PORT ", 0), 0u) << line;
    port = std::stoi(line.substr(11));
    fx.Set("Network Settings", "RelayCAFile", ca->ca_file());
  }
  void TearDown() override { viewer::SetRelayHost(""); }

  viewer::ZAVClientConnectionArgs Args() {
    auto a = zvtest::SessionFixture::Args();
    a.AccessToken = kToken;
    return a;
  }
  viewer::RelayRouteOptions Options() {
    viewer::RelayRouteOptions o;
    o.parse_display = [](viewer::ZAVMsgHandler&, const std::string& text) -> std::optional<viewer::DisplayTextParse> {
      viewer::DisplayTextParse p;
      if (std::sscanf(text.c_str(), "%d||%d||%d", &p.monitor_count, &p.width, &p.height) != 3) return std::nullopt;
      return p;
    };
    o.start_listeners = [this](viewer::SessionConnection& c) {
      listeners_started.fetch_add(1);
      viewer::StartRelayListeners(c);
    };
    o.launch_popup = [](const std::string&) { return false; };
    return o;
  }
  std::unique_ptr<easywsclient::WebSocket> HostSide(const std::string& machine) {
    easywsclient::ConnectOptions o;
    o.ca_file = ca->ca_file();
    return easywsclient::from_url("wss://localhost:" + std::to_string(port) +
                                      "/proxy/connect?username=topic-1&action=start_host_machine&machine_id=" +
                                      machine + "&token=" + kToken + "&auth=true",
                                  "", o);
  }
  static std::optional<Bytes> Next(easywsclient::WebSocket& ws, bool* text = nullptr) {
    std::optional<Bytes> m;
    zvtest::WaitUntil(
        [&] {
          ws.pollRx();
          bool t = false;
          m = ws.receiveMessage(&t);
          if (text) *text = t;
          return m.has_value() || ws.readyState() != ReadyState::Open;
        },
        kWaitMs);
    return m;
  }
  static std::string Str(const std::optional<Bytes>& m) { return m ? std::string(m->begin(), m->end()) : "<none>"; }
  static void Send(easywsclient::WebSocket& ws, const std::string& bytes) {
    ws.sendBinaryString(bytes);
    ws.flushTx();
  }
};

TEST_F(RelayRouteTest, SessionComesUpThroughTheRelayAndTheHandlerReadsTheChannel) {
  // The per-host list would drop a port; the configured proxy URL keeps it.
  fx.Set("Office PC", "HostBestProxy1", "relay.invalid:35");
  fx.Set("General Settings", "proxyurl", "localhost:" + std::to_string(port));
  viewer::ZAVClientConnection session(Args(), fx.Env());
  auto route = std::make_shared<viewer::RelayRoute>(Options());

  auto host = HostSide("Office%20PC");
  ASSERT_TRUE(host);
  std::string joined, marker, answer, key, computer_name;
  std::thread service([&] {
    joined = Str(Next(*host));
    marker = Str(Next(*host));
    Send(*host, "RFB 007.038\n");
    answer = Str(Next(*host));
    Send(*host, BE(protocol::kAuthScheme));
    key = Str(Next(*host));
    Send(*host, BE(0));
    Send(*host, BE(7));
    Send(*host, "HOST-PC");
    const std::string display = "1||1366||768";
    Send(*host, BE(static_cast<uint32_t>(display.size())));
    Send(*host, display);
    // The session's first message: the viewer's computer name (type 90, a length, the name).
    computer_name = Str(Next(*host));
  });

  base::Event stop;
  ASSERT_TRUE(route->ConnectThruBestProxy(session, 1, stop));
  service.join();
  EXPECT_NE(joined.find("\"success_code\":\"202\""), std::string::npos) << joined;
  EXPECT_EQ(marker, "1");
  EXPECT_EQ(answer, "RFB 007.038\n");
  EXPECT_EQ(key, protocol::TransformKeyBlock("4242", protocol::kAuthScheme, 4));
  ASSERT_FALSE(computer_name.empty());
  EXPECT_EQ(static_cast<uint8_t>(computer_name[0]), 90);
  EXPECT_EQ(listeners_started.load(), 1);
  ASSERT_NE(session.GetHandler(), nullptr);
  EXPECT_TRUE(session.GetHandler()->websocket_mode());
  EXPECT_EQ(route->connected_relay_host(), "localhost:" + std::to_string(port));
  EXPECT_EQ(fx.Get("00-11-22-33-44-55", "ConnectedProxy"), "localhost:" + std::to_string(port));
  EXPECT_EQ(fx.Get("Office PC", "RMValue"), "1");
  EXPECT_EQ(viewer::CConnection::getInstance()->getConnectionType(), viewer::kConnectionWebSocket);
  // The direct step moved to the next entry, and the set-up brought it back to the first.
  EXPECT_EQ(route->proxy_no(), 1);

  // The host leaves: the handler's reader ends and the session hears of the lost channel.
  const int teardowns = session.teardowns();
  host->closeConnection();
  EXPECT_TRUE(zvtest::WaitUntil([&] { return session.teardowns() > teardowns; }, kWaitMs));
  session.Shutdown();
}

TEST_F(RelayRouteTest, AHostThatNeverJoinsFailsTheAttempt) {
  fx.Set("General Settings", "proxyurl", "localhost:" + std::to_string(port));
  auto args = Args();
  args.AccessToken = "not-the-token";
  viewer::ZAVClientConnection session(args, fx.Env());
  auto route = std::make_shared<viewer::RelayRoute>(Options());
  base::Event stop;
  EXPECT_FALSE(route->ConnectThruBestProxy(session, 1, stop));
  EXPECT_EQ(session.GetHandler(), nullptr);
  EXPECT_EQ(fx.Get("00-11-22-33-44-55", "ConnectedProxy"), "<none>");
  session.Shutdown();
}

}  // namespace
