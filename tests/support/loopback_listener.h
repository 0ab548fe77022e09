#pragma once
// A TCP listener on 127.0.0.1 at a port the kernel picks: where a test plays a peer the program
// connects to.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace zvtest {

class LoopbackListener {
 public:
  LoopbackListener() {
    EXPECT_TRUE(Listen(0));
  }
  // On a port the test chose; bound() says whether it was free.
  struct AtPort {};
  LoopbackListener(AtPort, uint16_t port) { Listen(port); }
  // With a small receive buffer, which accepted sockets inherit: a peer that stops reading fills soon.
  struct ReceiveBuffer {
    int bytes;
  };
  explicit LoopbackListener(ReceiveBuffer buffer) { EXPECT_TRUE(Listen(0, buffer.bytes)); }
  bool bound() const { return port_ != 0; }
  ~LoopbackListener() { ::close(fd_); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t port() const { return port_; }
  // The next connection within `ms`, or -1.
  int Accept(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  bool Listen(uint16_t port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0) return false;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    return true;
  }

  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace zvtest
