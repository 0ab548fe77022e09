// The LAN route against a scripted session service on loopback, and the connection thread's ten
// attempts ending the viewer.
#include "viewer/connection/lan_route.h"
#include "viewer/connection/relay_route.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/session/monitor_state.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/byte_order.h"
#include "base/clock.h"
#include "base/process_exit.h"
#include "tests/support/child_process.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/session/connection_attempts.h"
#include "viewer/ports/connection_type.h"
#include "viewer/session/zav_msg_handler.h"
#include "common/protocol/socket_stream.h"

namespace {

using viewer::LanRoute;
using viewer::ZAVClientConnection;

struct RouteListener {
  int fd = -1;
  uint16_t port = 0;
  RouteListener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 8);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~RouteListener() { close(fd); }
  // The next connection within `ms`, else -1.
  int Accept(int ms = 5000) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    return accept(fd, nullptr, nullptr);
  }
};

std::string ReadN(int fd, size_t n) {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    const ssize_t r = read(fd, buf, std::min(sizeof buf, n - out.size()));
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}
void Write(int fd, const std::string& s) { (void)!send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
std::string BE(uint32_t v) {
  std::string s;
  base::AppendBE32(s, v);
  return s;
}

struct LanRouteTest : ::testing::Test {
  zvtest::SessionFixture fx;
  RouteListener video, sound, usb;
  viewer::ZAVClientConnectionArgs Args() {
    auto a = zvtest::SessionFixture::Args();
    a.IsLANorTCP = "GO_LAN:DIRECT";
    a.HostIp = "127.0.0.1";
    return a;
  }
  viewer::LanRouteOptions Options() {
    viewer::LanRouteOptions o;
    o.ports = {video.port, sound.port, usb.port};
    o.parse_display = [](viewer::ZAVMsgHandler&, const std::string& text) -> std::optional<viewer::DisplayTextParse> {
      viewer::DisplayTextParse p;
      if (std::sscanf(text.c_str(), "%d||%d||%d", &p.monitor_count, &p.width, &p.height) != 3) return std::nullopt;
      return p;
    };
    o.start_listeners = [this](viewer::SessionConnection&) { listeners_started.fetch_add(1); };
    return o;
  }
  std::atomic<int> listeners_started{0};

  // What the viewer sent during a whole handshake, as the host side read it.
  struct HandshakeSeen {
    std::string digit, record, confirmation, answer, key_block, lock;
  };
  // The host's side of a whole LAN handshake up to the screen description; the sockets are held until
  // the viewer has taken the connection.
  std::thread ServeHandshake(HandshakeSeen* seen, std::string version = "RFB 007.038\n",
                             std::string display = "1||1366||768") {
    return std::thread([this, seen, version, display] {
      const int v = video.Accept(), s = sound.Accept(), u = usb.Accept();
      HandshakeSeen got;
      got.digit = ReadN(v, 1);
      got.record = ReadN(v, 2040);
      got.confirmation = ReadN(v, 1);
      Write(v, version);
      got.answer = ReadN(v, 12);
      Write(v, BE(protocol::kAuthScheme));
      got.key_block = ReadN(v, 100);
      Write(v, BE(0));
      Write(v, BE(7) + "HOST-PC");
      Write(v, BE(static_cast<uint32_t>(display.size())) + display);
      got.lock = ReadN(v, 2);
      ReadN(v, 1);
      close(v), close(s), close(u);
      if (seen) *seen = std::move(got);
    });
  }
};

TEST_F(LanRouteTest, HandshakeReachesTheScreenDescriptionAndStartsTheListeners) {
  fx.Set("Network Settings", "EnableLan", "1");
  for (const auto& [key, value] : {std::pair<const char*, const char*>{"CustName", "Ada"}, {"EmailID", "ada@example.org"},
                                   {"Description", "desk 4"}, {"GroupID", "G-1"}, {"Assignme", "bob"}})
    fx.Set("Office PC", key, value);
  ZAVClientConnection session(Args(), fx.Env());
  auto route = std::make_shared<LanRoute>(Options());

  HandshakeSeen seen;
  std::thread service = ServeHandshake(&seen);

  base::Event stop;
  ASSERT_TRUE(route->ConnectOnce(session.route_port(), 1, stop));
  EXPECT_EQ(listeners_started.load(), 1);
  ASSERT_NE(session.GetHandler(), nullptr);
  EXPECT_TRUE(route->lan_usb());
  EXPECT_EQ(route->last_screen().fb_width, 1356);
  EXPECT_EQ(route->last_screen().host_machine_name, "HOST-PC");
  EXPECT_EQ(viewer::CConnection::getInstance()->getConnectionType(), viewer::kConnectionLan);
  EXPECT_EQ(viewer::CConnection::getInstance()->getPort(), 5970);
  // The helpers are told "0" for the host: the LAN record keeps no host text.
  EXPECT_STREQ(viewer::CConnection::getInstance()->getHostAddress().data(), "");
  // The set-up's endpoint record names the session's topic, host and files.
  EXPECT_TRUE(session.parts().connection_state.HasSocketRecord());
  // The record's level keeps the host section's customer texts in the session.
  EXPECT_EQ(session.route_port().customer_texts(), (viewer::CustomerTexts{"Ada", "ada@example.org", "desk 4", "G-1", "bob"}));
  EXPECT_EQ(viewer::CConnection::getInstance()->reservedOperationA(), -1);
  EXPECT_EQ(viewer::CConnection::getInstance()->reservedOperationB(), -1);
  session.Shutdown();
  service.join();

  EXPECT_EQ(seen.digit, "5");
  // The handshake's last step tells the host the lock-on-session-end choice on the new connection.
  EXPECT_EQ(seen.lock, std::string("\x7c\x00", 2));
  ASSERT_EQ(seen.record.size(), 2040u);
  EXPECT_STREQ(seen.record.c_str() + 1863, "Office PC");
  EXPECT_STREQ(seen.record.c_str() + 261, "");  // no [AT] entry for the user
  EXPECT_EQ(seen.confirmation, "1");
  EXPECT_EQ(seen.answer, "RFB 007.038\n");
  EXPECT_EQ(seen.key_block, protocol::TransformKeyBlock("4242", protocol::kAuthScheme, 100));
  EXPECT_EQ(fx.Get("Office PC", "RMValue"), "1");
}

// The described display gives the handler the host's monitor count and the session its
// multi-monitor-host flag before any display change arrives.
// The lock message of a handshake goes through the connection being set up, before the session holds
// it, and a write that fails is what the handshake hears.
TEST_F(LanRouteTest, TheHandshakesLockMessageGoesThroughTheNewConnection) {
  ZAVClientConnection session(Args(), fx.Env());
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  // A message that never comes ends the read rather than the test run.
  const timeval bound{10, 0};
  setsockopt(sv[1], SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  protocol::SocketStream stream(sv[0]);
  viewer::ZAVMsgHandler handler;
  handler.SetLanSockets(&stream, nullptr);
  ASSERT_EQ(session.GetHandler(), nullptr);
  EXPECT_TRUE(session.route_port().ApplyLockOnSessionEndAndCheck(handler));
  EXPECT_EQ(ReadN(sv[1], 2), std::string("\x7c\x00", 2));
  close(sv[1]);
  EXPECT_FALSE(session.route_port().ApplyLockOnSessionEndAndCheck(handler));
  session.Shutdown();
}

TEST_F(LanRouteTest, TheDescribedDisplayGivesTheHostsMonitorCount) {
  struct Case {
    const char* display;
    int count;
    bool several;
  };
  for (const Case& c : {Case{"1||1366||768", 1, false}, Case{"2||1920||1080", 2, true}, Case{"3||1920||1080", 3, true}}) {
    SCOPED_TRACE(c.display);
    fx.Set("Network Settings", "EnableLan", "1");
    ZAVClientConnection session(Args(), fx.Env());
    auto route = std::make_shared<LanRoute>(Options());
    std::thread host = ServeHandshake(nullptr, "RFB 007.038\n", c.display);
    base::Event stop;
    EXPECT_TRUE(route->ConnectOnce(session.route_port(), 1, stop));
    host.join();
    ASSERT_NE(session.GetHandler(), nullptr);
    EXPECT_EQ(session.GetHandler()->monitors().monitor_count.load(), c.count);
    EXPECT_EQ(session.IsMultiMonitorHost(), c.several);
    session.Shutdown();
  }
}

// A host below level 23 has no sticky note: the menu set-up greys it.
// The set-up shows the monitor the host was last shown on; -1 is every monitor in a window of its own.
TEST_F(LanRouteTest, TheSetUpSelectsTheRememberedMonitor) {
  struct Case {
    const char* remote_resolution;
    int monitor_type;
  } cases[] = {{"", 1}, {"1920*1080;2;", 2}, {"1920*1080;-1;", viewer::kMonitorTypeSplitView}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote_resolution);
    fx.Set("Network Settings", "EnableLan", "1");
    fx.Set("Office PC", "HostOS", "1");
    fx.Set("00-11-22-33-44-55", "RemoteResolution", c.remote_resolution);
    viewer::SetCurrentMonitorTypeValue(7);
    ZAVClientConnection session(Args(), fx.Env());
    auto route = std::make_shared<LanRoute>(Options());
    std::thread service = ServeHandshake(nullptr);
    base::Event stop;
    ASSERT_TRUE(route->ConnectOnce(session.route_port(), 1, stop));
    EXPECT_EQ(viewer::GetCurrentMonitorType(), c.monitor_type);
    EXPECT_EQ(session.IsMultipleWindowMode(), c.monitor_type == viewer::kMonitorTypeSplitView);
    session.Shutdown();
    service.join();
  }
  viewer::SetCurrentMonitorTypeValue(1);
}

TEST_F(LanRouteTest, AHostBelowLevel23HasNoStickyNote) {
  for (const auto& [version, held] : {std::pair{"RFB 007.022\n", true}, std::pair{"RFB 007.038\n", false}}) {
    SCOPED_TRACE(version);
    fx.Set("Network Settings", "EnableLan", "1");
    ZAVClientConnection session(Args(), fx.Env());
    auto route = std::make_shared<LanRoute>(Options());
    std::thread host = ServeHandshake(nullptr, version);
    base::Event stop;
    EXPECT_TRUE(route->ConnectOnce(session.route_port(), 1, stop));
    host.join();
    session.SetInitialMenuItems(false);
    EXPECT_EQ(session.menus().IsItemHeldDisabled(viewer::menu::kStickyNote), held);
    session.Shutdown();
  }
}

// The relay proxy the host is told of becomes the session's best proxy once the record is written,
// and is said before the confirmation goes.
TEST_F(LanRouteTest, TheWrittenRecordsProxyBecomesTheBestProxy) {
  fx.Set("Network Settings", "EnableLan", "1");
  fx.Set("Office PC", "HostBestProxy1", "relayA.example:443,relayB.example:443");
  zvtest::LogCapture log;
  ZAVClientConnection session(Args(), fx.Env());
  auto route = std::make_shared<LanRoute>(Options());
  HandshakeSeen seen;
  std::thread service = ServeHandshake(&seen);
  base::Event stop;
  ASSERT_TRUE(route->ConnectOnce(session.route_port(), 1, stop));
  EXPECT_EQ(session.route_port().GetBestProxy(), "relayA.example");
  session.Shutdown();
  service.join();
  ASSERT_EQ(seen.record.size(), 2040u);
  EXPECT_STREQ(seen.record.c_str() + 1, "relayA.example");
  const std::string text = log.Text();
  const size_t said = text.find("LAN_ENHANCEMENT :WriteExact Initial Info Success, Best Proxy : relayA.example");
  ASSERT_NE(said, std::string::npos);
  EXPECT_LT(said, text.find("LAN_ENHANCEMENT : Sent InitData as 1 to host and result is : 1"));
}

// The host's monitor table and first picture can wait in the socket when the readers start; what
// the reader does with them answers the host through the session, which must hold the connection by
// then.
TEST_F(LanRouteTest, TheReadersStartOnceTheSessionHoldsTheConnection) {
  fx.Set("Network Settings", "EnableLan", "1");
  ZAVClientConnection session(Args(), fx.Env());
  auto options = Options();
  std::mutex mu;
  std::condition_variable cv;
  bool looked = false;
  viewer::ZAVMsgHandler* seen = nullptr;
  options.start_listeners = [&](viewer::SessionConnection& c) {
    c.StartListener([&] {
      auto h = session.GetHandler();
      std::lock_guard lock(mu);
      seen = h.get();
      looked = true;
      cv.notify_all();
    });
    // A reader started ahead of the hand-over looks at once; give it the chance to.
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return looked; });
  };
  auto route = std::make_shared<LanRoute>(options);
  std::thread service = ServeHandshake(nullptr);
  base::Event stop;
  ASSERT_TRUE(route->ConnectOnce(session.route_port(), 1, stop));
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return looked; }));
  }
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(seen, session.GetHandler().get());
  session.Shutdown();
  service.join();
}

