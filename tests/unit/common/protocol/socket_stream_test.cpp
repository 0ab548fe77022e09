// The unsent count a sender checks before each sound packet, against a real loopback peer that stops
// reading and then reads everything.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "common/protocol/socket_stream.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_listener.h"

namespace {

TEST(SocketStreamUnsent, CountsWhatThePeerHasNotTakenAndFallsBackToZero) {
  zvtest::LoopbackListener listener(zvtest::LoopbackListener::ReceiveBuffer{4096});
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(listener.port());
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const int peer = listener.Accept(10'000);
  ASSERT_GE(peer, 0);
  protocol::SocketStream stream(fd);
  EXPECT_EQ(stream.UnsentBytes(), 0);
  // Written until the peer's window and the send buffer are full.
  ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  const std::vector<uint8_t> piece(1024, 1);
  size_t written = 0;
  while (written < (64u << 20) && stream.Send(piece) > 0) written += piece.size();
  EXPECT_GT(stream.UnsentBytes(), 4096);
  std::vector<uint8_t> sink(1 << 16);
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    while (::recv(peer, sink.data(), sink.size(), MSG_DONTWAIT) > 0) {
    }
    return stream.UnsentBytes() == 0;
  }, 10'000));
  ::close(peer);
  // Not a socket: cannot be told.
  EXPECT_EQ(protocol::UnsentSocketBytes(-1), -1);
}

TEST(SocketStreamReceiveTimeout, BoundsEachReceiveAsSetAndIsReadBack) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  protocol::SocketStream stream(pair[0]);
  auto current_ms = [&] {
    timeval tv{};
    socklen_t len = sizeof tv;
    EXPECT_EQ(::getsockopt(pair[0], SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
    return tv.tv_sec * 1000 + tv.tv_usec / 1000;
  };
  ASSERT_TRUE(stream.SetReceiveTimeout(600000));
  EXPECT_EQ(current_ms(), 600000);
  ASSERT_TRUE(stream.SetReceiveTimeout(16500));
  EXPECT_EQ(current_ms(), 16500);
  // A silent peer: the receive gives up instead of waiting for ever.
  ASSERT_TRUE(stream.SetReceiveTimeout(20));
  uint8_t b[4];
  errno = 0;
  EXPECT_LT(stream.Receive(b), 0);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
  ::close(pair[1]);
  protocol::SocketStream closed(-1);
  EXPECT_FALSE(closed.SetReceiveTimeout(1000));
}

}  // namespace
