#include "viewer/connection/lan_connector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tests/support/held_lock.h"
#include "base/clock.h"

namespace {

using viewer::LanConnector;
using viewer::LanPorts;
using viewer::LanSockets;

TEST(LanPortTable, NormalAndInstantSessions) {
  EXPECT_EQ(viewer::LanPortsFor(false), (LanPorts{5970, 5980, 5990}));
  EXPECT_EQ(viewer::LanPortsFor(true), (LanPorts{6030, 6040, 6060}));
}

TEST(SocketTimeouts, MillisecondsBecomeTheSameTimeAsATimeval) {
  struct Case {
    uint32_t ms;
    long sec, usec;
  } cases[] = {{2, 0, 2000}, {6000, 6, 0}, {12000, 12, 0}, {30000, 30, 0}, {60000, 60, 0}, {1500, 1, 500000}, {0, 0, 0}};
  for (const Case& c : cases) {
    const timeval tv = viewer::MillisecondsToTimeval(c.ms);
    EXPECT_EQ(tv.tv_sec, c.sec) << c.ms;
    EXPECT_EQ(tv.tv_usec, c.usec) << c.ms;
  }
  // The kernel keeps what was set: read back, each receive time-out is the milliseconds asked for.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  for (uint32_t ms : {6000u, 12000u, 60000u}) {
    ASSERT_EQ(viewer::SetRecvTimeout(fd, ms), 0);
    timeval tv{};
    socklen_t len = sizeof tv;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec * 1000 + tv.tv_usec / 1000, ms);
  }
  close(fd);
}

// A loopback listener on a free port.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  explicit Listener(int backlog = 8) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, backlog);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
};

// A port that refuses: bound, never listened on.
uint16_t ClosedPort(int& keep) {
  keep = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(keep, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(keep, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

TEST(LanConnectorTest, WindowsHostGetsThreeConnectedSocketsWithTheSendTimeout) {
  Listener video, sound, usb;
  LanConnector c("topic", "desc", "127.0.0.1", 1, false, false, {video.port, sound.port, usb.port});
  LanSockets s;
  ASSERT_TRUE(c.ConnectSockets(s, "127.0.0.1"));
  ASSERT_TRUE(s.video && s.sound && s.usb);
  timeval tv{};
  socklen_t len = sizeof tv;
  ASSERT_EQ(getsockopt(s.video->fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec, 0);
  EXPECT_GT(tv.tv_usec, 0);  // 2 ms, held by the kernel in whole ticks
  EXPECT_LT(tv.tv_usec, 20000);
  ASSERT_EQ(getsockopt(s.video->fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec + tv.tv_usec, 0);  // no receive time-out until the set-up sets one
}

TEST(LanConnectorTest, MacAndInstantAttendedHostsGetNoUsbSocket) {
  Listener video, sound;
  for (auto [os, attended] : {std::pair{2, false}, std::pair{1, true}}) {
    LanConnector c("topic", "desc", "127.0.0.1", os, true, attended, {video.port, sound.port, 1});
    EXPECT_FALSE(c.usb_wanted());
    LanSockets s;
    s.usb = std::make_unique<protocol::SocketStream>(dup(0));
    protocol::SocketStream* before = s.usb.get();
    ASSERT_TRUE(c.ConnectSockets(s, "127.0.0.1"));
    EXPECT_TRUE(s.video && s.sound);
    EXPECT_EQ(s.usb.get(), before);  // left as it was
  }
}

TEST(LanConnectorTest, NothingListeningGivesInvalidVideoAndSound) {
  int keep = -1;
  const uint16_t closed = ClosedPort(keep);
  Listener sound;
  LanConnector c("topic", "desc", "127.0.0.1", 2, false, false, {closed, sound.port, 1});
  LanSockets s;
  ASSERT_TRUE(c.ConnectSockets(s, "127.0.0.1"));
  EXPECT_FALSE(s.video);
  EXPECT_FALSE(s.sound);
  close(keep);
}

TEST(LanConnectorTest, HostNameIsNotAnAddress) {
  LanConnector c("topic", "desc", "host.example", 2, false, false, {1, 2, 3});
  LanSockets s;
  ASSERT_TRUE(c.ConnectSockets(s, "host.example"));
  // Created but never connected: the set-up fails on its first exchange.
  ASSERT_TRUE(s.video);
  EXPECT_LT(s.video->Send(protocol::ByteView(reinterpret_cast<const uint8_t*>("x"), 1)), 0);
}

TEST(LanConnectorTest, SilentHostIsGivenUpAfterTwoSeconds) {
  // A listener whose queue is full drops further connection requests: the connect hangs.
  Listener silent(0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(silent.port);
    connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  base::FakeClock clock;
  base::ScopedClockOverride over(clock);
  LanConnector c("topic", "desc", "127.0.0.1", 2, false, false, {silent.port, silent.port, 1});
  LanSockets s;
  bool ok = false;
  std::thread t([&] { ok = c.ConnectSockets(s, "127.0.0.1"); });
  zvtest::WaitForClockWaiter(clock);
  clock.Advance(viewer::kLanConnectLimitMs);
  t.join();
  EXPECT_TRUE(ok);
  EXPECT_FALSE(s.video);
  EXPECT_FALSE(s.sound);
  for (int f : fillers) close(f);
}

}  // namespace