// What the first picture lets a user start (file transfer, a drop) launches its helper on the route
// the record names: it names the LAN route before the first reader runs.
TEST_F(LanRouteTest, TheRecordNamesTheLanRouteBeforeTheReadersStart) {
  fx.Set("Network Settings", "EnableLan", "1");
  ZAVClientConnection session(Args(), fx.Env());
  viewer::CConnection::resetInstance();
  viewer::CConnection::getInstanceForType(viewer::kConnectionWebSocket)->setHostAndPort("relay.example", 443);
  auto options = Options();
  int32_t type_seen = 0, port_seen = 0;
  options.start_listeners = [&](viewer::SessionConnection&) {
    viewer::CConnection* c = viewer::CConnection::getInstance();
    type_seen = c->getConnectionType();
    port_seen = c->getPort();
  };
  auto route = std::make_shared<LanRoute>(options);
  std::thread service = ServeHandshake(nullptr);
  base::Event stop;
  ASSERT_TRUE(route->ConnectOnce(session.route_port(), 1, stop));
  EXPECT_EQ(type_seen, viewer::kConnectionLan);
  EXPECT_EQ(port_seen, 5970);
  EXPECT_EQ(viewer::CConnection::getInstance()->getConnectionType(), viewer::kConnectionLan);
  session.Shutdown();
  service.join();
}

