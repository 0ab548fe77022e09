// The host's stylus websocket against python3-websockets over TLS: it trusts only the configured CA,
// and the server's pings during a stream of keep-alive sends each get their pong, masked and whole.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "base/ini.h"
#include "host/input/zav_web_socket.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

constexpr int kWaitMs = 60'000;

class HostStylusWebSocketInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_ = std::make_unique<zvtest::TestCa>(dir_.path());
    ASSERT_TRUE(ca_->ok());
    cert_ = ca_->Issue("localhost", "localhost", {"DNS:localhost", "IP:127.0.0.1"});
    ASSERT_FALSE(cert_.cert.empty());
    ini_ = dir_.File("ZAVSettings.ini");
    base::WriteIniString(ini_, "Network Settings", "StylusRelayAllowList", "localhost");
  }
  void TearDown() override { host::SetStylusRelayHost(""); }
  void StartServer(const std::string& mode, const zvtest::ServerCert& cert) {
    zvtest::ChildOptions o;
    o.capture_stdout = true;
    server_ = std::make_unique<zvtest::ChildProcess>(
        std::vector<std::string>{ZV_SYSTEM_PYTHON3, ZV_WS_SERVER, mode, cert.cert, cert.key}, o);
    const std::string line = server_->ReadLine(kWaitMs);
    ASSERT_FALSE(line.empty());
    host::SetStylusRelayHost("localhost:" + line);
  }
  std::unique_ptr<host::ZAVWebSocket> Open(const std::string& ca_file) {
    base::WriteIniString(ini_, "Network Settings", "RelayCAFile", ca_file);
    host::HostWebSocketParams p;
    p.settings_path = ini_;
    p.user = "alice";
    p.token = "secret";
    p.channel_id = "V1_HOST_1_stylus";
    return std::make_unique<host::ZAVWebSocket>(p);
  }

  zvtest::TempDir dir_;
  std::unique_ptr<zvtest::TestCa> ca_;
  zvtest::ServerCert cert_;
  std::string ini_;
  std::unique_ptr<zvtest::ChildProcess> server_;
};

TEST_F(HostStylusWebSocketInterop, OnlyACertificateOfTheConfiguredCaIsTrusted) {
  zvtest::TempDir other_dir;
  zvtest::TestCa stranger(other_dir.path(), "Unknown CA");
  ASSERT_TRUE(stranger.ok());
  ASSERT_NO_FATAL_FAILURE(StartServer("pings", cert_));
  struct Case {
    const char* what;
    std::string ca_file;
    bool open;
  };
  const Case cases[] = {
      {"the system's trust store", "", false},
      {"another CA", stranger.ca_file(), false},
      {"the CA that signed the server's certificate", ca_->ca_file(), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Open(c.ca_file)->IsOpen(), c.open) << c.what;
  }
}

TEST_F(HostStylusWebSocketInterop, PingsDuringKeepAliveSendsGetWholeMaskedPongs) {
  ASSERT_NO_FATAL_FAILURE(StartServer("pings", cert_));
  auto ws = Open(ca_->ca_file());
  ASSERT_TRUE(ws->IsOpen());

  // The keep-alive byte about a thousand times a second (the server must keep up to answer in time),
  // while the listener's read answers the pings.
  std::atomic<bool> done{false};
  std::thread sender([&] {
    const uint8_t keep_alive = 0x3C;
    while (!done.load() && ws->SendDataAsBinary(&keep_alive, 1) == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::string answer;
  zvtest::WaitUntil([&] {
    auto m = ws->RecieveDataAsBinary(4);
    if (m) answer.assign(m->begin(), m->end());
    return answer.rfind("ok ", 0) == 0 || !ws->IsOpen();
  }, kWaitMs);
  done = true;
  sender.join();

  std::istringstream words(answer);
  std::string ok;
  int pongs = 0, messages = 0;
  words >> ok >> pongs >> messages;
  ASSERT_EQ(ok, "ok") << "the server closed the connection";
  EXPECT_EQ(pongs, 200);
  EXPECT_GE(messages, 200);
  EXPECT_TRUE(ws->IsOpen());
}

}  // namespace
