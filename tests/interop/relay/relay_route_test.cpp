// The viewer's relay route through the relay stand-in, with the host's side of the main channel played
// here: the relay's join notice, the start marker, the version exchange, the key and the screen
// description as messages, then the message handler reading the channel.
#include "viewer/connection/relay_route.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "base/byte_order.h"
#include "base/logger.h"
#include "viewer/session/monitor_state.h"
#include "common/protocol/lan_handshake_rules.h"
#include "common/websocket/web_socket.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/app/pipe_client.h"
#include "viewer/ports/connection_type.h"
#include "viewer/connection/speed_test.h"
#include "viewer/connection/udp_hole_puncher.h"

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
    // The host's token and the one the viewer's registration renews are both alice's.
    // The host waits under its description (as its address carries it), which viewers of a unicode
    // host name by its machine id.
    dir.Write("secrets", std::string("token ") + kToken +
                             " alice\nuser alice correct-horse\nhost 00-11-22-33-44-55 Office%20PC\n");
    chmod(dir.File("secrets").c_str(), 0600);
    zvtest::ChildOptions o;
    o.capture_stdout = true;
    relay = std::make_unique<zvtest::ChildProcess>(
        std::vector<std::string>{ZV_RELAY_PROGRAM, "--cert", cert.cert, "--key", cert.key, "--secrets",
                                 dir.File("secrets"), "--record", dir.File("record.txt")},
        o);
    const std::string line = relay->ReadLine(kWaitMs);
    ASSERT_EQ(line.rfind("RELAY PORT ", 0), 0u) << line;
    port = std::stoi(line.substr(11));
    fx.Set("Network Settings", "RelayCAFile", ca->ca_file());
    fx.Set("Network Settings", "WebServiceHost", "localhost");
    fx.Set("Network Settings", "WebServicePort", std::to_string(port));
    fx.Set("Network Settings", "WebServiceCAFile", ca->ca_file());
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
      size_t bars = 0, at = 0;
      while (bars < 3 && (at = text.find("||", at)) != std::string::npos) ++bars, at += 2;
      if (bars == 3) p.resolution_text = text.substr(at);
      return p;
    };
    o.start_listeners = [this](viewer::SessionConnection& c) {
      listeners_started.fetch_add(1);
      viewer::StartWebSocketListeners(c);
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
  // The host was last shown on its second monitor.
  fx.Set("Office PC", "HostOS", "1");
  fx.Set("00-11-22-33-44-55", "RemoteResolution", "1920*1080;2;");
  viewer::SetCurrentMonitorTypeValue(1);
  // This connection's viewer id, as the connection thread writes it.
  fx.Set("General Settings", "TEMP_ID", "viewer-9_17");
  base::CreateLoggerAt(dir.File("viewer.log"), {.echo_stdout = false});
  viewer::ZAVClientConnection session(Args(), fx.Env());
  auto route = std::make_shared<viewer::RelayRoute>(Options());

  auto host = HostSide("Office%20PC");
  ASSERT_TRUE(host);
  std::string joined, marker, answer, key, computer_name, quality, lock;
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
    const std::string display = "1||1366||768||1920*1080*32*1,1366*768*32*1";
    Send(*host, BE(static_cast<uint32_t>(display.size())));
    Send(*host, display);
    // The session's first messages: the viewer's computer name (type 90, a length, the name) and,
    // once the speed test has measured the relay, the quality it asks for (type 30).
    // Before them, the lock-on-session-end choice (type 124, one byte).
    for (int i = 0; i < 6 && (computer_name.empty() || quality.empty() || lock.empty()); ++i) {
      const std::string m = Str(Next(*host));
      if (m.empty() || m == "<none>") break;
      if (static_cast<uint8_t>(m[0]) == 124 && computer_name.empty()) lock = m.size() > 1 ? m : m + Str(Next(*host));
      if (static_cast<uint8_t>(m[0]) == 90) computer_name = m;
      // The type and the level may come as one message or two.
      if (static_cast<uint8_t>(m[0]) == 30) quality = m.size() > 1 ? m : m + Str(Next(*host));
    }
  });

  base::Event stop;
  // The connection thread marks the session connected once the route returns, and the session's
  // quality goes only while it is; the speed test, which reports on its own channel, can come first here.
  session.SetConnectedForTesting();
  ASSERT_TRUE(route->ConnectThruBestProxy(session.route_port(), 1, stop));
  service.join();
  EXPECT_NE(joined.find("\"success_code\":\"202\""), std::string::npos) << joined;
  EXPECT_EQ(marker, "1");
  EXPECT_EQ(answer, "RFB 007.038\n");
  EXPECT_EQ(key, protocol::TransformKeyBlock("4242", protocol::kAuthScheme, 4));
  ASSERT_FALSE(computer_name.empty());
  EXPECT_EQ(lock, std::string("\x7c\x00", 2));
  // The level follows the speed the viewer measured, which a loaded or instrumented machine lowers:
  // it must be the level that speed calls for.
  base::GetLogger()->Flush();
  const std::string log = zvtest::ReadFileBytes(dir.File("viewer.log"));
  const std::string said = "DOWNLOAD SPEED is===";
  const size_t at = log.find(said);
  ASSERT_NE(at, std::string::npos) << log;
  const double mbps = std::strtod(log.c_str() + at + said.size(), nullptr);
  EXPECT_GT(mbps, 0.0);
  // A Windows 10 host of build 7800 takes unicode input mode 2.
  EXPECT_NE(log.find("ATTENDED FLOW init:0:" + std::to_string(session.facts().host_os) + ":" +
                     std::to_string(session.facts().host_version_number) + ":2"),
            std::string::npos);
  // The launcher's request was built with its reconnect-as-administrator value said.
  EXPECT_NE(log.find("establishconnection api m_reconnect_admin_required============================0"),
            std::string::npos);
  // The host's join came within the relay's 20 seconds.
  const size_t waiting = log.find("WEBSOCKET : Waiting for host to connect to websocket server RecieveDataAsString before.");
  ASSERT_NE(waiting, std::string::npos);
  EXPECT_LT(log.find("WEBSOCKET : main channel got reply within 20 sec", waiting),
            log.find("WEBSOCKET : Recieved message from proxy==", waiting));
  EXPECT_EQ(log.find("WEBSOCKET : Waiting for host to connect to websocket server 20 sec TIMEOUT"), std::string::npos);
  // The reply's reader says how long the connection took, and the session keeps it.
  const std::string took = "CONNECTION_TIME_DB: Connection Time Required for TCP: " +
                           session.parts().deployments.proxy_connection_time_text() + " ms";
  EXPECT_FALSE(session.parts().deployments.proxy_connection_time_text().empty());
  EXPECT_NE(log.find(took, waiting), std::string::npos) << log;
  EXPECT_EQ(quality, std::string("\x1e") + viewer::QualityLevelForSpeed(mbps)) << mbps << " Mbps";
  // Unicode mode 2 names the host by the viewer's id and the host machine id, on every channel.
  EXPECT_NE(log.find("Machine_id_viewer=viewer-9_17_00-11-22-33-44-55"), std::string::npos);
  const std::string record = zvtest::ReadFileBytes(dir.File("record.txt"));
  EXPECT_NE(record.find("CONNECT machine_id=viewer-9_17_00-11-22-33-44-55 side=viewer"), std::string::npos) << record;
  EXPECT_NE(record.find("CONNECT machine_id=viewer-9_17_00-11-22-33-44-55_ping side=viewer"), std::string::npos)
      << record;
  EXPECT_EQ(session.parts().connection_state.channel_count().load(),
            2);  // the main channel and the speed test's, which measured
  EXPECT_EQ(listeners_started.load(), 1);
  ASSERT_NE(session.GetHandler(), nullptr);
  EXPECT_TRUE(session.GetHandler()->websocket_mode());
  EXPECT_EQ(session.GetHandler()->broker_ack(), route->broker_ack());
  // The described display gave the handler the host's one monitor.
  EXPECT_EQ(session.GetHandler()->monitors().monitor_count.load(), 1);
  // The chat is made anew for this connection's handler and host, between the route's two success lines.
  const size_t up = log.find("ZAV : WEBSOCK : Success1");
  ASSERT_NE(up, std::string::npos);
  const size_t chat = log.find("CHAT : chat dialog made for host build ", up);
  EXPECT_NE(chat, std::string::npos) << log;
  EXPECT_LT(chat, log.find("ZAV : WEBSOCK : Success2", up));
  EXPECT_EQ(route->connected_relay_host(), "localhost:" + std::to_string(port));
  EXPECT_EQ(fx.Get("00-11-22-33-44-55", "ConnectedProxy"), "localhost:" + std::to_string(port));
  EXPECT_EQ(fx.Get("Office PC", "RMValue"), "1");
  EXPECT_EQ(viewer::CConnection::getInstance()->getConnectionType(), viewer::kConnectionWebSocket);
  // The direct step moved to the next entry, and the set-up brought it back to the first.
  EXPECT_EQ(route->proxy_no(), 1);
  EXPECT_EQ(session.GetHandler()->monitors().remote_width.load(), 1366);
  EXPECT_EQ(session.GetHandler()->monitors().remote_height.load(), 768);
  EXPECT_EQ(viewer::GetCurrentMonitorType(), 2);
  // The described resolutions are the menus' before any display change.
  session.parts().host_resolutions.UpdateMonitorResolutionList(1, 1);
  EXPECT_EQ(session.GetResolutionList(), (std::vector<std::string>{"1920*1080", "1366*768"}));

  // The host leaves: the handler's reader ends and the session hears of the lost channel.
  const int teardowns = session.parts().connection_state.teardowns().load();
  host->closeConnection();
  EXPECT_TRUE(
      zvtest::WaitUntil([&] { return session.parts().connection_state.teardowns().load() > teardowns; }, kWaitMs));
  session.Shutdown();
  base::DestroyLoggerForTesting();
}