TEST_F(LanRouteTest, LanRouteIsTriedOncePerProcess) {
  fx.Set("Network Settings", "EnableLan", "1");
  ZAVClientConnection session(Args(), fx.Env());
  auto route = std::make_shared<LanRoute>(Options());
  std::thread service([&] {
    const int v = video.Accept(), s = sound.Accept(), u = usb.Accept();
    ReadN(v, 2042);
    close(v), close(s), close(u);  // the service goes away before the version text
  });
  base::Event stop;
  EXPECT_FALSE(route->ConnectOnce(session.route_port(), 1, stop));
  service.join();
  EXPECT_TRUE(route->lan_tried());
  for (int attempt = 2; attempt <= 3; ++attempt) EXPECT_FALSE(route->ConnectOnce(session.route_port(), attempt, stop));
  EXPECT_EQ(video.Accept(100), -1);  // no second LAN connection
}

// A report an earlier connection could not deliver goes out again, as code 14, once the LAN sockets are
// up; the pending mark is cleared whatever the service answers.
TEST_F(LanRouteTest, APendingFailureReportIsSentAgainOnTheLanPath) {
  // In order: the keys are missing until a case writes them.
  struct Case {
    const char* pending;  // [RegSettings] DBEntryFailed; null: left as it is
    const char* message;  // [RegSettings] DBEntryFailedMsg; null: left as it is
    bool service_takes_it;
    bool sent;
    const char* description;
  } cases[] = {
      {nullptr, nullptr, true, false, ""},
      {"1", nullptr, true, true, "0"},
      {"1", "socket closed", true, true, "socket closed"},
      {"1", "lost", false, true, "lost"},
      {"0", "lost", true, false, ""},
      {"", "lost", true, false, ""},
      {"yes", "lost", true, false, ""},
  };
  fx.Set("Network Settings", "EnableLan", "1");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pending ? c.pending : "(none)") + "/" + (c.message ? c.message : "(none)"));
    ZAVClientConnection session(Args(), fx.Env());
    // Set after the session's own start-up, which sends what is pending then.
    if (c.pending) fx.Set("RegSettings", "DBEntryFailed", c.pending);
    if (c.message) fx.Set("RegSettings", "DBEntryFailedMsg", c.message);
    const std::string pending_before = fx.Get("RegSettings", "DBEntryFailed");
    session.route_port().SetBestProxy("relay7.example");
    auto options = Options();
    std::vector<viewer::AppErrorReport> reports;
    options.report_app_error = [&](const std::string&, const viewer::AppErrorReport& r) {
      reports.push_back(r);
      return c.service_takes_it;
    };
    auto route = std::make_shared<LanRoute>(options);
    std::thread service([&] {
      const int v = video.Accept(), s = sound.Accept(), u = usb.Accept();
      ReadN(v, 2042);
      close(v), close(s), close(u);
    });
    base::Event stop;
    EXPECT_FALSE(route->ConnectOnce(session.route_port(), 1, stop));
    service.join();
    if (!c.sent) {
      EXPECT_TRUE(reports.empty());
      EXPECT_EQ(fx.Get("RegSettings", "DBEntryFailed"), pending_before);
    } else {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].error_code, "14");
      EXPECT_EQ(reports[0].description, c.description);
      EXPECT_EQ(reports[0].port, 443);
      EXPECT_EQ(reports[0].proxy, "relay7.example");
      EXPECT_EQ(reports[0].host_id, "Office PC");
      EXPECT_EQ(fx.Get("RegSettings", "DBEntryFailed"), "0");
      EXPECT_EQ(fx.Get("RegSettings", "DBEntryFailedMsg"), "");
      EXPECT_EQ(session.parts().reports.reason_code(), "14");
    }
    session.Shutdown();
  }
}

