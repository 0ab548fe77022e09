// A TLS connection whose peer is gone: the library writes with plain write(), and a write on a socket
// that is no longer connected raises SIGPIPE, which would end the whole program. The connection must
// report the loss as an error instead.
#include "common/websocket/conn_ctx.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace websocket {
namespace {

// Both ends of one TLS connection over loopback; the server's end is then reset (RST), as a cut
// connection looks to the client.
void WriteAfterTheConnectionWasResetReportsAnError(const std::string& ca_file, const zvtest::ServerCert& cert) {
  ::signal(SIGPIPE, SIG_DFL);  // as a program starts
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0) std::exit(10);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  SSL_CTX* server_tls = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_chain_file(server_tls, cert.cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(server_tls, cert.key.c_str(), SSL_FILETYPE_PEM) != 1)
    std::exit(11);
  const Deadline deadline{SteadyNowMs() + 20'000, nullptr};
  bool server_ok = false;
  int server_fd = -1;
  std::unique_ptr<ConnCtx> server;
  std::thread accepter([&] {
    server_fd = ::accept(listener, nullptr, nullptr);
    server = std::make_unique<ConnCtx>(server_fd);
    std::string error;
    server_ok = server->AcceptServerTls(server_tls, deadline, error);
  });
  std::string error;
  const int fd = ConnectTcp("127.0.0.1", ntohs(a.sin_port), deadline, error);
  ConnCtx client(fd);
  const bool client_ok = fd >= 0 && client.StartClientTls("127.0.0.1", ca_file, deadline, error);
  accepter.join();
  if (!client_ok || !server_ok) std::exit(12);

  const linger reset{1, 0};
  ::setsockopt(server_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::shutdown(server_fd, SHUT_RDWR);
  server.reset();  // closes with RST
  // The reader sees the loss first; the writers go on writing until they hear of it.
  uint8_t byte;
  if (!WaitReady(fd, POLLIN, deadline)) std::exit(13);
  const IoResult read = client.Read(&byte, 1);
  if (read.status == IoStatus::kOk) std::exit(14);
  const uint8_t data[1024] = {};
  for (int i = 0; i < 50; ++i) {
    const IoResult r = client.Write(data, sizeof data);
    if (r.status == IoStatus::kOk) std::exit(15);  // nobody takes it
  }
  SSL_CTX_free(server_tls);
  std::exit(0);
}

TEST(ConnCtxTlsDeathTest, AWriteAfterTheConnectionWasResetIsAnErrorNotSigpipe) {
  zvtest::TempDir dir;
  zvtest::TestCa ca(dir.path());
  ASSERT_TRUE(ca.ok());
  const zvtest::ServerCert cert = ca.Issue("server", "127.0.0.1", {"IP:127.0.0.1"});
  ASSERT_FALSE(cert.cert.empty());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WriteAfterTheConnectionWasResetReportsAnError(ca.ca_file(), cert), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace websocket