TEST_F(RelayRouteTest, ARefusedTokenWhoseRegistrationIsRefusedEndsTheViewer) {
  fx.Set("General Settings", "proxyurl", "localhost:" + std::to_string(port));
  fx.Set("DesktopIconClick", "Username", "alice");
  fx.Set("RegSettings", "Password", "d3Jvbmc=");  // "wrong"
  auto args = Args();
  args.AccessToken = "not-the-token";
  base::CreateLoggerAt(dir.File("viewer.log"), {.echo_stdout = false});
  viewer::ZAVClientConnection session(args, fx.Env());
  auto options = Options();
  std::atomic<int> exits{0};
  options.exit_process = [&] { exits.fetch_add(1); };
  auto route = std::make_shared<viewer::RelayRoute>(options);
  base::Event stop;
  EXPECT_FALSE(route->ConnectThruBestProxy(session.route_port(), 1, stop));
  EXPECT_EQ(exits.load(), 1);
  base::GetLogger()->Flush();
  // The log says why, with the service's answer.
  EXPECT_NE(zvtest::ReadFileBytes(dir.File("viewer.log")).find("Exiting Viewer as Password has changed:"),
            std::string::npos);
  EXPECT_EQ(session.GetHandler(), nullptr);
  EXPECT_EQ(fx.Get("00-11-22-33-44-55", "ConnectedProxy"), "<none>");
  EXPECT_EQ(fx.Get("AT", "ViewerAT"), "<none>");
  session.Shutdown();
  base::DestroyLoggerForTesting();
}