// Each failed try of the LAN route keeps the address and what stopped it, in words a user can act on.
TEST_F(LanRouteTest, AFailedLanTrySaysWhereAndWhy) {
  uint16_t closed_port = 0;
  {
    RouteListener gone;
    closed_port = gone.port;
  }
  struct Case {
    const char* host_ip;
    bool lan_on;
    bool refused;  // the video port is one nothing listens on
    std::string line;
  } cases[] = {
      {"127.0.0.1", true, true,
       "LAN route to 127.0.0.1: port " + std::to_string(closed_port) + ": Connection refused (error 111) (attempt 1)"},
      {"host.example", true, false, "LAN route to host.example: \"host.example\" is not an IPv4 address (attempt 1)"},
      {"127.0.0.1", false, false, "LAN route: not tried: [Network Settings] EnableLan is not 1 (attempt 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fx.Set("Network Settings", "EnableLan", c.lan_on ? "1" : "0");
    auto args = Args();
    args.HostIp = c.host_ip;
    ZAVClientConnection session(args, fx.Env());
    auto options = Options();
    if (c.refused) options.ports.video = closed_port;
    auto route = std::make_shared<LanRoute>(options);
    base::Event stop;
    EXPECT_FALSE(route->ConnectOnce(session.route_port(), 1, stop));
    const auto lines = session.parts().connection_state.RouteFailureLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.line);
    session.Shutdown();
  }
}

