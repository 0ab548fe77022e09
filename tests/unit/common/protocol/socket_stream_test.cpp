// The unsent count a sender checks before each sound packet, against a real loopback peer that stops
// reading and then reads everything.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

}  // namespace
