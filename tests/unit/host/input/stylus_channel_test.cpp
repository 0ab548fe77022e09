#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/ini.h"
#include "host/app/edition_policy.h"
#include "host/app/host_loggers.h"
#include "host/input/stylus_websock.h"
#include "platform/input/recorded_pen.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"

namespace host {
namespace {

// An open websocket whose sends are recorded and whose received messages are queued by the test.
class QueueWebSocket final : public easywsclient::WebSocket {
 public:
  void Push(std::vector<uint8_t> m) {
    std::lock_guard l(mu_);
    in_.push_back(std::move(m));
  }
  std::vector<std::vector<uint8_t>> sent() {
    std::lock_guard l(mu_);
    return sent_;
  }
  void flushTx() override {}
  void pollRx() override {}
  std::optional<easywsclient::Bytes> receiveMessage(bool* text) override {
    std::lock_guard l(mu_);
    *text = false;
    if (in_.empty()) return std::nullopt;
    auto m = in_.front();
    in_.pop_front();
    return m;
  }
  void sendText(const std::string&) override {}
  void sendBinaryBytes(std::span<const uint8_t> m) override {
    std::lock_guard l(mu_);
    sent_.emplace_back(m.begin(), m.end());
  }
  void sendBinaryString(const std::string&) override {}
  void sendPingFrame() override {}
  void closeConnection() override { state_ = easywsclient::ReadyState::Closed; }
  easywsclient::ReadyState readyState() const override { return state_.load(); }
  int socketHandle() const override { return -1; }
  void dispatchText(const std::function<void(const std::string&)>&) override {}

 private:
  std::mutex mu_;
  std::deque<std::vector<uint8_t>> in_;
  std::vector<std::vector<uint8_t>> sent_;
  std::atomic<easywsclient::ReadyState> state_{easywsclient::ReadyState::Open};
};

// Hands out views of one shared QueueWebSocket.
struct Forward final : easywsclient::WebSocket {
  explicit Forward(std::shared_ptr<QueueWebSocket> w) : w(std::move(w)) {}
  void flushTx() override {}
  void pollRx() override {}
  std::optional<easywsclient::Bytes> receiveMessage(bool* t) override { return w->receiveMessage(t); }
  void sendText(const std::string&) override {}
  void sendBinaryBytes(std::span<const uint8_t> m) override { w->sendBinaryBytes(m); }
  void sendBinaryString(const std::string&) override {}
  void sendPingFrame() override {}
  void closeConnection() override { w->closeConnection(); }
  easywsclient::ReadyState readyState() const override { return w->readyState(); }
  int socketHandle() const override { return -1; }
  void dispatchText(const std::function<void(const std::string&)>&) override {}
  std::shared_ptr<QueueWebSocket> w;
};

template <typename Pred>
bool WaitFor(Pred pred) {
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

std::array<uint8_t, 357> OnRequest(const std::string& relay, const std::string& id) {
  return protocol::RemoteStylusRequest{relay, id, 1}.Serialize();
}

class StylusChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = dir_.File("ZAVSettings.ini");
    SetStylusRelayHost("");
  }
  StylusWebsockDeps Deps() {
    StylusWebsockDeps d;
    d.settings_path = ini_;
    d.make_injector = [this] {
      PenInjectorDeps p;
      p.make_pen = pens_.Factory();
      return p;
    };
    d.open = [this](const std::string& url, const easywsclient::ConnectOptions& o) -> std::unique_ptr<easywsclient::WebSocket> {
      std::lock_guard l(mu_);
      urls_.push_back(url);
      timeouts_.push_back(o.tls_session_timeout_s);
      host_forms_.push_back(o.host_form);
      if (!ws_) return nullptr;
      return std::make_unique<Forward>(ws_);
    };
    d.clock = &clock_;
    return d;
  }
  std::vector<std::string> urls() {
    std::lock_guard l(mu_);
    return urls_;
  }