TEST_F(LanRouteTest, TenFailedAttemptsTellTheLauncherAndEndTheViewer) {
  fx.Set("General Settings", "Pipe", "T1");
  auto server = fx.ipc().CreatePipeServer(viewer::PipeClient::PipeName("T1"));
  ASSERT_NE(server, nullptr);
  base::ScopedTestExit test_exit;
  base::FakeClock clock;
  base::ScopedClockOverride over(clock);
  viewer::SessionServices services;
  auto route = std::make_shared<LanRoute>(Options());  // EnableLan unset, old account: every attempt fails
  services.route = route;
  ZAVClientConnection session(Args(), fx.Env(services));
  auto pipe = server->Accept(5000);
  ASSERT_NE(pipe, nullptr);
  session.StartConnectionThread();
  std::vector<std::string> messages;
  for (int i = 0; i < 4000 && !test_exit.exited(); ++i) {
    clock.Advance(500);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(test_exit.exited());
  // A viewer that never reached its host has failed, and says so to whoever started it.
  EXPECT_EQ(test_exit.code(), viewer::kExitUnableToConnect);
  EXPECT_EQ(session.parts().connection_state.RouteFailureLines(),
            (std::vector<std::string>{
                "LAN route: not tried: [Network Settings] EnableLan is not 1 (attempt 1)",
                "relay route: not tried: the launch marks the account as an old one (IsNewAcc 0) (attempts 1 to 10, "
                "10 times)"}));
  std::string m;
  while (pipe->Read(m, 100) == 1) messages.push_back(m);
  int retries = 0;
  for (const auto& msg : messages) retries += msg.rfind("1007|", 0) == 0;
  EXPECT_EQ(retries, 9);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().rfind("1017|Office PC", 0), 0u) << messages.back();
  EXPECT_EQ(session.connection_code(), "102");
  EXPECT_FALSE(route->lan_tried());
  session.Shutdown();
}

