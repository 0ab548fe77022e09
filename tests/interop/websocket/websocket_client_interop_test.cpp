// The websocket client against third-party peers: python3-websockets over TLS with a test CA,
// openssl s_server for the certificate checks, and tinyproxy for the CONNECT tunnel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base/base64.h"
#include "base/ini.h"
#include "base/logger.h"
#include "common/websocket/conn_ctx.h"
#include "common/websocket/web_socket.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "viewer/connection/zav_web_socket.h"

namespace {

using easywsclient::Bytes;
using easywsclient::ReadyState;

constexpr int kWaitMs = 20'000;

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Polls until a whole message comes or the websocket closes.
std::optional<Bytes> Next(easywsclient::WebSocket& ws, bool* text = nullptr) {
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

std::string Str(const std::optional<Bytes>& m) { return m ? std::string(m->begin(), m->end()) : "<none>"; }

// Standard error of this process, caught into a file while the object lives.
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& path) {
    fflush(stderr);
    saved_ = dup(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrCapture() {
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_ = -1;
};

class WebSocketInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_ = std::make_unique<zvtest::TestCa>(dir_.path());
    ASSERT_TRUE(ca_->ok());
    server_cert_ = ca_->Issue("localhost", "localhost", {"DNS:localhost", "IP:127.0.0.1"});
    ASSERT_FALSE(server_cert_.cert.empty());
  }
  // Starts ws_server.py in `mode`; its port.
  int StartServer(const std::string& mode) {
    zvtest::ChildOptions o;
    o.capture_stdout = true;
    servers_.push_back(std::make_unique<zvtest::ChildProcess>(
        std::vector<std::string>{ZV_SYSTEM_PYTHON3, ZV_WS_SERVER, mode, server_cert_.cert, server_cert_.key}, o));
    const std::string line = servers_.back()->ReadLine(kWaitMs);
    return line.empty() ? 0 : std::stoi(line);
  }
  easywsclient::ConnectOptions Options() const {
    easywsclient::ConnectOptions o;
    o.ca_file = ca_->ca_file();
    return o;
  }

  zvtest::TempDir dir_;
  std::unique_ptr<zvtest::TestCa> ca_;
  zvtest::ServerCert server_cert_;
  std::vector<std::unique_ptr<zvtest::ChildProcess>> servers_;
};

TEST_F(WebSocketInterop, EchoOfEverySizeAsTextAndBinary) {
  const int port = StartServer("echo");
  ASSERT_GT(port, 0);
  auto ws = easywsclient::from_url("wss://localhost:" + std::to_string(port) + "/echo", "", Options());
  ASSERT_TRUE(ws);
  for (size_t size : {0u, 125u, 126u, 65535u, 65536u, 1'000'000u}) {
    std::string payload(size, 'a');
    for (size_t i = 0; i < size; ++i) payload[i] = static_cast<char>('a' + i % 26);
    for (bool as_text : {true, false}) {
      if (as_text) ws->sendText(payload);
      else ws->sendBinaryString(payload);
      ws->flushTx();
      bool text = !as_text;
      auto m = Next(*ws, &text);
      ASSERT_TRUE(m.has_value()) << size;
      EXPECT_EQ(text, as_text) << size;
      EXPECT_EQ(m->size(), size);
      EXPECT_TRUE(Str(m) == payload) << "payload of " << size << " bytes differs";
    }
  }
  EXPECT_EQ(ws->readyState(), ReadyState::Open);
}

// Each opener keeps the TLS session for its own time unless its caller says otherwise.
TEST_F(WebSocketInterop, EachOpenerSetsItsTlsSessionTimeOut) {
  const int port = StartServer("echo");
  ASSERT_GT(port, 0);
  const std::string url = "wss://localhost:" + std::to_string(port) + "/echo";
  struct Case {
    const char* name;
    bool with_proxy;
    long asked, kept;
  } cases[] = {{"plain", false, 0, 180}, {"with the proxy's opener", true, 0, 300}, {"asked", false, 200, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long kept = 0;
    auto o = Options();
    o.tls_session_timeout_s = c.asked;
    o.tls_session_timeout_read = &kept;
    auto ws = c.with_proxy ? easywsclient::from_urlWithProxy(url, "", 0, "", "", o) : easywsclient::from_url(url, "", o);
    ASSERT_TRUE(ws);
    EXPECT_EQ(kept, c.kept);
  }
}

TEST_F(WebSocketInterop, PingsAnsweredFragmentsJoinedCloseHonoured) {
  const int port = StartServer("echo");
  ASSERT_GT(port, 0);
  auto ws = easywsclient::from_url("wss://127.0.0.1:" + std::to_string(port), "", Options());
  ASSERT_TRUE(ws);
  ws->sendText("ping-me");
  ws->flushTx();
  EXPECT_EQ(Str(Next(*ws)), "pong-ok");  // the server saw our pong to its ping
  ws->sendText("fragment-me");
  ws->flushTx();
  bool text = false;
  EXPECT_EQ(Str(Next(*ws, &text)), "frag-mented-whole");
  EXPECT_TRUE(text);
  ws->sendText("close-me");
  ws->flushTx();
  EXPECT_FALSE(Next(*ws).has_value());
  EXPECT_EQ(ws->readyState(), ReadyState::Closed);
  ws->sendText("after close");  // queues nothing and does not fail
  ws->flushTx();
}

TEST_F(WebSocketInterop, ServerThatIsNotAWebSocketServerIsRefused) {
  for (const char* mode : {"bad-accept", "status-200"}) {
    const int port = StartServer(mode);
    ASSERT_GT(port, 0) << mode;
    EXPECT_FALSE(easywsclient::from_url("wss://localhost:" + std::to_string(port) + "/x", "", Options())) << mode;
  }
}

TEST_F(WebSocketInterop, CertificateMustChainToTheTrustedCaAndNameTheHost) {
  zvtest::TempDir other_dir;
  zvtest::TestCa stranger(other_dir.path(), "Unknown CA");
  ASSERT_TRUE(stranger.ok());
  const auto other_name = ca_->Issue("other", "other.example", {"DNS:other.example"});
  const auto expired = ca_->Issue("expired", "localhost", {"DNS:localhost", "IP:127.0.0.1"}, -1);
  const auto unknown = stranger.Issue("unknown", "localhost", {"DNS:localhost", "IP:127.0.0.1"});
  const auto name_only = ca_->Issue("nameonly", "localhost", {"DNS:localhost"});
  struct Case {
    const char* what;
    zvtest::ServerCert cert;
    zvtest::ServerCert cert2;  // served for the SNI name "localhost"
    const char* host;
    bool ok;
    const char* says;  // of a refusal: why, in a user's words
  };
  const Case cases[] = {
      {"good certificate only for SNI localhost", other_name, server_cert_, "localhost", true, ""},
      {"certificate for another name", other_name, {}, "localhost", false, "certificate wrong name"},
      {"unknown CA", unknown, {}, "localhost", false, "certificate unknown issuer"},
      {"expired", expired, {}, "localhost", false, "certificate expired"},
      {"IP literal matched against IP entries", server_cert_, {}, "127.0.0.1", true, ""},
      {"IP literal without an IP entry", name_only, {}, "127.0.0.1", false, "certificate wrong name"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.cert.cert.empty()) << c.what;
    std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", c.cert.cert, "-key", c.cert.key,
                                     "-www"};
    if (!c.cert2.cert.empty()) {
      argv.insert(argv.end(), {"-cert2", c.cert2.cert, "-key2", c.cert2.key, "-servername", "localhost"});
    }
    zvtest::ChildOptions o;
    o.capture_stdout = true;
    zvtest::ChildProcess server(argv, o);
    int port = 0;
    for (int i = 0; i < 5 && port == 0; ++i) {
      const std::string line = server.ReadLine(kWaitMs);
      if (line.rfind("ACCEPT 127.0.0.1:", 0) == 0) port = std::stoi(line.substr(17));
    }
    ASSERT_GT(port, 0) << c.what;
    const websocket::Deadline deadline{websocket::SteadyNowMs() + kWaitMs, nullptr};
    std::string error;
    const int fd = websocket::ConnectTcp("127.0.0.1", port, deadline, error);
    ASSERT_GE(fd, 0) << error;
    websocket::ConnCtx ctx(fd);
    EXPECT_EQ(ctx.StartClientTls(c.host, ca_->ca_file(), deadline, error), c.ok) << c.what << ": " << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
  }
}

// The viewer's log says why the relay's certificate was refused, not only that no channel came.
TEST_F(WebSocketInterop, RefusedRelayCertificateIsExplainedInTheViewersLog) {
  zvtest::TempDir other_dir;
  zvtest::TestCa stranger(other_dir.path(), "Unknown CA");
  ASSERT_TRUE(stranger.ok());
  struct Case {
    const char* what;
    zvtest::ServerCert cert;
    const char* says;
  };
  const Case cases[] = {
      {"unknown issuer", stranger.Issue("unknown", "localhost", {"DNS:localhost", "IP:127.0.0.1"}),
       "TLS handshake failed: certificate unknown issuer (unable to get local issuer certificate)"},
      {"wrong name", ca_->Issue("other", "other.example", {"DNS:other.example"}),
       "TLS handshake failed: certificate wrong name (hostname mismatch)"},
      {"expired", ca_->Issue("expired", "localhost", {"DNS:localhost", "IP:127.0.0.1"}, -1),
       "TLS handshake failed: certificate expired (certificate has expired)"},
  };
  const std::string ini = dir_.File("ZAVSettings.ini");
  base::WriteIniString(ini, "Network Settings", "RelayCAFile", ca_->ca_file());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.cert.cert.empty());
    zvtest::ChildOptions o;
    o.capture_stdout = true;
    zvtest::ChildProcess server({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", c.cert.cert, "-key",
                                 c.cert.key, "-www"},
                                o);
    int port = 0;
    for (int i = 0; i < 5 && port == 0; ++i) {
      const std::string line = server.ReadLine(kWaitMs);
      if (line.rfind("ACCEPT 127.0.0.1:", 0) == 0) port = std::stoi(line.substr(17));
    }
    ASSERT_GT(port, 0);
    base::DestroyLoggerForTesting();
    base::CreateLoggerAt(dir_.File("viewer.log"), {.echo_stdout = false});
    viewer::SetRelayHost("localhost:" + std::to_string(port));
    int32_t connected = -1;
    {
      StderrCapture capture(dir_.File("stderr.txt"));
      viewer::ZAVWebSocket channel("user1", "", "machine1", "0", "", &connected, true, "TOKEN-XYZ-1", "viewer1", true,
                                   viewer::kChannelKindMain, " ", {ini, nullptr, {}});
    }
    viewer::SetRelayHost("");
    base::GetLogger()->Flush();
    const std::string log = zvtest::ReadFileBytes(dir_.File("viewer.log"));
    base::DestroyLoggerForTesting();
    ::unlink(dir_.File("viewer.log").c_str());
    EXPECT_EQ(connected, 0);
    EXPECT_NE(log.find("ZAV : ZAVWebSocket : Web Socket not created : localhost:" + std::to_string(port) + ": " + c.says),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Web Socket creation Failed..."), std::string::npos) << log;
    EXPECT_EQ(log.find("TOKEN-XYZ-1"), std::string::npos);
  }
}

