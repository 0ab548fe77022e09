// Pipes (SOCK_SEQPACKET, byte mode SOCK_STREAM) and mailslots (SOCK_DGRAM) of the Linux backend.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/logger.h"
#include "platform/ipc/linux_ipc.h"
#include "platform/ipc/runtime_dir.h"
#include "platform/ipc/socket_pipe_connection.h"

namespace platform::ipc {

namespace {

constexpr int kMailslotFullWaitMs = 1000;

void CloseSocketKeepErrno(int fd) {
  int err = errno;
  if (fd >= 0) ::close(fd);
  errno = err;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

std::string SocketPath(ObjectKind kind, std::string_view name) {
  std::string dir = EnsureRuntimeDirectory();
  return dir.empty() ? std::string() : ObjectPath(dir, kind, name);
}

// True when nobody is listening at `path` any more (its owner died without removing it).
bool IsStaleSocket(const std::string& path, int type) {
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return false;
  int probe = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool stale = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
  ::close(probe);
  return stale;
}

// Binds a socket of `type` at `path`, replacing a stale socket file of ours. Returns the descriptor,
// or -1 with errno (EADDRINUSE while another live socket has the name).
int BindPrivateSocket(const std::string& path, int type, ino_t* inode) {
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return -1;
  int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  for (int attempt = 0;; ++attempt) {
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    if (errno != EADDRINUSE) {
      CloseSocketKeepErrno(fd);
      return -1;
    }
    struct stat st{};
    bool replaceable = attempt == 0 && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
                       st.st_uid == ::geteuid() && IsStaleSocket(path, type);
    if (!replaceable) {
      ::close(fd);
      errno = EADDRINUSE;
      return -1;
    }
    ::unlink(path.c_str());
  }
  // The folder is already closed to others; the mode keeps the socket so if it is ever moved.
  ::chmod(path.c_str(), 0600);
  struct stat st{};
  *inode = ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  return fd;
}

// Removes the socket file when it is still the one we bound.
void UnlinkIfOurs(const std::string& path, ino_t inode) {
  struct stat st{};
  if (inode != 0 && ::lstat(path.c_str(), &st) == 0 && st.st_ino == inode) ::unlink(path.c_str());
}

bool PeerIsUs(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

class LinuxPipeServer final : public PipeServer {
 public:
  LinuxPipeServer(int fd, std::string path, ino_t inode, bool byte_mode)
      : fd_(fd), cancel_(::eventfd(0, EFD_CLOEXEC)), path_(std::move(path)), inode_(inode), byte_mode_(byte_mode) {}
  ~LinuxPipeServer() override {
    UnlinkIfOurs(path_, inode_);
    ::close(fd_);
    if (cancel_ >= 0) ::close(cancel_);
  }

  std::unique_ptr<PipeConnection> Accept(int64_t timeout_ms) override {
    for (;;) {
      int w = WaitReadable(fd_, cancel_, timeout_ms);
      if (w <= 0) {
        if (w == 0) errno = ETIMEDOUT;
        return nullptr;
      }
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return nullptr;
      if (PeerIsUs(c)) return std::make_unique<SocketPipeConnection>(c, byte_mode_);
      WriteLog(0, "IPC : refused a pipe client of another user on %s", path_.c_str());
      ::close(c);
    }
  }

  void Close() override {
    uint64_t one = 1;
    if (cancel_ >= 0 && ::write(cancel_, &one, sizeof one) < 0) WriteLog(0, "IPC : cannot wake pipe server : %d", errno);
  }

 private:
  int fd_;
  int cancel_;
  std::string path_;
  ino_t inode_;
  bool byte_mode_;
};

class LinuxMailslotReader final : public MailslotReader {
 public:
  LinuxMailslotReader(int fd, std::string path, ino_t inode)
      : fd_(fd), cancel_(::eventfd(0, EFD_CLOEXEC)), path_(std::move(path)), inode_(inode), buffer_(kMaxMessage + 1) {}
  ~LinuxMailslotReader() override {
    UnlinkIfOurs(path_, inode_);
    ::close(fd_);
    if (cancel_ >= 0) ::close(cancel_);
  }

  int Read(std::string& message, int64_t timeout_ms) override {
    for (;;) {
      int w = WaitReadable(fd_, cancel_, timeout_ms);
      if (w == 0) {
        errno = ETIMEDOUT;
        return -1;
      }
      if (w < 0) return closed_.load() ? 0 : -1;
      iovec iov{buffer_.data(), buffer_.size()};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      ssize_t n = ::recvmsg(fd_, &msg, MSG_TRUNC);
      if (n < 0) return -1;
      const ucred* cred = nullptr;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS)
          cred = reinterpret_cast<const ucred*>(CMSG_DATA(c));
      if (!cred || cred->uid != ::geteuid()) {
        WriteLog(0, "IPC : dropped a mailslot message from another user on %s", path_.c_str());
        continue;
      }
      if (static_cast<size_t>(n) > kMaxMessage) {
        errno = EMSGSIZE;
        return -1;
      }
      message.assign(buffer_.data(), static_cast<size_t>(n));
      return 1;
    }
  }

  void Close() override {
    closed_ = true;
    uint64_t one = 1;
    if (cancel_ >= 0 && ::write(cancel_, &one, sizeof one) < 0) WriteLog(0, "IPC : cannot wake mailslot : %d", errno);
  }

 private:
  int fd_;
  int cancel_;
  std::string path_;
  ino_t inode_;
  std::vector<char> buffer_;
  std::atomic<bool> closed_{false};
};

std::unique_ptr<PipeServer> ServePipe(std::string_view name, bool byte_mode) {
  std::string path = SocketPath(ObjectKind::kPipe, name);
  if (path.empty()) return nullptr;
  ino_t inode = 0;
  int fd = BindPrivateSocket(path, byte_mode ? SOCK_STREAM : SOCK_SEQPACKET, &inode);
  if (fd < 0) return nullptr;
  if (::listen(fd, 16) != 0) {
    UnlinkIfOurs(path, inode);
    CloseSocketKeepErrno(fd);
    return nullptr;
  }
  return std::make_unique<LinuxPipeServer>(fd, path, inode, byte_mode);
}

std::unique_ptr<PipeConnection> OpenPipe(std::string_view name, bool byte_mode) {
  std::string path = SocketPath(ObjectKind::kPipe, name);
  sockaddr_un addr;
  if (path.empty() || !MakeAddress(path, addr)) return nullptr;
  int fd = ::socket(AF_UNIX, (byte_mode ? SOCK_STREAM : SOCK_SEQPACKET) | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    CloseSocketKeepErrno(fd);
    return nullptr;
  }
  if (!PeerIsUs(fd)) {
    WriteLog(0, "IPC : pipe server of another user on %s", path.c_str());
    ::close(fd);
    errno = EACCES;
    return nullptr;
  }
  return std::make_unique<SocketPipeConnection>(fd, byte_mode);
}

}  // namespace

std::unique_ptr<PipeServer> LinuxIpc::CreatePipeServer(std::string_view name) { return ServePipe(name, false); }
std::unique_ptr<PipeConnection> LinuxIpc::ConnectPipe(std::string_view name) { return OpenPipe(name, false); }
std::unique_ptr<PipeServer> LinuxIpc::CreateBytePipeServer(std::string_view name) { return ServePipe(name, true); }
std::unique_ptr<PipeConnection> LinuxIpc::ConnectBytePipe(std::string_view name) { return OpenPipe(name, true); }

std::unique_ptr<MailslotReader> LinuxIpc::CreateMailslot(std::string_view name) {
  std::string path = SocketPath(ObjectKind::kMailslot, name);
  if (path.empty()) return nullptr;
  ino_t inode = 0;
  int fd = BindPrivateSocket(path, SOCK_DGRAM, &inode);
  if (fd < 0) return nullptr;
  int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    UnlinkIfOurs(path, inode);
    CloseSocketKeepErrno(fd);
    return nullptr;
  }
  return std::make_unique<LinuxMailslotReader>(fd, path, inode);
}

bool LinuxIpc::WriteMailslot(std::string_view name, std::string_view message) {
  if (message.size() > MailslotReader::kMaxMessage) {
    errno = EMSGSIZE;
    return false;
  }
  std::string path = SocketPath(ObjectKind::kMailslot, name);
  sockaddr_un addr;
  if (path.empty() || !MakeAddress(path, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Connecting fails at once when the slot has no reader, so the caller can take its other path.
  ssize_t n = -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    n = ::send(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // A live reader whose queue is full (the kernel keeps only a few datagrams) gets a moment to
    // catch up; it is not left to block its writer for good.
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, kMailslotFullWaitMs) == 1)
        n = ::send(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
  }
  CloseSocketKeepErrno(fd);
  return n == static_cast<ssize_t>(message.size());
}

}  // namespace platform::ipc
