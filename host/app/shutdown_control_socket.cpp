#include "host/app/shutdown_control_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/logger.h"

namespace host {
namespace {

// A client gets this long to send its request once connected, so a silent one cannot hold the channel.
constexpr int kRequestWaitMs = 1000;

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string ShutdownSocketName(int pid) { return "ZAVNotfySessionswitch-" + std::to_string(pid); }

bool ShutdownControlSocket::Start(const std::string& directory, const std::string& name,
                                  std::function<void()> on_close) {
  Stop();
  path_ = directory + "/" + name;
  sockaddr_un addr{};
  if (directory.empty() || !FillAddress(path_, addr)) {
    WriteLog(0, "CLOSE : Cannot use control socket path %s", path_.c_str());
    return false;
  }
  listen_fd_.Reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  wake_fd_.Reset(::eventfd(0, EFD_CLOEXEC));
  if (!listen_fd_.valid() || !wake_fd_.valid()) {
    WriteLog(0, "CLOSE : Control socket could not be created : Error : %d", errno);
    Stop();
    return false;
  }
  // A file left by an earlier host of this pid; the folder is ours alone, so nothing else can be there.
  ::unlink(path_.c_str());
  const mode_t old_mask = ::umask(0177);
  const bool bound = ::bind(listen_fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old_mask);
  if (!bound || ::listen(listen_fd_.get(), 4) != 0) {
    WriteLog(0, "CLOSE : Control socket %s could not listen : Error : %d", path_.c_str(), errno);
    Stop();
    return false;
  }
  on_close_ = std::move(on_close);
  closed_ = false;
  thread_ = std::thread(&ShutdownControlSocket::Run, this);
  return true;
}

void ShutdownControlSocket::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    (void)!::write(wake_fd_.get(), &one, sizeof one);
    thread_.join();
  }
  if (listen_fd_.valid()) ::unlink(path_.c_str());
  listen_fd_.Reset();
  wake_fd_.Reset();
}

void ShutdownControlSocket::Run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      WriteLog(0, "CLOSE : Control socket wait failed : Error : %d", errno);
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    UniqueFd connection(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.valid()) HandleConnection(connection.get());
  }
}

void ShutdownControlSocket::HandleConnection(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
    WriteLog(0, "CLOSE : Close request refused from uid %d", static_cast<int>(cred.uid));
    return;
  }
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, kRequestWaitMs) <= 0) return;
  char request[32];
  ssize_t n = ::recv(fd, request, sizeof request, 0);
  if (n <= 0 || std::string_view(request, static_cast<size_t>(n)) != kCloseRequest) return;
  if (closed_.exchange(true)) return;
  WriteLog(0, "CLOSE : App closing forcefully");
  if (on_close_) on_close_();
}

bool SendCloseRequest(const std::string& path) {
  sockaddr_un addr{};
  if (!FillAddress(path, addr)) return false;
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
         ::send(fd.get(), kCloseRequest.data(), kCloseRequest.size(), MSG_NOSIGNAL) ==
             static_cast<ssize_t>(kCloseRequest.size());
}

}  // namespace host