  zvtest::LogCapture log_;
  zvtest::TempDir dir_;
  std::string ini_;
  platform::input::RecordedPenLog pens_;
  std::mutex mu_;
  std::vector<std::string> urls_;
  std::vector<long> timeouts_;
  std::vector<bool> host_forms_;
  std::shared_ptr<QueueWebSocket> ws_;
  base::FakeClock clock_;
};

TEST_F(StylusChannelTest, CredentialsAndUrlFollowTheServiceType) {
  struct Case { std::string service_type; std::string want_user, want_token; };
  base::WriteIniString(ini_, "RegSettings", "Username", "alice");
  base::WriteIniString(ini_, "alice", "HostPT", "pt-alice");
  base::WriteIniString(ini_, "alice", "HostAT", "at alice/&");
  base::WriteIniString(ini_, "RegSettings Instant", "HostPT", "pt-instant");
  base::WriteIniString(ini_, "RegSettings Instant", "HostAT", "at-instant");
  base::WriteIniString(ini_, "Network Settings", "StylusRelayAllowList", "example.test, localhost");
  const std::vector<Case> cases = {
      {"2", "pt-alice", "at%20alice%2F%26"},
      {"1", "pt-instant", "at-instant"},
      {"3", "pt-instant", "at-instant"},
      {"4", "", ""},
  };
  for (const auto& c : cases) {
    base::WriteIniString(ini_, "General Settings", "ServiceType", c.service_type);
    StylusWebsock stylus(Deps());
    stylus.Connect(OnRequest("relay.example.test:8443", "V7_HOST_3_stylus"));
    EXPECT_TRUE(stylus.listening());
    stylus.Disconnect();
    ASSERT_FALSE(urls().empty());
    EXPECT_EQ(urls().back(), "wss://relay.example.test:8443/proxy/connect?username=" + c.want_user +
                                 "&action=start_host_machine&machine_id=V7_HOST_3_stylus&token=" + c.want_token +
                                 "&auth=true")
        << c.service_type;
  }
  EXPECT_EQ(timeouts_.back(), 300);
  EXPECT_TRUE(host_forms_.back());
  // The token never reaches the log.
  EXPECT_FALSE(log_.Contains("at-instant"));
  EXPECT_FALSE(log_.Contains("at%20alice"));
  EXPECT_TRUE(log_.Contains("&token=***&auth=true"));
}

TEST_F(StylusChannelTest, AnEmptyRelayTakesTheDefaultAndOnlyAllowedRelaysAreContacted) {
  base::WriteIniString(ini_, "General Settings", "ServiceType", "4");
  {
    StylusWebsock stylus(Deps());
    stylus.Connect(OnRequest("", "id_stylus"));
  }
  ASSERT_EQ(urls().size(), 1u);
  EXPECT_EQ(urls()[0].rfind("wss://relay.zovizuvo.com/proxy/connect?", 0), 0u) << urls()[0];

  struct Case { std::string host; bool allowed; };
  const std::vector<Case> cases = {
      {"relay2.zovizuvo.com", true}, {"zovizuvo.com:443", true},   {"evilzovizuvo.com", false},
      {"zovizuvo.com.evil.net", false}, {"a/b.zovizuvo.com", false}, {"relay.zovizuvo.com:x", false},
      {"attacker.example", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RelayHostAllowed(c.host, kDefaultStylusRelayAllowList), c.allowed) << c.host;
  }
  // A refused relay gets no connection, yet the listener runs for the peer-to-peer channel.
  zvtest::TempDir stylus_log_dir;
  CreateStylusLoggerIn(stylus_log_dir.path() + "/", u"ZovizuvoStylus.txt", false);
  auto stylus_log = [&] {
    GetStylusLogger()->Flush();
    return zvtest::ReadFileBytes(stylus_log_dir.File("ZovizuvoStylus.txt"));
  };
  StylusWebsock stylus(Deps());
  stylus.Connect(OnRequest("attacker.example", "id_stylus"));
  EXPECT_EQ(urls().size(), 1u);
  EXPECT_TRUE(stylus.listening());
  EXPECT_TRUE(log_.Contains("relay host attacker.example is not on the allow-list"));
  // A websocket object without a connection is still the listener's websocket: nothing calls it missing.
  ASSERT_TRUE(WaitFor([&] { return stylus_log().find("REMOTE_STYLUS : ThreadFunction started") != std::string::npos; }));
  clock_.AdvanceInSteps(500, 100);
  stylus.Disconnect();
  const std::string text = stylus_log();
  EXPECT_NE(text.find("REMOTE_STYLUS : ThreadFunction Exited"), std::string::npos) << text;
  EXPECT_EQ(text.find("m_callback  is null"), std::string::npos) << text;
  DestroyHostLoggersForTesting();
}

TEST_F(StylusChannelTest, RecordsFromTheWebsocketAreInjectedAndKeepAliveRunsEveryTenSeconds) {
  base::WriteIniString(ini_, "Network Settings", "StylusRelayAllowList", "localhost");
  ws_ = std::make_shared<QueueWebSocket>();
  StylusWebsock stylus(Deps());
  stylus.Connect(OnRequest("localhost", "id_stylus"));
  ASSERT_TRUE(WaitFor([&] { return ws_->sent().size() == 1; }));
  EXPECT_EQ(ws_->sent()[0], std::vector<uint8_t>{0x3C});

  protocol::PenEventRecord hover{3, 4, 0, 0, 0, 0, 0};
  auto bytes = hover.Serialize();
  ws_->Push({bytes.begin(), bytes.begin() + 21});  // short: dropped
  ws_->Push({bytes.begin(), bytes.end()});
  ASSERT_TRUE(WaitFor([&] { return pens_.records().size() == 1; }));
  EXPECT_EQ(pens_.records()[0].x, 3);

  clock_.Advance(9'999);
  EXPECT_EQ(ws_->sent().size(), 1u);
  clock_.Advance(1);
  ASSERT_TRUE(WaitFor([&] { return ws_->sent().size() == 2; }));

  // Stop wakes the keep-alive wait at once and closes the websocket.
  stylus.Disconnect();
  EXPECT_FALSE(stylus.listening());
  EXPECT_EQ(ws_->readyState(), easywsclient::ReadyState::Closed);
  EXPECT_EQ(pens_.devices_destroyed(), 1);
}

TEST_F(StylusChannelTest, ASecondOnStopsTheFirstListenerBeforeReplacingItsWebsocket) {
  base::WriteIniString(ini_, "Network Settings", "StylusRelayAllowList", "localhost");
  ws_ = std::make_shared<QueueWebSocket>();
  StylusWebsock stylus(Deps());
  stylus.Connect(OnRequest("localhost", "a_stylus"));
  ASSERT_TRUE(WaitFor([&] { return pens_.devices_created() == 1; }));
  auto first = ws_;
  ws_ = std::make_shared<QueueWebSocket>();
  stylus.Connect(OnRequest("localhost", "b_stylus"));
  EXPECT_EQ(first->readyState(), easywsclient::ReadyState::Closed);
  ASSERT_TRUE(WaitFor([&] { return pens_.devices_created() == 2; }));
  EXPECT_EQ(pens_.devices_destroyed(), 1);
  EXPECT_EQ(ws_->readyState(), easywsclient::ReadyState::Open);
}

}  // namespace
}  // namespace host