TEST_F(RelayRouteTest, WebServiceRequestsAgainstTheStandIn) {
  const std::string ini = fx.settings();
  const viewer::WebServiceEndpoint endpoint = viewer::WebServiceEndpointOf(ini);
  std::string answer = "untouched";
  ASSERT_TRUE(viewer::CallWebService(ini, 5, endpoint, "stale", "", "", "", "", "", answer));
  EXPECT_EQ(answer, viewer::kNoActiveToken);
  ASSERT_TRUE(viewer::CallWebService(ini, 5, endpoint, kToken, "", "", "", "", "", answer));
  EXPECT_EQ(answer, "Success: Active Token Found");
  // The answer is cut to the capacity less one.
  ASSERT_TRUE(viewer::CallWebService(ini, 5, endpoint, "stale", "", "", "", "", "", answer, 10));
  EXPECT_EQ(answer, std::string(viewer::kNoActiveToken).substr(0, 9));
  ASSERT_TRUE(viewer::CallWebService(ini, 99, endpoint, "", "", "", "id-1", "alice", "correct-horse", answer));
  const auto token = viewer::AccessTokenOfAnswer(answer);
  ASSERT_TRUE(token.has_value()) << answer;
  ASSERT_TRUE(viewer::CallWebService(ini, 5, endpoint, *token, "", "", "", "", "", answer));
  EXPECT_EQ(answer, "Success: Active Token Found");
  ASSERT_TRUE(viewer::CallWebService(ini, 99, endpoint, "", "", "", "id-1", "alice", "wrong", answer));
  EXPECT_EQ(answer, "Error: Invalid combination of username and/or password");
  // Paths without their leading '/' still reach the root.
  for (int kind : {20, 22, 23, 3, 14, 16, 101}) EXPECT_TRUE(viewer::CallWebService(ini, kind, endpoint, "t", "d", "x", "", "", "", answer)) << kind;
  const std::string record = zvtest::ReadFileBytes(dir.File("record.txt"));
  for (const char* line : {"POST /cgi-bin/zav/v1/insession_indicator_new.cgi body: token",
                           "POST /cgi-bin/zav/v3/register_user_client.cgi body: id username password",
                           "POST /cgi-bin/get_p2p_ipaddress.cgi\n",
                           "POST /cgi-bin/zav/v1/zovizuvo_update_session_client.cgi body: token host_description session_indicator",
                           "POST /cgi-bin/zav/v1/Viewerlog.cgi body: token host_description"})
    EXPECT_NE(record.find(line), std::string::npos) << line << "\n" << record;

  // A server whose CA is not trusted is refused, and the answer is left alone.
  ::mkdir(dir.File("other").c_str(), 0700);
  zvtest::TestCa other(dir.File("other"), "Other CA");
  ASSERT_TRUE(other.ok());
  fx.Set("Network Settings", "WebServiceCAFile", other.ca_file());
  answer = "untouched";
  EXPECT_FALSE(viewer::CallWebService(ini, 5, endpoint, "stale", "", "", "", "", "", answer));
  EXPECT_EQ(answer, "untouched");
}

TEST_F(RelayRouteTest, ARefusedTokenIsRenewedOnceAndTheSessionComesUp) {
  fx.Set("General Settings", "proxyurl", "localhost:" + std::to_string(port));
  fx.Set("DesktopIconClick", "Username", "alice");
  fx.Set("RegSettings", "Password", "Y29ycmVjdC1ob3JzZQ==");  // "correct-horse"
  auto args = Args();
  args.AccessToken = "stale";
  viewer::ZAVClientConnection session(args, fx.Env());
  auto route = std::make_shared<viewer::RelayRoute>(Options());
  auto host = HostSide("Office%20PC");
  ASSERT_TRUE(host);
  std::thread service([&] {
    Next(*host);  // joined
    Next(*host);  // start marker
    Send(*host, "RFB 007.038\n");
    Next(*host);
    Send(*host, BE(protocol::kAuthScheme));
    Next(*host);
    Send(*host, BE(0));
    Send(*host, BE(7));
    Send(*host, "HOST-PC");
    const std::string display = "1||1366||768";
    Send(*host, BE(static_cast<uint32_t>(display.size())));
    Send(*host, display);
    Next(*host);
  });
  base::Event stop;
  EXPECT_TRUE(route->ConnectThruBestProxy(session.route_port(), 1, stop));
  service.join();
  const std::string renewed = fx.Get("AT", "ViewerAT");
  EXPECT_NE(renewed, "<none>");
  EXPECT_NE(renewed, "stale");
  EXPECT_EQ(session.route_port().GetAccessToken(), renewed);
  session.Shutdown();
}

TEST_F(RelayRouteTest, ASecondRefusalEndsTheAttempt) {
  fx.Set("General Settings", "proxyurl", "localhost:" + std::to_string(port));
  fx.Set("DesktopIconClick", "Username", "alice");
  fx.Set("RegSettings", "Password", "Y29ycmVjdC1ob3JzZQ==");
  auto args = Args();
  args.AccessToken = "stale";
  viewer::ZAVClientConnection session(args, fx.Env());
  auto options = Options();
  int registrations = 0;
  // The registration hands out a token the relay does not know: the second refusal ends the attempt.
  options.web_service = [&](const std::string& ini, int kind, const viewer::WebServiceEndpoint& e,
                            const std::string& token, const std::string& desc, const std::string& extra,
                            const std::string& id, const std::string& user, const std::string& password,
                            std::string& answer) {
    if (kind == 99) {
      ++registrations;
      answer = "{\"access_token\":\"also-stale\",\"status\":\"success\"}";
      return true;
    }
    return viewer::CallWebService(ini, kind, e, token, desc, extra, id, user, password, answer);
  };
  auto route = std::make_shared<viewer::RelayRoute>(options);
  base::Event stop;
  EXPECT_FALSE(route->ConnectThruBestProxy(session.route_port(), 1, stop));
  EXPECT_EQ(registrations, 1);
  EXPECT_EQ(fx.Get("AT", "ViewerAT"), "also-stale");
  session.Shutdown();
}

