#include "host/app/ipc_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "base/clock.h"
#include "host/app/host_loggers.h"
#include "tests/support/temp_dir.h"

namespace {

// A loopback TCP listener on a free port, standing in for the session service.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  uint16_t port() const { return port_; }
  int Accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
  // Closes the listener, leaving a port that refuses connections.
  uint16_t CloseAndKeepPort() {
    ::close(fd_);
    fd_ = -1;
    return port_;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

class CIPCClientTest : public ::testing::Test {
 protected:
  void SetUp() override { host::CreateLoggersIn(dir_.path() + "/", false); }
  void TearDown() override { host::DestroyHostLoggersForTesting(); }
  std::string Log() {
    base::GetLogger()->Flush();
    return dir_.Read("ZovizuvoDesktop.txt");
  }
  zvtest::TempDir dir_;
};

TEST_F(CIPCClientTest, ConnectsMainAndSoundWithTheirTimeouts) {
  Listener main, sound;
  host::CIPCClient client;
  client.SetPorts(main.port(), sound.port());
  ASSERT_TRUE(client.Connect());
  int main_peer = main.Accept();
  int sound_peer = sound.Accept();
  ASSERT_GE(main_peer, 0);
  ASSERT_GE(sound_peer, 0);

  for (host::ServiceSocket* s : {&client.main_socket(), &client.sound_socket()}) {
    timeval tv{};
    socklen_t len = sizeof tv;
    ASSERT_EQ(::getsockopt(s->fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_EQ(tv.tv_usec, 120000);
    ASSERT_EQ(::getsockopt(s->fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
    EXPECT_EQ(tv.tv_usec, 120000);
  }

  const char hello[] = "\x04\x04\x01\x00\x00\x00\x00\xff\x0d";
  ASSERT_TRUE(client.main_socket().WriteExact(hello, 9));
  char got[9];
  ASSERT_EQ(::recv(main_peer, got, 9, MSG_WAITALL), 9);
  EXPECT_EQ(std::string(got, 9), std::string(hello, 9));

  ASSERT_EQ(::send(sound_peer, "abc", 3, 0), 3);
  char back[3];
  EXPECT_EQ(client.sound_socket().ReadExact(back, 3, 1000), host::IoStatus::kOk);
  EXPECT_EQ(std::string(back, 3), "abc");

  std::string log = Log();
  EXPECT_NE(log.find("IPC : Main socket connected sucessfully."), std::string::npos);
  EXPECT_NE(log.find("IPC : Sound socket connected sucessfully."), std::string::npos);
  ::close(main_peer);
  ::close(sound_peer);
}

TEST_F(CIPCClientTest, MainOnlyLeavesSoundUnconnected) {
  Listener main;
  uint16_t refused = Listener().CloseAndKeepPort();
  host::CIPCClient client;
  client.SetPorts(main.port(), refused);
  ASSERT_TRUE(client.Connect());
  EXPECT_TRUE(client.sound_socket().valid());
  EXPECT_FALSE(client.sound_socket().WriteExact("x", 1));
  EXPECT_NE(Log().find("IPC : Sound socket failed to connect server socket : Socket Error : 111"), std::string::npos);
}

TEST_F(CIPCClientTest, NothingOnTheMainPortFails) {
  uint16_t refused = Listener().CloseAndKeepPort();
  host::CIPCClient client;
  client.SetPorts(refused, refused);
  EXPECT_FALSE(client.Connect());
  EXPECT_EQ(client.last_error(), ECONNREFUSED);
  EXPECT_NE(Log().find("IPC : Main socket failed to connect server socket : Socket Error : 111"), std::string::npos);
  EXPECT_EQ(Log().find("Sound socket"), std::string::npos);
  // Both created sockets are closed; the redirect socket was never made; a second call is harmless.
  EXPECT_TRUE(client.main_socket().valid());
  client.CloseAll();
  EXPECT_FALSE(client.main_socket().valid());
  EXPECT_FALSE(client.sound_socket().valid());
  EXPECT_FALSE(client.redirect_socket().valid());
  client.CloseAll();
}

TEST_F(CIPCClientTest, MissingMainPortIsRefusedWithoutConnecting) {
  host::CIPCClient client;
  client.SetPorts(0, 0);
  EXPECT_FALSE(client.Connect());
  EXPECT_EQ(client.last_error(), EINVAL);
}

class ServiceSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(socket_.Create());
    ASSERT_TRUE(socket_.ConnectLoopback(listener_.port()));
    peer_ = listener_.Accept();
    ASSERT_GE(peer_, 0);
  }
  void TearDown() override {
    if (peer_ >= 0) ::close(peer_);
  }
  Listener listener_;
  host::ServiceSocket socket_;
  int peer_ = -1;
};

TEST_F(ServiceSocketTest, ReadExactJoinsPiecesAndTimesOutOnSilence) {
  base::FakeClock clock;
  uint8_t buf[4];
  auto read = std::async(std::launch::async, [&] { return socket_.ReadExact(buf, 4, 20'000, clock); });
  ASSERT_EQ(::send(peer_, "ab", 2, 0), 2);
  clock.Advance(19'000);  // under the limit, and the bytes so far restart it
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(::send(peer_, "cd", 2, 0), 2);
  EXPECT_EQ(read.get(), host::IoStatus::kOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "abcd");

  auto silent = std::async(std::launch::async, [&] { return socket_.ReadExact(buf, 1, 20'000, clock); });
  EXPECT_EQ(silent.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
  // The read takes its start on the clock when its thread runs, which on a loaded machine can come
  // after an advance: the clock moves on until the read has timed out.
  do {
    clock.Advance(20'000);
  } while (silent.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
  EXPECT_EQ(silent.get(), host::IoStatus::kTimeout);
  EXPECT_EQ(socket_.last_error(), ETIMEDOUT);
}

TEST_F(ServiceSocketTest, EndOfStreamMidMessageIsReported) {
  ASSERT_EQ(::send(peer_, "x", 1, 0), 1);
  ::close(peer_);
  peer_ = -1;
  uint8_t buf[2];
  EXPECT_EQ(socket_.ReadExact(buf, 2), host::IoStatus::kEndOfStream);
}

TEST_F(ServiceSocketTest, ShutdownReleasesABlockedRead) {
  uint8_t buf[1];
  auto read = std::async(std::launch::async, [&] { return socket_.ReadExact(buf, 1); });
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
  socket_.Shutdown();
  EXPECT_EQ(read.get(), host::IoStatus::kEndOfStream);
  socket_.Close();
  socket_.Close();
  EXPECT_FALSE(socket_.valid());
  EXPECT_EQ(socket_.ReadExact(buf, 1), host::IoStatus::kError);
}

TEST_F(ServiceSocketTest, WriteExactSendsLargeBuffersWhole) {
  std::string big(4 << 20, 'v');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(socket_.SetTimeouts(5000, 5000));
  std::string got(big.size(), '\0');
  auto reader = std::async(std::launch::async, [&] { return ::recv(peer_, got.data(), got.size(), MSG_WAITALL); });
  EXPECT_TRUE(socket_.WriteExact(big.data(), big.size()));
  EXPECT_EQ(reader.get(), static_cast<ssize_t>(big.size()));
  EXPECT_EQ(got, big);
}

TEST_F(ServiceSocketTest, StalledSendFailsAfterItsTimeout) {
  ASSERT_TRUE(socket_.SetTimeouts(120, 120));
  std::string chunk(1 << 20, 'z');
  bool ok = true;
  for (int i = 0; i < 64 && ok; ++i) ok = socket_.WriteExact(chunk.data(), chunk.size());  // nobody reads
  EXPECT_FALSE(ok);
  EXPECT_EQ(socket_.last_error(), EAGAIN);
}

}  // namespace
