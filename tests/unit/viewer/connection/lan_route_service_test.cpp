// The LAN route against the session-service stand-in on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/byte_order.h"
#include "base/ini.h"
#include "peers/session-service/session_service.h"
#include "tests/unit/peers/session-service/fake_host_link.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/connection/lan_route.h"

namespace {

using session_service::HostLink;
using session_service::HostOutput;
using session_service::testing::FakeHostLink;

constexpr char kDisplayText[] = "1||1||1920*1080*0||0*0||800*600*4*1,1920*1080*25*1||";

class Starter final : public session_service::HostStarter {
 public:
  std::unique_ptr<HostLink> Start(session_service::HostLaunchParams) override {
    auto host = std::make_shared<FakeHostLink>();
    host->PushText(76, HostOutput::Kind::kComputerName, "HOSTPC");
    host->PushText(92, HostOutput::Kind::kDisplayText, kDisplayText);
    hosts.push_back(host);
    return std::make_unique<Forward>(host);
  }
  std::vector<std::shared_ptr<FakeHostLink>> hosts;

 private:
  struct Forward final : HostLink {
    explicit Forward(std::shared_ptr<FakeHostLink> h) : host(std::move(h)) {}
    protocol::ReadStatus ReadHostOutput(HostOutput& out) override { return host->ReadHostOutput(out); }
    bool WriteToHost(protocol::ByteView m) override { return host->WriteToHost(m); }
    long ReadHostSound(std::span<uint8_t> b) override { return host->ReadHostSound(b); }
    void Close() override { host->Close(); }
    std::shared_ptr<FakeHostLink> host;
  };
};

// A host message as the host writes it: type, big-endian length, text.
protocol::Bytes LengthAndText(uint8_t type, const std::string& text) {
  std::string wire(1, static_cast<char>(type));
  base::AppendBE32(wire, static_cast<uint32_t>(text.size()));
  wire += text;
  return protocol::Bytes(wire.begin(), wire.end());
}

// Real-time poll: the listener is a real thread reading a real socket.
template <class Predicate>
bool WaitFor(Predicate done, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

struct StandInTest : ::testing::Test {
  zvtest::SessionFixture fx;
  Starter starter;
  std::unique_ptr<session_service::SessionService> service;
  std::atomic<int> listeners{0};
  void SetUp() override {
    session_service::ServiceOptions options;
    options.ports = {0, 0, 0};
    options.handshake.key = "4242";
    options.host_description_wait_ms = 200;
    service = std::make_unique<session_service::SessionService>(options, starter);
    ASSERT_TRUE(service->Start());
    fx.Set("Network Settings", "EnableLan", "1");
  }
  void TearDown() override { service->Stop(); }
  viewer::LanRouteOptions Options() {
    viewer::LanRouteOptions o;
    const auto p = service->bound_ports();
    o.ports = {p.data, p.sound, p.usb};
    // The handler's own display parser and listener starter, counted.
    o.start_listeners = [this](viewer::SessionConnection& c) {
      listeners.fetch_add(1);
      viewer::StartLanRouteListeners(c);
    };
    return o;
  }
  viewer::ZAVClientConnectionArgs Args(const std::string& key) {
    auto a = zvtest::SessionFixture::Args();
    a.IsLANorTCP = "GO_LAN:DIRECT";
    a.HostIp = "127.0.0.1";
    a.HostKey = key;
    return a;
  }
};

TEST_F(StandInTest, RightKeyReachesTheScreenDescriptionAndStartsTheListeners) {
  viewer::ZAVClientConnection session(Args("4242"), fx.Env());
  viewer::LanRoute route(Options());
  base::Event stop;
  ASSERT_TRUE(route.ConnectOnce(session.route_port(), 1, stop));
  EXPECT_EQ(listeners.load(), 1);
  EXPECT_EQ(route.version_state().minor, 38);
  EXPECT_EQ(route.version_state().host_platform, 1);
  EXPECT_EQ(route.last_screen().desktop_name, "HOSTPC");
  EXPECT_EQ(route.last_screen().width, 1920);
  EXPECT_EQ(route.last_screen().height, 1080);
  EXPECT_EQ(starter.hosts.size(), 1u);

  // The listener runs: what the host writes after the handshake, relayed by the service, reaches the
  // session.
  starter.hosts[0]->PushForViewer(LengthAndText(131, "session-77"));
  starter.hosts[0]->PushForViewer({23, 0x00, 0x05, 0, 0, 0xD0, 0x02, 0, 0, 0, 0, 0, 0});  // 1280 x 720
  EXPECT_TRUE(WaitFor([&] { return fx.Get("Office PC", "SessionID") == "session-77"; }));
  EXPECT_TRUE(WaitFor([&] {
    int32_t w = 0, h = 0;
    session.GetRemoteScreenSize(w, h);
    return w == 1280 && h == 720;
  }));
  session.Shutdown();
}

TEST_F(StandInTest, DefaultRouteUsesTheHandlersParserAndListener) {
  viewer::ZAVClientConnection session(Args("4242"), fx.Env());
  auto o = Options();
  o.start_listeners = nullptr;  // the route's own
  viewer::LanRoute route(o);
  base::Event stop;
  ASSERT_TRUE(route.ConnectOnce(session.route_port(), 1, stop));
  EXPECT_TRUE(route.last_screen().parsed_display);
  EXPECT_EQ(route.last_screen().monitor_count, 1);
  starter.hosts[0]->PushForViewer(LengthAndText(131, "session-78"));
  EXPECT_TRUE(WaitFor([&] { return fx.Get("Office PC", "SessionID") == "session-78"; }));
  session.Shutdown();
}

TEST_F(StandInTest, WrongKeyThenThePopupsKeyIsAccepted) {
  viewer::ZAVClientConnection session(Args("wrong"), fx.Env());
  auto options = Options();
  std::vector<std::string> popup_arguments;
  options.launch_popup = [&](const std::string& argument) {
    popup_arguments.push_back(argument);
    base::WriteIniString(fx.settings(), "General Settings", "ViewerHostKey", "[4242]");
    return true;
  };
  viewer::LanRoute route(options);
  base::Event stop;
  ASSERT_TRUE(route.ConnectOnce(session.route_port(), 1, stop));
  EXPECT_EQ(popup_arguments, std::vector<std::string>{"1"});  // the first attempt's "wrong key"
  EXPECT_EQ(route.key_state().key, "4242");
  EXPECT_EQ(route.key_state().key_attempts, 0);
  EXPECT_EQ(listeners.load(), 1);
  session.Shutdown();
}

}  // namespace