TEST_F(RelayRouteTest, CheckUdpStartsTheLegacyPuncherBeforeTheRelayChannel) {
  // Nothing listens on the relay port given: only the step before the channel matters here.
  fx.Set("General Settings", "proxyurl", "localhost:1");
  fx.Set("Advanced Settings", "CheckUDP", "1");
  auto args = Args();
  args.UdpServerAddress = "127.0.0.1";
  viewer::ZAVClientConnection session(args, fx.Env());
  auto route = std::make_shared<viewer::RelayRoute>(Options());
  base::Event stop;
  EXPECT_FALSE(route->ConnectThruBestProxy(session.route_port(), 1, stop));
  viewer::UdpHolePuncher* puncher = viewer::UdpHolePuncher::GetInstance();
  puncher->WaitWorker();
  EXPECT_EQ(puncher->tag(), "viewer:topic-1Office PC");
  EXPECT_NE(puncher->LocalPort(), 0);
  EXPECT_FALSE(puncher->IsConnected());
  session.Shutdown();
}

}  // namespace

namespace {

// The host's side of a session at the relay, as in the first test, on a thread of its own.
void PlayHost(easywsclient::WebSocket& host, bool joined_read = false) {
  if (!joined_read) RelayRouteTest::Next(host);  // joined
  RelayRouteTest::Next(host);  // start marker
  RelayRouteTest::Send(host, "RFB 007.038\n");
  RelayRouteTest::Next(host);
  RelayRouteTest::Send(host, BE(protocol::kAuthScheme));
  RelayRouteTest::Next(host);
  RelayRouteTest::Send(host, BE(0));
  RelayRouteTest::Send(host, BE(7));
  RelayRouteTest::Send(host, "HOST-PC");
  const std::string display = "1||1366||768";
  RelayRouteTest::Send(host, BE(static_cast<uint32_t>(display.size())));
  RelayRouteTest::Send(host, display);
  RelayRouteTest::Next(host);
}

// A yes to the host's elevation prompt ends the speed test after its measurement, with the session up.
TEST_F(RelayRouteTest, TheSpeedTestEndsOnceTheHostsElevationIsConfirmed) {
  fx.Set("General Settings", "proxyurl", "localhost:" + std::to_string(port));
  base::CreateLoggerAt(dir.File("uac.log"), {.echo_stdout = false});
  viewer::ZAVClientConnection session(Args(), fx.Env());
  session.UpdateAdminPopup(6);
  auto route = std::make_shared<viewer::RelayRoute>(Options());
  auto host = HostSide("Office%20PC");
  ASSERT_TRUE(host);
  std::thread service([&] { PlayHost(*host); });
  base::Event stop;
  ASSERT_TRUE(route->ConnectThruBestProxy(session.route_port(), 1, stop));
  service.join();
  auto log = [&] {
    base::GetLogger()->Flush();
    return zvtest::ReadFileBytes(dir.File("uac.log"));
  };
  // The host stays connected throughout: only the confirmation can end the test's wait.
  EXPECT_TRUE(zvtest::WaitUntil([&] { return log().find("WEBSOCKET : PINGPONG : Exited pingpong") != std::string::npos; },
                                kWaitMs))
      << log();
  EXPECT_NE(log().find("DOWNLOAD SPEED is==="), std::string::npos);
  host->closeConnection();
  session.Shutdown();
  base::DestroyLoggerForTesting();
}

TEST_F(RelayRouteTest, FormCGoesToTheLauncherOverTheStatusPipe) {
  struct Case {
    bool instant;
    std::string prefix, suffix;
  };
  for (const Case& c : {Case{false, "10|{\"message_type\":\"MESSAGE_TO\"", "}}"},
                        Case{true, "11|{\"message_type\":\"MESSAGE_TO\"", "}}|Office PC"}}) {
    SCOPED_TRACE(c.instant ? "instant" : "normal");
    fx.Set("General Settings", "Pipe", "T1");
    // Nothing listens there: the attempt fails once the request is handed over.
    fx.Set("General Settings", "proxyurl", "localhost:1");
    auto server = fx.ipc().CreatePipeServer(viewer::PipeClient::PipeName("T1"));
    ASSERT_NE(server, nullptr);
    auto args = Args();
    args.IsInstant = c.instant;
    args.HostOsPassword = "host-secret";
    viewer::ZAVClientConnection session(args, fx.Env());
    auto pipe = server->Accept(5000);
    ASSERT_NE(pipe, nullptr);
    auto route = std::make_shared<viewer::RelayRoute>(Options());
    base::Event stop;
    EXPECT_FALSE(route->ConnectThruBestProxy(session.route_port(), 1, stop));
    std::string m, request;
    while (pipe->Read(m, 100) == 1)
      if (m.rfind(c.prefix, 0) == 0) request = m;
    ASSERT_FALSE(request.empty());
    EXPECT_EQ(request.substr(request.size() - c.suffix.size()), c.suffix);
    EXPECT_NE(request.find("\"pno\":\"1\""), std::string::npos) << request;
    EXPECT_NE(request.find("\"vproxy\":\"localhost:1\""), std::string::npos) << request;
    EXPECT_NE(request.find("\"hostOspass\":\"host-secret\""), std::string::npos);
    // The direct step moved on to the next entry.
    EXPECT_EQ(route->proxy_no(), 2);
    session.Shutdown();
  }
}

TEST_F(RelayRouteTest, AWebLaunchAsksTheBrokerWhichRelayToUse) {
  struct Case {
    std::string proxyurl;
    std::string form;
  };
  for (const Case& c : {Case{"", "form=A"}, Case{"localhost:" + std::to_string(port), "form=B"}}) {
    SCOPED_TRACE(c.form);
    fx.Set("General Settings", "proxyurl", c.proxyurl);
    auto args = Args();
    args.IsFromWeb = true;
    args.UdpServerAddress = "localhost:" + std::to_string(port);
    base::CreateLoggerAt(dir.File("broker.log"), {.echo_stdout = false});
    viewer::ZAVClientConnection session(args, fx.Env());
    auto route = std::make_shared<viewer::RelayRoute>(Options());
    auto host = HostSide("Office%20PC");
    ASSERT_TRUE(host);
    std::thread service([&] { PlayHost(*host); });
    base::Event stop;
    EXPECT_TRUE(route->ConnectThruBestProxy(session.route_port(), 1, stop));
    service.join();
    base::GetLogger()->Flush();
    {
      // The request's inputs are said before proxyurl decides the form.
      const std::string log = zvtest::ReadFileBytes(dir.File("broker.log"));
      const std::string build = std::to_string(session.facts().host_version_number);
      size_t at = 0;
      for (const std::string& line : std::vector<std::string>
           {"ATTENDED FLOW:0:" + build,
            "ZAV : Host version: " + build + ": Host version via cmd line : " + session.facts().host_version,
            "CLIPBOARD ICP : ", " ,version : " + build + ", OS : 1", "ZAV : ProxyURL set1 :"}) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
      }
    }
    const std::string record = zvtest::ReadFileBytes(dir.File("record.txt"));
    EXPECT_NE(record.find("BROKER MESSAGE_TO to_machine_id=00-11-22-33-44-55 " + c.form), std::string::npos)
        << record;
    EXPECT_EQ(route->connected_relay_host(), "localhost:" + std::to_string(port));
    EXPECT_TRUE(route->broker_ack());
    ASSERT_NE(session.GetHandler(), nullptr);
    EXPECT_TRUE(session.GetHandler()->broker_ack()) << "the handler is given the broker's acknowledgement";
    // The broker thread stepped on from the entry it asked with.
    EXPECT_EQ(route->proxy_no(), 1);
    session.Shutdown();
    base::DestroyLoggerForTesting();
    std::remove(dir.File("record.txt").c_str());
    std::remove(dir.File("broker.log").c_str());
  }
}