// While a lost session is being reconnected the launcher already shows its own reconnecting state: the
// retries are only logged, and the final failure still reaches it.
TEST_F(LanRouteTest, DuringAReconnectionTheRetriesAreNotToldToTheLauncher) {
  fx.Set("General Settings", "Pipe", "T2");
  auto server = fx.ipc().CreatePipeServer(viewer::PipeClient::PipeName("T2"));
  ASSERT_NE(server, nullptr);
  zvtest::LogCapture log;
  base::ScopedTestExit test_exit;
  base::FakeClock clock;
  base::ScopedClockOverride over(clock);
  viewer::SessionServices services;
  services.route = std::make_shared<LanRoute>(Options());  // every attempt fails
  ZAVClientConnection session(Args(), fx.Env(services));
  auto pipe = server->Accept(5000);
  ASSERT_NE(pipe, nullptr);
  session.parts().connection_state.disconnect_in_progress().store(true);
  session.StartConnectionThread();
  for (int i = 0; i < 4000 && !test_exit.exited(); ++i) {
    clock.Advance(500);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(test_exit.exited());
  std::vector<std::string> messages;
  std::string m;
  while (pipe->Read(m, 100) == 1) messages.push_back(m);
  for (const auto& msg : messages) EXPECT_NE(msg.rfind("1007|", 0), 0u) << msg;
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().rfind("1017|Office PC", 0), 0u) << messages.back();
  for (int attempt = 1; attempt <= 9; ++attempt)
    EXPECT_EQ(log.Count("RECONNECT : " + std::to_string(attempt) + " : block sending 1007 to suite"), 1u) << attempt;
  EXPECT_EQ(log.Count("block sending 1007"), 9u);
  session.Shutdown();
}

