// The LAN route against the session-service stand-in on loopback.
#include <gtest/gtest.h>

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

// The count, then the current size from the "W*H*x" field.
std::optional<viewer::DisplayTextParse> ParseForTest(viewer::ZAVMsgHandler&, const std::string& text) {
  viewer::DisplayTextParse p;
  int current = 0;
  if (std::sscanf(text.c_str(), "%d||%d||%d*%d", &p.monitor_count, &current, &p.width, &p.height) != 4)
    return std::nullopt;
  return p;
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
    o.parse_display = ParseForTest;
    o.start_listeners = [this](viewer::SessionConnection&) { listeners.fetch_add(1); };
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
  ASSERT_TRUE(route.ConnectOnce(session, 1, stop));
  EXPECT_EQ(listeners.load(), 1);
  EXPECT_EQ(route.version_state().minor, 38);
  EXPECT_EQ(route.version_state().host_platform, 1);
  EXPECT_EQ(route.last_screen().desktop_name, "HOSTPC");
  EXPECT_EQ(route.last_screen().width, 1920);
  EXPECT_EQ(route.last_screen().height, 1080);
  EXPECT_EQ(starter.hosts.size(), 1u);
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
  ASSERT_TRUE(route.ConnectOnce(session, 1, stop));
  EXPECT_EQ(popup_arguments, std::vector<std::string>{"1"});  // the first attempt's "wrong key"
  EXPECT_EQ(route.key_state().key, "4242");
  EXPECT_EQ(route.key_state().key_attempts, 0);
  EXPECT_EQ(listeners.load(), 1);
  session.Shutdown();
}

}  // namespace