// A web launch whose LAN try was refused asks the broker itself, with the launcher's second relay: its
// first one was for the LAN route the launcher had chosen, so it is not tried directly.
TEST_F(RelayRouteTest, AWebLaunchPastARefusedLanTryGoesToItsSecondRelayThroughTheBroker) {
  uint16_t closed_port = 0;
  {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    closed_port = ntohs(a.sin_port);
    close(fd);
  }
  const std::string relay = "localhost:" + std::to_string(port);
  fx.Set("Network Settings", "EnableLan", "1");
  fx.Set("ZAVAppLauncher", "WebLauncherFirstBestProxy", "localhost:" + std::to_string(closed_port));
  fx.Set("ZAVAppLauncher", "WebLauncherSecondBestProxy", relay);
  auto args = Args();
  args.IsFromWeb = true;
  args.IsLANorTCP = "GO_LAN:DIRECT";
  args.IsNewAcc = true;
  args.HostIp = "127.0.0.1";
  args.UdpServerAddress = relay;
  base::CreateLoggerAt(dir.File("web-lan.log"), {.echo_stdout = false});
  viewer::ZAVClientConnection session(args, fx.Env());
  auto relay_route = std::make_shared<viewer::RelayRoute>(Options());
  viewer::LanRouteOptions lan;
  lan.relay = relay_route;
  lan.ports = {closed_port, closed_port, closed_port};
  viewer::LanRoute route(lan);
  auto host = HostSide("Office%20PC");
  ASSERT_TRUE(host);
  // The host plays its part only once the relay pairs it with the viewer.
  std::atomic<bool> attempt_over{false};
  std::thread service([&] {
    bool joined = false;
    zvtest::WaitUntil(
        [&] {
          host->pollRx();
          bool text = false;
          joined = host->receiveMessage(&text).has_value();
          return joined || attempt_over.load() || host->readyState() != ReadyState::Open;
        },
        kWaitMs);
    if (joined) PlayHost(*host, true);
  });
  base::Event stop;
  const bool connected = route.ConnectOnce(session.route_port(), 1, stop);
  attempt_over.store(true);
  service.join();
  EXPECT_TRUE(connected);
  EXPECT_TRUE(route.lan_tried());
  base::GetLogger()->Flush();
  const std::string log = zvtest::ReadFileBytes(dir.File("web-lan.log"));
  EXPECT_NE(log.find("do broker connection from coreviewer : proxy no : 2"), std::string::npos) << log;
  EXPECT_NE(log.find("ZAV : proxycount   [2]"), std::string::npos) << log;
  const std::string record = zvtest::ReadFileBytes(dir.File("record.txt"));
  EXPECT_NE(record.find("BROKER MESSAGE_TO to_machine_id=00-11-22-33-44-55 form=B"), std::string::npos) << record;
  EXPECT_EQ(relay_route->connected_relay_host(), relay);
  // A session that is up starts the list again.
  EXPECT_EQ(relay_route->proxy_no(), 1) << log;
  session.Shutdown();
  base::DestroyLoggerForTesting();
}

