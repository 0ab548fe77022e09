// The relay stand-in, run as its program: a python3-websockets client and the viewer's own channel
// against it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/ini.h"
#include "common/websocket/web_socket.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "viewer/connection/zav_web_socket.h"

namespace {

using easywsclient::Bytes;
using easywsclient::ReadyState;

std::string Str(const std::optional<Bytes>& m) { return m ? std::string(m->begin(), m->end()) : "<none>"; }

constexpr int kWaitMs = 30'000;
constexpr char kToken[] = "relay-test-token-1";

class Trace final : public viewer::IWebSocketChannelListener {
 public:
  void SetConnectionErrorReason(std::string reason, std::string code) override { Add("reason " + reason + " " + code); }
  void OnWebSocketClose(int32_t kind) override { Add("close " + std::to_string(kind)); }
  int32_t DecrementOpenWebSocketCount() override {
    Add("decrement");
    return 0;
  }
  void OnSessionOverridden() override { Add("overridden"); }
  void UnbindDeviceOnTcpChannelClose() override { Add("unbind"); }
  std::vector<std::string> Calls() {
    std::lock_guard l(mu_);
    return calls_;
  }

 private:
  void Add(const std::string& c) {
    std::lock_guard l(mu_);
    calls_.push_back(c);
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

class RelayStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_ = std::make_unique<zvtest::TestCa>(dir_.path());
    ASSERT_TRUE(ca_->ok());
    cert_ = ca_->Issue("relay", "localhost", {"DNS:localhost", "IP:127.0.0.1"});
    ASSERT_FALSE(cert_.cert.empty());
    dir_.Write("secrets", std::string("token ") + kToken + "\nuser alice correct-horse\n");
    chmod(dir_.File("secrets").c_str(), 0600);
    base::WriteIniString(ini_, "Network Settings", "RelayCAFile", ca_->ca_file());
  }
  void TearDown() override { viewer::SetRelayHost(""); }