TEST(StylusCredentials, SectionFollowsTheServiceTypeAndTheEdition) {
  zvtest::TempDir dir;
  const std::string ini = dir.File("ZAVSettings.ini");
  base::WriteIniString(ini, "RegSettings", "Username", "alice");
  base::WriteIniString(ini, "alice", "HostPT", "pt-alice");
  base::WriteIniString(ini, "alice", "HostAT", "at-alice");
  base::WriteIniString(ini, "RegSettings Instant", "HostPT", "pt-instant");
  base::WriteIniString(ini, "RegSettings Instant", "HostAT", "at-instant");
  struct Case {
    const host::EditionPolicy* edition;
    std::string service_type, want_user;
  } cases[] = {
      {&host::kRodiruEdition, "1", "pt-instant"},   {&host::kRodiruEdition, "2", "pt-alice"},
      {&host::kRodiruEdition, "3", "pt-instant"},   {&host::kRodiruEdition, "0", ""},
      {&host::kStandardEdition, "1", "pt-instant"}, {&host::kStandardEdition, "2", "pt-alice"},
      {&host::kStandardEdition, "3", "pt-alice"},   {&host::kStandardEdition, "0", ""},
  };
  for (const Case& c : cases) {
    host::ScopedEdition edition(*c.edition);
    base::WriteIniString(ini, "General Settings", "ServiceType", c.service_type);
    const host::StylusCredentials got = host::ReadStylusCredentials(ini);
    EXPECT_EQ(got.user, c.want_user) << c.edition->name << " " << c.service_type;
    EXPECT_EQ(got.token.empty(), c.want_user.empty()) << c.edition->name << " " << c.service_type;
  }
}