// The broker is asked under the viewer id the session goes by: after a first picture of a web launch,
// the temporary one.
TEST_F(RelayRouteTest, TheBrokerIsAskedUnderTheSessionsViewerId) {
  fx.Set("General Settings", "ID", "V-77");
  fx.Set("General Settings", "TEMP_ID", "V-77_5");
  auto args = Args();
  args.IsFromWeb = true;
  args.UdpServerAddress = "localhost:" + std::to_string(port);
  base::CreateLoggerAt(dir.File("viewer-id.log"), {.echo_stdout = false});
  viewer::ZAVClientConnection session(args, fx.Env());
  session.OnFirstframeReceived();
  auto route = std::make_shared<viewer::RelayRoute>(Options());
  auto host = HostSide("Office%20PC");
  ASSERT_TRUE(host);
  std::thread service([&] { PlayHost(*host); });
  base::Event stop;
  EXPECT_TRUE(route->ConnectThruBestProxy(session.route_port(), 1, stop));
  service.join();
  base::GetLogger()->Flush();
  const std::string log = zvtest::ReadFileBytes(dir.File("viewer-id.log"));
  EXPECT_NE(log.find("WEBSOCKET : BROKER : Reading Viewer MAC ID from Ini : V-77_5"), std::string::npos) << log;
  session.Shutdown();
  base::DestroyLoggerForTesting();
}

TEST_F(RelayRouteTest, TheBrokerRenewsARefusedTokenOnce) {
  fx.Set("DesktopIconClick", "Username", "alice");
  fx.Set("RegSettings", "Password", "Y29ycmVjdC1ob3JzZQ==");  // "correct-horse"
  auto args = Args();
  args.IsFromWeb = true;
  args.AccessToken = "stale";
  args.UdpServerAddress = "localhost:" + std::to_string(port);
  viewer::ZAVClientConnection session(args, fx.Env());
  auto route = std::make_shared<viewer::RelayRoute>(Options());
  auto host = HostSide("Office%20PC");
  ASSERT_TRUE(host);
  std::thread service([&] { PlayHost(*host); });
  base::Event stop;
  EXPECT_TRUE(route->ConnectThruBestProxy(session.route_port(), 1, stop));
  service.join();
  const std::string renewed = fx.Get("AT", "ViewerAT");
  EXPECT_NE(renewed, "<none>");
  EXPECT_EQ(session.route_port().GetAccessToken(), renewed);
  const std::string record = zvtest::ReadFileBytes(dir.File("record.txt"));
  const size_t refused = record.find("BROKER refused");
  ASSERT_NE(refused, std::string::npos) << record;
  EXPECT_NE(record.find("register_user_client.cgi", refused), std::string::npos) << record;
  EXPECT_NE(record.find("BROKER MESSAGE_TO", refused), std::string::npos) << record;
  session.Shutdown();
}

TEST_F(RelayRouteTest, ABrokerRefusalAfterRenewalEndsTheAttempt) {
  fx.Set("DesktopIconClick", "Username", "alice");
  fx.Set("RegSettings", "Password", "Y29ycmVjdC1ob3JzZQ==");
  auto args = Args();
  args.IsFromWeb = true;
  args.AccessToken = "stale";
  args.UdpServerAddress = "localhost:" + std::to_string(port);
  viewer::ZAVClientConnection session(args, fx.Env());
  auto options = Options();
  int registrations = 0;
  options.web_service = [&](const std::string& ini, int kind, const viewer::WebServiceEndpoint& e,
                            const std::string& token, const std::string& desc, const std::string& extra,
                            const std::string& id, const std::string& user, const std::string& password,
                            std::string& answer) {
    if (kind == 99) {
      ++registrations;
      answer = "{\"access_token\":\"also-stale\",\"status\":\"success\"}";
      return true;
    }
    return viewer::CallWebService(ini, kind, e, token, desc, extra, id, user, password, answer);
  };
  auto route = std::make_shared<viewer::RelayRoute>(options);
  base::Event stop;
  EXPECT_FALSE(route->ConnectThruBestProxy(session.route_port(), 1, stop));
  const std::string record = zvtest::ReadFileBytes(dir.File("record.txt"));
  EXPECT_EQ(record.find("BROKER MESSAGE_TO"), std::string::npos) << record;
  // The broker took the renewed token no better: its second renewal ends the thread and the attempt.
  EXPECT_EQ(registrations, 2);
  EXPECT_EQ(fx.Get("AT", "ViewerAT"), "also-stale");
  EXPECT_EQ(session.GetHandler(), nullptr);
  session.Shutdown();
}

TEST_F(RelayRouteTest, AHostThatRefusesTheViewerEndsItThroughTheBroker) {
  relay.reset();
  const auto cert = ca->Issue("relay2", "localhost", {"DNS:localhost", "IP:127.0.0.1"});
  zvtest::ChildOptions o;
  o.capture_stdout = true;
  relay = std::make_unique<zvtest::ChildProcess>(
      std::vector<std::string>{ZV_RELAY_PROGRAM, "--cert", cert.cert, "--key", cert.key, "--secrets",
                               dir.File("secrets"), "--reject-machine", "00-11-22-33-44-55"},
      o);
  const std::string line = relay->ReadLine(kWaitMs);
  ASSERT_EQ(line.rfind("RELAY PORT ", 0), 0u) << line;
  const int rejecting = std::stoi(line.substr(11));
  fx.Set("General Settings", "Pipe", "T2");
  auto server = fx.ipc().CreatePipeServer(viewer::PipeClient::PipeName("T2"));
  auto args = Args();
  args.IsFromWeb = true;
  args.UdpServerAddress = "localhost:" + std::to_string(rejecting);
  viewer::ZAVClientConnection session(args, fx.Env());
  auto pipe = server->Accept(5000);
  ASSERT_NE(pipe, nullptr);
  auto options = Options();
  std::atomic<int> exits{0};
  options.exit_process = [&] { exits.fetch_add(1); };
  auto route = std::make_shared<viewer::RelayRoute>(options);
  base::Event stop;
  route->ConnectThruBestProxy(session.route_port(), 1, stop);
  EXPECT_EQ(exits.load(), 1);
  std::string m;
  bool told = false;
  while (pipe->Read(m, 100) == 1) told = told || m == "1032|Office PC";
  EXPECT_TRUE(told);
  session.Shutdown();
}

}  // namespace