  int StartRelay(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {ZV_RELAY_PROGRAM, "--cert", cert_.cert, "--key", cert_.key, "--secrets",
                                     dir_.File("secrets"), "--record", dir_.File("record.txt"), "--probe-bytes", "300000"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    zvtest::ChildOptions o;
    o.capture_stdout = true;
    relay_ = std::make_unique<zvtest::ChildProcess>(argv, o);
    const std::string line = relay_->ReadLine(kWaitMs);
    if (line.rfind("RELAY PORT ", 0) != 0) return 0;
    port_ = std::stoi(line.substr(11));
    viewer::SetRelayHost("localhost:" + std::to_string(port_));
    return port_;
  }
  std::unique_ptr<viewer::ZAVWebSocket> Channel(int32_t kind, const std::string& machine, const std::string& viewer_id,
                                                int32_t& connected) {
    viewer::WebSocketEnvironment env;
    env.settings_path = ini_;
    auto c = std::make_unique<viewer::ZAVWebSocket>("u", "", machine, "0", "", &connected, true, kToken, viewer_id,
                                                    false, kind, " ", env);
    c->setChannelListener(&trace_);
    return c;
  }
  std::unique_ptr<easywsclient::WebSocket> HostSide(const std::string& machine) {
    easywsclient::ConnectOptions o;
    o.ca_file = ca_->ca_file();
    return easywsclient::from_url("wss://localhost:" + std::to_string(port_) +
                                      "/proxy/connect?username=u&action=start_host_machine&machine_id=" + machine +
                                      "&token=" + kToken + "&auth=true",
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

  zvtest::TempDir dir_;
  std::string ini_ = dir_.File("ZAVSettings.ini");
  std::unique_ptr<zvtest::TestCa> ca_;
  zvtest::ServerCert cert_;
  std::unique_ptr<zvtest::ChildProcess> relay_;
  int port_ = 0;
  Trace trace_;
};

TEST_F(RelayStandIn, PassesAPython3WebsocketsClient) {
  ASSERT_GT(StartRelay(), 0);
  const auto r = zvtest::RunCommand({ZV_SYSTEM_PYTHON3, ZV_RELAY_CLIENT, std::to_string(port_), ca_->ca_file(), kToken,
                                     "alice", "correct-horse"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("OK"), std::string::npos) << r.out;
  const std::string record = zvtest::ReadFileBytes(dir_.File("record.txt"));
  EXPECT_NE(record.find("POST /cgi-bin/zav/v3/register_user_client.cgi body: id username password"), std::string::npos)
      << record;
  EXPECT_NE(record.find("CONNECT machine_id=pyhost side=viewer"), std::string::npos) << record;
  // The record names fields, never their values.
  EXPECT_EQ(record.find("correct-horse"), std::string::npos) << record;
  EXPECT_EQ(record.find(kToken), std::string::npos) << record;
}

TEST_F(RelayStandIn, ViewerAndHostExchangeAThousandMessagesEachWayInOrder) {
  ASSERT_GT(StartRelay(), 0);
  auto host = HostSide("machine-42");
  ASSERT_TRUE(host);
  int32_t connected = 0;
  auto viewer_channel = Channel(viewer::kChannelKindMain, "machine-42", "v", connected);
  ASSERT_EQ(connected, 1);
  uint8_t ended = 0;
  EXPECT_NE(viewer_channel->RecieveDataAsString(&ended, false, 10).find("\"success_code\":\"202\""), std::string::npos);
  EXPECT_NE(Str(Next(*host)).find("\"success_code\":\"202\""), std::string::npos);

  constexpr int kCount = 1000;
  std::thread viewer_sender([&] {
    for (int i = 0; i < kCount; ++i) viewer_channel->SendDataAsString("from viewer " + std::to_string(i));
  });
  std::thread host_sender([&] {
    for (int i = 0; i < kCount; ++i) {
      host->sendBinaryString("from host " + std::to_string(i) + std::string(static_cast<size_t>(i * 37 % 3000), 'x'));
      host->flushTx();
    }
  });
  std::vector<std::string> at_host, at_viewer;
  std::thread host_reader([&] {
    while (static_cast<int>(at_host.size()) < kCount) {
      auto m = Next(*host);
      if (!m) break;
      at_host.push_back(Str(m));
    }
  });
  viewer_channel->SetReceiveLimit(30);
  while (static_cast<int>(at_viewer.size()) < kCount) {
    auto m = viewer_channel->ReceiveMessage();
    if (!m) break;
    at_viewer.push_back(std::string(m->data.begin(), m->data.end()));
  }
  viewer_sender.join();
  host_sender.join();
  host_reader.join();
  ASSERT_EQ(at_host.size(), static_cast<size_t>(kCount));
  ASSERT_EQ(at_viewer.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(at_host[i], "from viewer " + std::to_string(i));
    ASSERT_EQ(at_viewer[i], "from host " + std::to_string(i) + std::string(static_cast<size_t>(i * 37 % 3000), 'x'));
  }
  EXPECT_TRUE(trace_.Calls().empty());

  // The host side leaves: the relay tells the viewer, which reports the host gone.
  host->closeConnection();
  ended = 0;
  EXPECT_NE(viewer_channel->RecieveDataAsString(&ended, false, 20).find("\"error_code\":\"404\""), std::string::npos);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(trace_.Calls(), (std::vector<std::string>{"decrement", "reason HOST_DISCONNECTED_11 11", "close 0"}));
}

TEST_F(RelayStandIn, SpeedTestAndBrokerChannels) {
  ASSERT_GT(StartRelay({"--best-proxy", "relay2.example:443", "--reject-machine", "shy-host"}), 0);
  int32_t connected = 0;
  auto ping = Channel(viewer::kChannelKindSpeedTest, "m", "v", connected);
  ASSERT_EQ(connected, 1);
  uint8_t ended = 0;
  EXPECT_NE(ping->RecieveDataAsString(&ended, false, 0).find("\"success_code\":\"202\""), std::string::npos);
  const uint8_t probe = '<';
  ASSERT_EQ(ping->SendDataAsBinary(&probe, 1), 1);
  const auto size = ping->RecieveDataAsBinary(20, 0);
  ASSERT_EQ(size.size(), 4u);
  EXPECT_EQ((size[0] << 24) | (size[1] << 16) | (size[2] << 8) | size[3], 300000);
  size_t got = 0;
  while (got < 300000 && !ended) got += ping->RecieveDataAsString(&ended, true, 120).size();
  EXPECT_EQ(got, 300000u);

  for (const std::string& target : {std::string("good-host"), std::string("shy-host")}) {
    // For the broker, the machine-id argument is the broker's host and the viewer id the machine id.
    auto broker = Channel(viewer::kChannelKindBroker, "localhost:" + std::to_string(port_), "me", connected);
    ASSERT_EQ(connected, 1);
    ended = 0;
    EXPECT_NE(broker->RecieveDataAsString(&ended, false, 10).find("\"host_details\":"), std::string::npos);
    ASSERT_EQ(broker->SendDataAsText("{\"message_type\":\"MESSAGE_TO\",\"to_machine_id\":\"" + target + "\"}"), 1);
    const std::string answer = broker->RecieveDataAsStringForBestProxy(&ended, false, 20);
    if (target == "shy-host") {
      EXPECT_EQ(answer, "HOST_DENIED");
    } else {
      EXPECT_NE(answer.find("\"type\":\"BestProxy\""), std::string::npos) << answer;
      EXPECT_NE(answer.find("relay2.example:443"), std::string::npos) << answer;
    }
    broker->CloseWebSocket();
  }
}

TEST_F(RelayStandIn, RefusesSecretsReadableByOthers) {
  chmod(dir_.File("secrets").c_str(), 0644);
  zvtest::ChildOptions o;
  o.output_file = dir_.File("relay.err");
  zvtest::ChildProcess relay({ZV_RELAY_PROGRAM, "--cert", cert_.cert, "--key", cert_.key, "--secrets", dir_.File("secrets")}, o);
  EXPECT_EQ(relay.Wait(kWaitMs), 1);
  EXPECT_NE(zvtest::ReadFileBytes(dir_.File("relay.err")).find("make it 0600"), std::string::npos);
}

}  // namespace
