// The host's build of the websocket client against the viewer's: the TLS set-up logged step by step,
// socket buffers left alone, no "Connected to" line, and the host's texts for failed sends and reads
// and unexpected frames.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "common/websocket/conn_ctx.h"
#include "common/websocket/frame_codec.h"
#include "common/websocket/handshake_keys.h"
#include "common/websocket/real_web_socket.h"
#include "common/websocket/web_socket.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/unit/host/input/log_capture.h"

namespace websocket {
namespace {

using easywsclient::ReadyState;

int Listen(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) return -1;
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// One wss connection accepted and upgraded; the server end stays open until the object goes.
class TlsUpgradeServer {
 public:
  TlsUpgradeServer(const zvtest::ServerCert& cert) {
    listener_ = Listen(&port_);
    tls_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(tls_, cert.cert.c_str());
    SSL_CTX_use_PrivateKey_file(tls_, cert.key.c_str(), SSL_FILETYPE_PEM);
    thread_ = std::thread([this] {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20'000) != 1) return;
      conn_ = std::make_unique<ConnCtx>(::accept(listener_, nullptr, nullptr));
      const Deadline deadline{SteadyNowMs() + 20'000, nullptr};
      std::string error;
      if (!conn_->AcceptServerTls(tls_, deadline, error)) return;
      std::string head;
      uint8_t ch = 0;
      while (head.size() < 10'000 && conn_->ReadByte(ch, deadline)) {
        head += static_cast<char>(ch);
        if (head.ends_with("\r\n\r\n")) break;
      }
      const std::string name = "Sec-WebSocket-Key: ";
      const size_t at = head.find(name);
      if (at == std::string::npos) return;
      const std::string key = head.substr(at + name.size(), head.find("\r\n", at) - at - name.size());
      const std::string reply =
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
          AcceptKeyFor(key) + "\r\n\r\n";
      conn_->WriteAll(reply.data(), reply.size(), deadline);
    });
  }
  ~TlsUpgradeServer() {
    if (thread_.joinable()) thread_.join();
    conn_.reset();
    SSL_CTX_free(tls_);
    ::close(listener_);
  }
  int port() const { return port_; }
  // Ends the upgraded connection with a TLS close_notify, as a server closing politely does.
  void EndWithCloseNotify() {
    thread_.join();
    if (conn_) conn_->Shutdown();
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  SSL_CTX* tls_ = nullptr;
  std::unique_ptr<ConnCtx> conn_;
  std::thread thread_;
};

int SendBuffer(int fd) {
  int size = 0;
  socklen_t len = sizeof size;
  ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &len);
  return size;
}

TEST(HostClientForm, OpensWithTheTlsStepsLoggedAndTheSocketAsTheSystemMadeIt) {
  zvtest::TempDir dir;
  zvtest::TestCa ca(dir.path());
  ASSERT_TRUE(ca.ok());
  const zvtest::ServerCert cert = ca.Issue("server", "127.0.0.1", {"IP:127.0.0.1"});
  ASSERT_FALSE(cert.cert.empty());

  int viewer_buffer = 0;
  for (bool host : {false, true}) {
    zvtest::LogCapture log;
    TlsUpgradeServer server(cert);
    easywsclient::ConnectOptions options;
    options.ca_file = ca.ca_file();
    options.tls_session_timeout_s = 300;
    options.host_form = host;
    ::testing::internal::CaptureStderr();
    auto ws = easywsclient::from_url("wss://127.0.0.1:" + std::to_string(server.port()) + "/proxy/connect", "", options);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ws) << host;
    const std::string text = log.Text();
    const size_t timeout = text.find("Socket SSL_CTX_get_timeout: 300\r\n");
    const size_t before = text.find("Socket before SSL_connect\r\n");
    const size_t after = text.find("Socket after SSL_connect\r\n");
    if (host) {
      ASSERT_NE(timeout, std::string::npos);
      ASSERT_NE(before, std::string::npos);
      ASSERT_NE(after, std::string::npos);
      EXPECT_LT(timeout, before);
      EXPECT_LT(before, after);
      EXPECT_EQ(err.find("Connected to"), std::string::npos) << err;
      // The viewer's build sizes both buffers; the host's leaves them as the system chose.
      EXPECT_NE(SendBuffer(ws->socketHandle()), viewer_buffer);
    } else {
      EXPECT_EQ(before, std::string::npos);
      EXPECT_NE(err.find("Connected to: 127.0.0.1:" + std::to_string(server.port())), std::string::npos) << err;
      viewer_buffer = SendBuffer(ws->socketHandle());
    }
    ws->closeConnection();
  }
}

// An open websocket over loopback TCP; the test holds the server end.
class HostFormSocketTest : public ::testing::Test {
 protected:
  void Open(bool host_form) {
    int port = 0;
    const int listener = Listen(&port);
    ASSERT_GE(listener, 0);
    std::string error;
    const int fd = ConnectTcp("127.0.0.1", port, Deadline{SteadyNowMs() + 20'000, nullptr}, error, false);
    ASSERT_GE(fd, 0) << error;
    peer_ = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    ws_ = std::make_unique<RealWebSocket>(std::make_unique<ConnCtx>(fd), true, 1'000'000);
    ws_->SetHostForm(host_form);
  }
  void TearDown() override {
    if (peer_ >= 0) ::close(peer_);
  }
  void PeerSend(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The server end goes with a reset, and the client has heard of it.
  void PeerReset() {
    const linger reset{1, 0};
    ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(peer_);
    peer_ = -1;
    pollfd p{ws_->socketHandle(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 20'000), 1);
  }

  zvtest::LogCapture log_;
  int peer_ = -1;
  std::unique_ptr<RealWebSocket> ws_;
};

TEST_F(HostFormSocketTest, UnexpectedFramesAreToldOnStandardErrorAndACloseFrameSilently) {
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    bool dispatch;
    bool host;
    const char* stderr_text;  // empty: nothing on standard error
    const char* log_text;     // empty: not looked for
    const char* not_logged;
  };
  const Case cases[] = {
      {"opcode 3 taken as a message", {0x83, 0x00}, false, true, "ERROR: Got unexpected WebSocket message.\n", "", ""},
      {"binary in the text dispatch", {0x82, 0x00}, true, true,
       "ERROR: Got unexpected WebSocket message. opcode=2\n", "", ""},
      {"opcode 3 in the text dispatch", {0x83, 0x00}, true, true,
       "ERROR: Got unexpected WebSocket message. opcode=3\n", "", ""},
      {"close frame", {0x88, 0x00}, false, true, "", "", "Web Socket Server closed the socket"},
      {"viewer: opcode 3 in the text dispatch", {0x83, 0x00}, true, false,
       "ERROR: Got unexpected WebSocket message. opcode=3\n", "", "ERROR: Got unexpected"},
      {"viewer: binary in the text dispatch", {0x82, 0x00}, true, false,
       "ERROR: Got unexpected WebSocket message. opcode=2\n", "", "ERROR: Got unexpected"},
      {"viewer: close frame in the text dispatch", {0x88, 0x00}, true, false, "",
       "Closed Web Socket on server end..\r\n", "Web Socket Server closed the socket"},
      // The cases above look for the absence of what these log.
      {"viewer: opcode 3 taken as a message", {0x83, 0x00}, false, false, "",
       "ERROR: Got unexpected WebSocket message\r\n", ""},
      {"viewer: close frame", {0x88, 0x00}, false, false, "", "Web Socket Server closed the socket", ""},
  };
  for (const Case& c : cases) {
    Open(c.host);
    PeerSend(c.frame);
    pollfd p{ws_->socketHandle(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 20'000), 1);
    ws_->pollRx();
    ::testing::internal::CaptureStderr();
    if (c.dispatch) {
      ws_->dispatchText([](const std::string&) {});
    } else {
      EXPECT_FALSE(ws_->receiveMessage(nullptr).has_value()) << c.name;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ws_->readyState(), ReadyState::Closed) << c.name;
    EXPECT_EQ(err, c.stderr_text) << c.name;
    if (*c.log_text) {
      EXPECT_TRUE(log_.Contains(c.log_text)) << c.name;
    }
    if (*c.not_logged) {
      EXPECT_FALSE(log_.Contains(c.not_logged)) << c.name;
    }
    TearDown();
    peer_ = -1;
  }
}

TEST_F(HostFormSocketTest, AReadCutByTheServerLogsItsErrorNumber) {
  Open(true);
  PeerReset();
  ws_->pollRx();
  EXPECT_EQ(ws_->readyState(), ReadyState::Closed);
  EXPECT_TRUE(log_.Contains("Socket is closed2:" + std::to_string(ECONNRESET) + "\r\n")) << log_.Text();
  EXPECT_FALSE(log_.Contains("socket closed1 read"));
}

TEST_F(HostFormSocketTest, ASendCutByTheServerIsToldOnStandardOutput) {
  Open(true);
  PeerReset();
  ::testing::internal::CaptureStdout();
  const uint8_t byte = 0x3C;
  // The first write after a reset may still be taken by the kernel; a later one is refused.
  for (int i = 0; i < 50 && ws_->readyState() == ReadyState::Open; ++i) {
    ws_->sendBinaryBytes({&byte, 1});
    ws_->flushTx();
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ws_->readyState(), ReadyState::Closed);
  EXPECT_EQ(out, "ERROR in sending socket.. \n");
  EXPECT_FALSE(log_.Contains("Socket is closed1"));
}

// The viewer's build: a failed read or send logs its own line with the call's result, and the close
// that follows logs nothing more; a plain end of the stream logs nothing at all.
TEST_F(HostFormSocketTest, ViewerFormLogsEachFailedReadAndSendOnce) {
  struct Case {
    const char* name;
    bool reset;
    bool send;
    const char* logged;  // empty: nothing at all
  };
  const Case cases[] = {
      {"read after a reset", true, false, "socket closed1 read : -1\r\n"},
      {"send after a reset", true, true, "Socket is closed1: -1\r\n"},
      {"read at the end of the stream", false, false, ""},
  };
  for (const Case& c : cases) {
    const size_t before = log_.Text().size();
    Open(false);
    if (c.reset) {
      PeerReset();
    } else {
      ::shutdown(peer_, SHUT_WR);
      pollfd p{ws_->socketHandle(), POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 20'000), 1);
    }
    const uint8_t byte = 0x3C;
    for (int i = 0; i < 50 && ws_->readyState() == ReadyState::Open; ++i) {
      if (c.send) {
        ws_->sendBinaryBytes({&byte, 1});
        ws_->flushTx();
      } else {
        ws_->pollRx();
      }
    }
    EXPECT_EQ(ws_->readyState(), ReadyState::Closed) << c.name;
    const std::string logged = log_.Text().substr(before);
    EXPECT_EQ(logged.find("Closing Web Socket.."), std::string::npos) << c.name;
    if (*c.logged) {
      EXPECT_TRUE(logged.ends_with(c.logged)) << c.name << ": " << logged;
      EXPECT_EQ(logged.find('\n'), logged.size() - 1) << c.name << ": one line only: " << logged;
    } else {
      EXPECT_EQ(logged, "") << c.name;
    }
    TearDown();
    peer_ = -1;
  }
}

// A TLS connection the server ends cleanly is logged with the TLS error class of the read (6, a
// clean close), and the close that follows says nothing more.
TEST(ViewerFormTls, ACleanTlsCloseIsLoggedWithItsClass) {
  zvtest::TempDir dir;
  zvtest::TestCa ca(dir.path());
  ASSERT_TRUE(ca.ok());
  const zvtest::ServerCert cert = ca.Issue("server", "127.0.0.1", {"IP:127.0.0.1"});
  ASSERT_FALSE(cert.cert.empty());
  zvtest::LogCapture log;
  TlsUpgradeServer server(cert);
  easywsclient::ConnectOptions options;
  options.ca_file = ca.ca_file();
  ::testing::internal::CaptureStderr();
  auto ws = easywsclient::from_url("wss://127.0.0.1:" + std::to_string(server.port()) + "/proxy/connect", "", options);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ws);
  const size_t before = log.Text().size();
  server.EndWithCloseNotify();
  pollfd p{ws->socketHandle(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20'000), 1);
  for (int i = 0; i < 50 && ws->readyState() == ReadyState::Open; ++i) {
    ws->pollRx();
    if (ws->readyState() == ReadyState::Open) ::poll(&p, 1, 1'000);
  }
  EXPECT_EQ(ws->readyState(), ReadyState::Closed);
  const std::string logged = log.Text().substr(before);
  EXPECT_TRUE(logged.ends_with("SSL read problem:6\r\n")) << logged;
  EXPECT_EQ(logged.find('\n'), logged.size() - 1) << "one line only: " << logged;
}

}  // namespace
}  // namespace websocket