namespace {

// A relay stand-in of the test's own with extra arguments; its port.
int StartAnotherRelay(RelayRouteTest& t, std::unique_ptr<zvtest::ChildProcess>& child, std::vector<std::string> extra) {
  const auto cert = t.ca->Issue("relay-" + extra.back(), "localhost", {"DNS:localhost", "IP:127.0.0.1"});
  std::vector<std::string> argv{ZV_RELAY_PROGRAM, "--cert", cert.cert, "--key", cert.key, "--secrets", t.dir.File("secrets")};
  argv.insert(argv.end(), extra.begin(), extra.end());
  zvtest::ChildOptions o;
  o.capture_stdout = true;
  child = std::make_unique<zvtest::ChildProcess>(argv, o);
  const std::string line = child->ReadLine(kWaitMs);
  return line.rfind("RELAY PORT ", 0) == 0 ? std::stoi(line.substr(11)) : -1;
}

TEST_F(RelayRouteTest, AFailingWebServiceLeavesTheAnswerAlone) {
  const std::string ini = fx.settings();
  for (const char* status : {"404", "500"}) {
    SCOPED_TRACE(status);
    std::unique_ptr<zvtest::ChildProcess> failing;
    const int failing_port = StartAnotherRelay(*this, failing, {"--web-status", status});
    ASSERT_GT(failing_port, 0);
    viewer::WebServiceEndpoint endpoint{"localhost", failing_port};
    std::string answer = "untouched";
    EXPECT_FALSE(viewer::CallWebService(ini, 5, endpoint, "stale", "", "", "", "", "", answer));
    EXPECT_FALSE(viewer::CallWebService(ini, 99, endpoint, "", "", "", "id", "alice", "correct-horse", answer));
    EXPECT_EQ(answer, "untouched");
    fx.Set("Network Settings", "WebServicePort", std::to_string(failing_port));
    viewer::AppErrorReport report;
    report.error_code = "14";
    EXPECT_FALSE(viewer::ReportAppError(ini, report));
  }
}

// A relay that cannot take the session answers the busy text: the viewer asks the web service whether
// its token still holds and, as it does, ends the attempt without a registration; a busy answer to a
// renewed token ends it without asking again.
TEST_F(RelayRouteTest, ABusyRelayHasTheTokenCheckedAndRenewedAtMostOnce) {
  struct Case {
    const char* what;
    const char* token;
    int refusals;
    int registrations;
  };
  const Case cases[] = {
      {"active token", kToken, 0, 0},
      {"stale token, renewed", "stale", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string record = dir.File(std::string("busy-") + c.token + ".txt");
    std::unique_ptr<zvtest::ChildProcess> busy;
    const int busy_port = StartAnotherRelay(*this, busy, {"--record", record, "--busy-machine", "Office%20PC"});
    ASSERT_GT(busy_port, 0);
    fx.Set("General Settings", "proxyurl", "localhost:" + std::to_string(busy_port));
    fx.Set("Network Settings", "WebServicePort", std::to_string(busy_port));
    fx.Set("DesktopIconClick", "Username", "alice");
    fx.Set("RegSettings", "Password", "Y29ycmVjdC1ob3JzZQ==");  // "correct-horse"
    auto args = Args();
    args.AccessToken = c.token;
    base::CreateLoggerAt(dir.File(std::string("busy-") + c.token + ".log"), {.echo_stdout = false});
    viewer::ZAVClientConnection session(args, fx.Env());
    auto options = Options();
    std::atomic<int> exits{0};
    options.exit_process = [&] { exits.fetch_add(1); };
    auto route = std::make_shared<viewer::RelayRoute>(options);
    base::Event stop;
    EXPECT_FALSE(route->ConnectThruBestProxy(session.route_port(), 1, stop));
    EXPECT_EQ(exits.load(), 0);
    EXPECT_EQ(session.GetHandler(), nullptr);
    session.Shutdown();
    base::GetLogger()->Flush();
    const std::string log = zvtest::ReadFileBytes(dir.File(std::string("busy-") + c.token + ".log"));
    base::DestroyLoggerForTesting();
    EXPECT_NE(log.find(": There is some problem. Try later\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("There is some problem. Try later --else"), std::string::npos) << log;
    busy.reset();
    const std::string lines = zvtest::ReadFileBytes(record);
    const auto count = [&](const std::string& what) {
      int n = 0;
      for (size_t at = lines.find(what); at != std::string::npos; at = lines.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("CONNECT refused machine_id=_00-11-22-33-44-55 side=viewer"), c.refusals) << lines;
    EXPECT_EQ(count("CONNECT busy machine_id=_00-11-22-33-44-55 side=viewer"), 1) << lines;
    EXPECT_EQ(count("POST /cgi-bin/zav/v1/insession_indicator_new.cgi"), 1) << lines;
    EXPECT_EQ(count("POST /cgi-bin/zav/v3/register_user_client.cgi"), c.registrations) << lines;
  }
}

// The error report logs each step of its request in its own line; the service requests log nothing.
TEST_F(RelayRouteTest, TheErrorReportLogsEachStepAndServiceRequestsNothing) {
  // A port that refuses: taken, read and given back.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  const int refused = ntohs(a.sin_port);
  close(probe);
  struct Case {
    const char* name;
    int port;  // 0: the relay's own, which answers 200
    std::string lines;
  };
  const std::string steps =
      "No proxy configured\nInternet open successful\nInternet connect successful\nHttp open successful\n";
  const Case cases[] = {
      {"answered", 0, steps + "Http send request successful\nHttp query info success\nStatus code: 200\n"},
      {"refused", refused, steps + "Http send request failed:" + std::to_string(CURLE_COULDNT_CONNECT) + "\n"},
  };
  const std::string ini = fx.settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx.Set("Network Settings", "WebServicePort", std::to_string(c.port ? c.port : port));
    const std::string file = dir.File(std::string("web-") + c.name + ".log");
    base::CreateLoggerAt(file, {.echo_stdout = false});
    std::string answer;
    viewer::CallWebService(ini, 5, viewer::WebServiceEndpointOf(ini), "stale", "", "", "", "", "", answer);
    viewer::AppErrorReport report;
    report.error_code = "14";
    EXPECT_EQ(viewer::ReportAppError(ini, report), c.port == 0);
    base::DestroyLoggerForTesting();
    // Each line without its time stamp.
    std::string got;
    std::istringstream in(zvtest::ReadFileBytes(file));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t at = line.find(" : ");
      got += (at == std::string::npos ? line : line.substr(at + 3)) + "\n";
    }
    EXPECT_EQ(got, ini + "\n" + c.lines);
  }
}

TEST_F(RelayRouteTest, TheWebServiceGoesThroughTheLocalProxyWhenAsked) {
  if (!zvtest::HaveProgram("tinyproxy")) GTEST_SKIP() << "tinyproxy is missing";
  // A free port for the proxy: taken, read and given back.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  const int proxy_port = ntohs(a.sin_port);
  close(probe);
  dir.Write("tinyproxy.conf", "Port " + std::to_string(proxy_port) + "\nListen 127.0.0.1\nTimeout 60\nLogFile \"" +
                                  dir.File("tinyproxy.log") + "\"\nLogLevel Info\nMaxClients 10\nAllow 127.0.0.1\n");
  zvtest::ChildProcess proxy({"tinyproxy", "-d", "-c", dir.File("tinyproxy.conf")}, {});
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return up;
  }, kWaitMs));
  fx.Set("LocalProxy", "enableProxy", "1");
  fx.Set("LocalProxy", "IPAddress", "127.0.0.1");
  fx.Set("LocalProxy", "ProxyPort", std::to_string(proxy_port));
  const std::string ini = fx.settings();
  std::string answer;
  ASSERT_TRUE(viewer::CallWebService(ini, 5, viewer::WebServiceEndpointOf(ini), "stale", "", "", "", "", "", answer));
  EXPECT_EQ(answer, viewer::kNoActiveToken);
  viewer::AppErrorReport report;
  report.error_code = "14";
  EXPECT_TRUE(viewer::ReportAppError(ini, report));
  const std::string log = zvtest::ReadFileBytes(dir.File("tinyproxy.log"));
  EXPECT_NE(log.find("CONNECT localhost:" + std::to_string(port)), std::string::npos) << log;
}

