#include "host/app/service_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace host {
namespace {

timeval MillisecondsToTimeval(int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

}  // namespace

bool ServiceSocket::Create() {
  Close();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    last_error_ = errno;
    return false;
  }
  // Messages are small and each is written whole; with Nagle's rule one would wait for the
  // acknowledgement of the one before it.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd_ = fd;
  return true;
}

bool ServiceSocket::SetTimeouts(int send_ms, int receive_ms) {
  const timeval snd = MillisecondsToTimeval(send_ms);
  const timeval rcv = MillisecondsToTimeval(receive_ms);
  if (::setsockopt(fd(), SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd) != 0 ||
      ::setsockopt(fd(), SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv) != 0) {
    last_error_ = errno;
    return false;
  }
  return true;
}

bool ServiceSocket::ConnectLoopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (;;) {
    if (::connect(fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
    if (errno != EINTR) break;
  }
  last_error_ = errno;
  return false;
}

IoStatus ServiceSocket::ReadExact(void* data, size_t size, int64_t idle_timeout_ms, base::Clock& clock) {
  auto* out = static_cast<uint8_t*>(data);
  int64_t deadline = idle_timeout_ms < 0 ? INT64_MAX : clock.NowMs() + idle_timeout_ms;
  while (size > 0) {
    const int fd = this->fd();
    if (fd < 0) {
      last_error_ = EBADF;
      return IoStatus::kError;
    }
    const int64_t now = clock.NowMs();
    if (now >= deadline) {
      last_error_ = ETIMEDOUT;
      return IoStatus::kTimeout;
    }
    pollfd p{fd, POLLIN, 0};
    const int slice = static_cast<int>(std::min<int64_t>(deadline - now, kPollSliceMs));
    int r = ::poll(&p, 1, slice);
    if (r < 0) {
      if (errno == EINTR) continue;
      last_error_ = errno;
      return IoStatus::kError;
    }
    if (r == 0) continue;
    ssize_t n = ::recv(fd, out, size, MSG_DONTWAIT);
    if (n > 0) {
      out += n;
      size -= static_cast<size_t>(n);
      if (idle_timeout_ms >= 0) deadline = clock.NowMs() + idle_timeout_ms;
      continue;
    }
    if (n == 0) return IoStatus::kEndOfStream;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    last_error_ = errno;
    return IoStatus::kError;
  }
  return IoStatus::kOk;
}

bool ServiceSocket::WriteExact(const void* data, size_t size) {
  return WriteExactParts({std::span<const uint8_t>(static_cast<const uint8_t*>(data), size)});
}

bool ServiceSocket::WriteExactParts(std::initializer_list<std::span<const uint8_t>> parts) {
  constexpr size_t kMaxParts = 8;
  iovec iov[kMaxParts];
  size_t count = 0;
  auto flush = [&]() {
    size_t first = 0;
    while (first < count) {
      msghdr msg{};
      msg.msg_iov = iov + first;
      msg.msg_iovlen = count - first;
      const ssize_t n = ::sendmsg(fd(), &msg, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        last_error_ = n == 0 ? EPIPE : errno;
        return false;
      }
      // A send can stop anywhere: the parts it took whole are done, the one it cut goes on from there.
      size_t sent = static_cast<size_t>(n);
      while (first < count && sent >= iov[first].iov_len) sent -= iov[first++].iov_len;
      if (sent > 0) {
        iov[first].iov_base = static_cast<uint8_t*>(iov[first].iov_base) + sent;
        iov[first].iov_len -= sent;
      }
    }
    count = 0;
    return true;
  };
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (count == kMaxParts && !flush()) return false;
    iov[count++] = {const_cast<uint8_t*>(part.data()), part.size()};
  }
  return flush();
}

void ServiceSocket::Shutdown() {
  const int fd = this->fd();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void ServiceSocket::Close() {
  const int fd = fd_.exchange(-1);
  if (fd < 0) return;
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

long ServiceSocket::UnsentBytes() const {
  const int fd = fd_.load();
  int n = 0;
  if (fd < 0 || ::ioctl(fd, SIOCOUTQ, &n) != 0) return -1;
  return n;
}

}  // namespace host
