#include "platform/ipc/socket_pipe_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace platform::ipc {

int WaitReadable(int fd, int cancel_fd, int64_t timeout_ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
  int wait = timeout_ms < 0 ? -1 : static_cast<int>(std::min<int64_t>(timeout_ms, INT_MAX));
  int n;
  do {
    n = ::poll(fds, cancel_fd >= 0 ? 2 : 1, wait);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  if (n == 0) return 0;
  if (cancel_fd >= 0 && (fds[1].revents & POLLIN)) return -1;
  return 1;
}

SocketPipeConnection::SocketPipeConnection(int fd, bool byte_mode)
    : fd_(fd), byte_mode_(byte_mode), buffer_(kMaxMessage + 1) {}

SocketPipeConnection::~SocketPipeConnection() { ::close(fd_); }

int64_t SocketPipeConnection::Write(std::string_view message) {
  if (message.empty()) return 0;  // an empty packet would read as the end of the connection
  if (byte_mode_) {
    size_t done = 0;
    while (done < message.size()) {
      ssize_t n = ::send(fd_, message.data() + done, message.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
  }
  if (message.size() > kMaxMessage) {
    errno = EMSGSIZE;
    return -1;
  }
  ssize_t n = ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL);
  return n < 0 ? -1 : n;
}

int SocketPipeConnection::Read(std::string& message, int64_t timeout_ms) {
  int w = WaitReadable(fd_, -1, timeout_ms);
  if (w == 0) {
    errno = ETIMEDOUT;
    return -1;
  }
  if (w < 0) return -1;
  ssize_t n = byte_mode_ ? ::recv(fd_, buffer_.data(), kMaxMessage, 0)
                         : ::recv(fd_, buffer_.data(), buffer_.size(), MSG_TRUNC);
  if (n < 0) return errno == ECONNRESET ? 0 : -1;
  if (n == 0) return 0;
  // A longer packet is cut by the kernel; hand out nothing rather than its first part.
  if (static_cast<size_t>(n) > kMaxMessage) {
    errno = EMSGSIZE;
    return -1;
  }
  message.assign(buffer_.data(), static_cast<size_t>(n));
  return 1;
}

void SocketPipeConnection::Close() { ::shutdown(fd_, SHUT_RDWR); }

}  // namespace platform::ipc