TEST_F(RelayRouteTest, APendingFailureReportIsSentAtSetUpAndClearedOnceDelivered) {
  struct Case {
    bool delivered;
    std::string flag_after;
  };
  for (const Case& c : {Case{true, ""}, Case{false, "1"}}) {
    SCOPED_TRACE(c.delivered ? "delivered" : "refused");
    fx.Set("General Settings", "proxyurl", "localhost:" + std::to_string(port));
    viewer::ZAVClientConnection session(Args(), fx.Env());
    // A report of this session's earlier connection that could not be delivered.
    fx.Set("RegSettings", "DBEntryFailed", "1");
    fx.Set("RegSettings", "DBEntryFailedMsg", "VIEWER_WEBSOCKET_CLOSED_9");
    auto options = Options();
    std::vector<viewer::AppErrorReport> reports;
    options.report_app_error = [&](const std::string& ini, const viewer::AppErrorReport& r) {
      reports.push_back(r);
      return c.delivered && viewer::ReportAppError(ini, r);
    };
    auto route = std::make_shared<viewer::RelayRoute>(options);
    auto host = HostSide("Office%20PC");
    ASSERT_TRUE(host);
    std::thread service([&] { PlayHost(*host); });
    base::Event stop;
    ASSERT_TRUE(route->ConnectThruBestProxy(session.route_port(), 1, stop));
    service.join();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].error_code, "14");
    EXPECT_EQ(reports[0].description, "VIEWER_WEBSOCKET_CLOSED_9");
    EXPECT_EQ(reports[0].proxy, "localhost:" + std::to_string(port));
    EXPECT_EQ(reports[0].host_id, "Office PC");
    EXPECT_EQ(session.parts().reports.reason_code(), "14");
    EXPECT_EQ(fx.Get("RegSettings", "DBEntryFailed"), c.delivered ? "0" : "1");
    if (c.delivered) {
      const std::string record = zvtest::ReadFileBytes(dir.File("record.txt"));
      EXPECT_NE(record.find("POST /kvtnew/api/captureAppErrors query: username access_id machine_id machine_type "
                            "ip_address error_code error_desc proxy_addr broker_addr proxy_topic token viewer_ver "
                            "host_ver host_macid host_os host_os_ver"),
                std::string::npos)
          << record;
    }
    session.Shutdown();
  }
}

}  // namespace
