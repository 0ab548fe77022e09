#include "common/protocol/socket_stream.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace protocol {

long UnsentSocketBytes(int fd) {
  int n = 0;
  if (fd < 0 || ::ioctl(fd, SIOCOUTQ, &n) != 0) return -1;
  return n;
}

SocketStream::~SocketStream() {
  if (fd_ >= 0) close(fd_);
}

long SocketStream::Send(ByteView data) {
  for (;;) {
    const ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

long SocketStream::Receive(std::span<uint8_t> buffer) {
  for (;;) {
    const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool SocketStream::SetReceiveTimeout(int milliseconds) {
  timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
  return fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

void SocketStream::Shutdown() {
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

}  // namespace protocol