class ProxyInterop : public WebSocketInterop {
 protected:
  int StartTinyproxy(const std::string& conf_extra) {
    const int port = FreePort();
    dir_.Write("tinyproxy.conf", "Port " + std::to_string(port) +
                                     "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nLogLevel Info\n" + conf_extra);
    zvtest::ChildOptions o;
    o.output_file = dir_.File("tinyproxy.out");
    proxy_ = std::make_unique<zvtest::ChildProcess>(
        std::vector<std::string>{"tinyproxy", "-d", "-c", dir_.File("tinyproxy.conf")}, o);
    // Ready once it accepts a connection.
    const bool up = zvtest::WaitUntil(
        [&] {
          std::string e;
          const int fd = websocket::ConnectTcp("127.0.0.1", port, {websocket::SteadyNowMs() + 1000, nullptr}, e);
          if (fd >= 0) close(fd);
          return fd >= 0;
        },
        kWaitMs);
    return up ? port : 0;
  }
  std::unique_ptr<zvtest::ChildProcess> proxy_;
};

TEST_F(ProxyInterop, BasicAuthProxyTunnelsOnlyWithTheRightCredentials) {
  if (!zvtest::HaveProgram("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed (scripts/setup-deps)";
  const int ws_port = StartServer("echo");
  const int proxy_port = StartTinyproxy("BasicAuth zvuser s3cret-pass\n");
  ASSERT_GT(ws_port, 0);
  ASSERT_GT(proxy_port, 0);
  const std::string url = "wss://localhost:" + std::to_string(ws_port) + "/proxy/connect?token=TOKEN-XYZ-1";
  struct Case {
    const char* what;
    std::string credentials;
    bool ok;
  };
  const Case cases[] = {{"right", base::Base64Encode(std::string("zvuser:s3cret-pass")), true},
                        {"missing", "", false},
                        {"wrong", base::Base64Encode(std::string("zvuser:wrong-pass")), false}};
  for (const auto& c : cases) {
    auto ws = easywsclient::from_urlWithProxy(url, "127.0.0.1", proxy_port, c.credentials, "", Options());
    ASSERT_EQ(ws != nullptr, c.ok) << c.what;
    if (!ws) continue;
    ws->sendText("through the tunnel");
    ws->flushTx();
    EXPECT_EQ(Str(Next(*ws)), "through the tunnel");
  }
}

// A channel configured for the proxy in the settings opens through it, and neither its log nor its
// standard error holds the token or the proxy's credentials.
TEST_F(ProxyInterop, ChannelThroughTheProxyKeepsItsSecretsOutOfLogs) {
  if (!zvtest::HaveProgram("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed (scripts/setup-deps)";
  const int ws_port = StartServer("echo");
  const int proxy_port = StartTinyproxy("BasicAuth zvuser s3cret-pass\n");
  ASSERT_GT(ws_port, 0);
  ASSERT_GT(proxy_port, 0);
  const std::string ini = dir_.File("ZAVSettings.ini");
  base::WriteIniString(ini, "Proxy Settings", "proxytype", "1");
  base::WriteIniString(ini, "Proxy Settings", "proxyip", "127.0.0.1");
  base::WriteIniString(ini, "Proxy Settings", "proxyport", std::to_string(proxy_port));
  base::WriteIniString(ini, "Proxy Settings", "username", "zvuser");
  base::WriteIniString(ini, "Proxy Settings", "password", "s3cret-pass");
  base::WriteIniString(ini, "Network Settings", "RelayCAFile", ca_->ca_file());
  base::DestroyLoggerForTesting();
  base::CreateLoggerAt(dir_.File("viewer.log"), {.echo_stdout = false});
  viewer::SetRelayHost("localhost:" + std::to_string(ws_port));
  int32_t connected = -1;
  {
    StderrCapture capture(dir_.File("stderr.txt"));
    viewer::ZAVWebSocket channel("user1", "", "machine1", "0", "", &connected, true, "TOKEN-XYZ-1", "viewer1", true,
                                 viewer::kChannelKindMain, " ", {ini, nullptr, {}});
    ASSERT_EQ(connected, 1);
    ASSERT_EQ(channel.SendDataAsText("hello relay"), 1);
    uint8_t ended = 0;
    EXPECT_EQ(channel.RecieveDataAsString(&ended, false, 5), "hello relay");
    channel.CloseWebSocket();
  }
  viewer::SetRelayHost("");
  base::GetLogger()->Flush();
  const std::string log = zvtest::ReadFileBytes(dir_.File("viewer.log"));
  const std::string err = zvtest::ReadFileBytes(dir_.File("stderr.txt"));
  base::DestroyLoggerForTesting();
  EXPECT_NE(log.find("WEBSOCKET CALL"), std::string::npos) << "the channel logged nothing: " << log;
  EXPECT_NE(err.find("Connected to"), std::string::npos) << err;
  for (const std::string& secret : {std::string("TOKEN-XYZ-1"), std::string("s3cret-pass"), std::string("zvuser"),
                                   base::Base64Encode(std::string("zvuser:s3cret-pass"))}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log";
    EXPECT_EQ(err.find(secret), std::string::npos) << secret << " on standard error";
  }
}

}  // namespace