// Once a session has shown video, a host that is lost is given ten seconds between attempts, also after
// the loss has cleared the connection's own first-picture mark; before any picture, two.
TEST_F(LanRouteTest, RetriesWaitTenSecondsOnceVideoWasShown) {
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "after a picture and a loss" : "before any picture");
    zvtest::LogCapture log;
    base::ScopedTestExit test_exit;
    base::FakeClock clock;
    base::ScopedClockOverride over(clock);
    viewer::SessionServices services;
    services.route = std::make_shared<LanRoute>(Options());  // every attempt fails
    ZAVClientConnection session(Args(), fx.Env(services));
    if (shown) {
      session.OnFirstframeReceived();
      session.OnDisconnect();  // starts the connection thread, as a loss does
    } else {
      session.StartConnectionThread();
    }
    auto retries = [&] { return log.Count("Connection failed, trying again."); };
    ASSERT_TRUE(zvtest::WaitUntil([&] { return retries() >= 1; }, 30'000));
    const int64_t failed_at = clock.NowMs();
    // The clock moves only while the thread waits; the second failure comes after its whole wait.
    while (retries() < 2 && clock.NowMs() - failed_at < 20'000) {
      clock.Advance(500);
      zvtest::WaitUntil([&] { return retries() >= 2; }, 50);
    }
    ASSERT_EQ(retries(), 2u);
    const int64_t waited = clock.NowMs() - failed_at;
    if (shown) EXPECT_GE(waited, 10'000);
    else EXPECT_LT(waited, 10'000);
    // The session's waiters time out on this clock as well.
    std::atomic<bool> down{false};
    std::thread closer([&] {
      session.Shutdown();
      down.store(true);
    });
    while (!down.load()) {
      clock.Advance(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    closer.join();
  }
}

TEST(SocketRecordTls, FreeSSLForgetsTheSessionItShutsDownAndLeavesARecordWithoutOne) {
  auto record = viewer::SocketRecord::Make("topic-1", "Office PC", "", "/opt/zv/viewer-rc4.key", "/opt/zv/rootcert.pem",
                                           "/tmp/ZAVSettings.ini");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->key_path(), "/opt/zv/viewer-rc4.key");
  EXPECT_EQ(record->cert_path(), "/opt/zv/rootcert.pem");
  EXPECT_EQ(record->buffer_size(), 1024);
  viewer::FreeSSL(*record);  // none held: nothing to do
  EXPECT_EQ(record->tls(), nullptr);

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(ctx, nullptr);
  SSL* ssl = SSL_new(ctx);
  ASSERT_NE(ssl, nullptr);
  record->set_tls(ssl);
  viewer::FreeSSL(*record);
  EXPECT_EQ(record->tls(), nullptr);
  SSL_free(ssl);
  SSL_CTX_free(ctx);

  // A path that does not fit its 256-character field makes no record.
  EXPECT_EQ(viewer::SocketRecord::Make("t", "h", "", std::string(256, 'k'), "c", "s"), nullptr);
  EXPECT_EQ(viewer::SocketRecord::Make("t", "h", "", "k", std::string(256, 'c'), "s"), nullptr);
}

TEST(AttemptLoop, DecisionAfterAFailedAttempt) {
  using viewer::AttemptStep;
  EXPECT_EQ(viewer::DecideAfterFailedAttempt(1, false, 0), AttemptStep::kRetry);
  EXPECT_EQ(viewer::DecideAfterFailedAttempt(9, false, 0), AttemptStep::kRetry);
  EXPECT_EQ(viewer::DecideAfterFailedAttempt(10, false, 0), AttemptStep::kExit);
  EXPECT_EQ(viewer::DecideAfterFailedAttempt(3, true, 9), AttemptStep::kForceReconnect);
  EXPECT_EQ(viewer::DecideAfterFailedAttempt(3, true, 10), AttemptStep::kExit);
  EXPECT_EQ(viewer::RetryWaitMs(false), 2000);
  EXPECT_EQ(viewer::RetryWaitMs(true), 10000);
  EXPECT_EQ(viewer::DecideLanTry("1", "LAN CONNECTION", true), viewer::LanDecision::kTry);
  EXPECT_EQ(viewer::DecideLanTry("0", "LAN CONNECTION", true), viewer::LanDecision::kLanDisabled);
  EXPECT_EQ(viewer::DecideLanTry("", "LAN CONNECTION", true), viewer::LanDecision::kLanDisabled);
  EXPECT_EQ(viewer::DecideLanTry("1", "TCP CONNECTION", true), viewer::LanDecision::kNotLanSession);
  EXPECT_EQ(viewer::DecideLanTry("1", "LAN CONNECTION", false), viewer::LanDecision::kAlreadyTried);
}

}  // namespace

namespace {

// The session has one key and one set of protocol levels. A key the popup gave and the LAN host
// accepted, and a level-22 host's cleared flags, are what the relay route starts from when the LAN is
// used up, not the launcher's key and fresh flags.
TEST_F(LanRouteTest, TheRelayStartsFromTheKeyAndLevelsTheLanLeft) {
  fx.Set("Network Settings", "EnableLan", "1");
  auto args = Args();
  args.IsNewAcc = true;
  args.HostKey = "launcher-key";
  ZAVClientConnection session(args, fx.Env());
  auto options = Options();
  int popups = 0;
  options.launch_popup = [&](const std::string&) {
    ++popups;
    base::WriteIniString(fx.settings(), "General Settings", "ViewerHostKey", "[typed-key]");
    return true;
  };
  viewer::RelayRouteOptions relay_options;
  relay_options.channel.settings_path = fx.settings();
  relay_options.channel.opener = [](const viewer::WebSocketOpenRequest&) -> std::unique_ptr<easywsclient::WebSocket> {
    return nullptr;  // no relay to be had: the attempt fails at once
  };
  relay_options.web_service = [](const std::string&, int, const viewer::WebServiceEndpoint&, const std::string&,
                                 const std::string&, const std::string&, const std::string&, const std::string&,
                                 const std::string&, std::string&) { return false; };
  relay_options.report_app_error = [](const std::string&, const viewer::AppErrorReport&) { return false; };
  relay_options.exit_process = [] {};
  relay_options.broker_limit_ms = 1;
  auto relay = std::make_shared<viewer::RelayRoute>(relay_options);
  options.relay = relay;
  auto route = std::make_shared<LanRoute>(options);
  std::string first_block, second_block;
  std::thread host([&] {
    const int v = video.Accept(), s = sound.Accept(), u = usb.Accept();
    ReadN(v, 1 + 2040 + 1);
    Write(v, "RFB 007.022\n");
    ReadN(v, 12);
    Write(v, BE(protocol::kAuthScheme));
    first_block = ReadN(v, 100);
    Write(v, BE(1));  // the launcher's key is wrong
    Write(v, BE(protocol::kAuthScheme));
    second_block = ReadN(v, 100);
    Write(v, BE(0));  // the typed one is right
    Write(v, BE(7) + "HOST-PC");
    const std::string display = "1||1366||768";
    Write(v, BE(static_cast<uint32_t>(display.size())) + display);
    ReadN(v, 1);
    close(v), close(s), close(u);
  });
  base::Event stop;
  ASSERT_TRUE(route->ConnectOnce(session.route_port(), 1, stop));
  host.join();
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(second_block, protocol::TransformKeyBlock("typed-key", protocol::kAuthScheme, 100));
  ASSERT_EQ(route->key_state().key, "typed-key");

  EXPECT_FALSE(route->ConnectOnce(session.route_port(), 2, stop));
  EXPECT_EQ(relay->key_state().key, "typed-key");
  EXPECT_EQ(relay->key_state().key_attempts, 0);  // the accepted key ended the count
  EXPECT_FALSE(relay->version_state().level23);
  EXPECT_FALSE(relay->version_state().level24);
  session.Shutdown();
}

}  // namespace
