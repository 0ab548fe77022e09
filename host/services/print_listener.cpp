#include "host/services/print_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "base/byte_order.h"
#include "base/logger.h"
#include "host/app/zav_msg_receiver.h"
#include "platform/net/loopback_peer.h"

namespace host {
namespace {

bool ReadExact(int fd, void* data, size_t n) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) {
      WriteLog(0, "Read : Failed : %d", r == 0 ? 0 : errno);
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

PrintListener::PrintListener(IOnZAVPrintRequest& owner, std::string print_folder, uint16_t port, int read_timeout_ms)
    : owner_(owner), print_folder_(std::move(print_folder)), port_(port), read_timeout_ms_(read_timeout_ms) {}

PrintListener::~PrintListener() { Stop(); }

bool PrintListener::InsidePrintFolder(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
      path[folder.size()] != '/') {
    return false;
  }
  // Every component after the folder: plain, and no link.
  std::string at = folder;
  size_t start = folder.size() + 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    at += "/" + part;
    struct stat st{};
    if (::lstat(at.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    if (end == path.size()) return S_ISREG(st.st_mode);
    if (!S_ISDIR(st.st_mode)) return false;
    start = end + 1;
  }
  return false;
}

bool PrintListener::StartPrintListenerThread() {
  WriteLog(0, "ZAV : Print : IPC : Remote Printing : Started");
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    ::close(fd);
    return false;
  }
  // Only the print component on this computer announces jobs.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port_);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    WriteLog(0, "ZAV : Print : Bind Failed %d", errno);
    ::close(fd);
    return false;
  }
  WriteLog(0, "ZAV : Print : Bind : Start");
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  bound_port_ = ntohs(a.sin_port);
  if (::listen(fd, 5) != 0) {
    ::close(fd);
    return false;
  }
  WriteLog(0, "ZAV : Print : StartPrintListenerThread : Started");
  listen_fd_ = fd;
  thread_ = std::thread(&PrintListener::AcceptThread, this);
  // The accept thread gets its start before the engine goes on.
  (clock_ ? *clock_ : base::GetClock()).SleepMs(100);
  return true;
}

void PrintListener::Stop() {
  stop_ = true;
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);  // releases the blocked accept
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

void PrintListener::AcceptThread() {
  WriteLog(0, "ZAV : Print : Listen : Start");
  while (!stop_) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stop_) break;
      if (errno == EINVAL || errno == EBADF) break;
      continue;
    }
    // Every local user reaches a loopback port: only the session's own user may hand us a job.
    const std::optional<uint32_t> uid = platform::net::LoopbackClientUid(fd);
    if (!uid || *uid != ::geteuid()) {
      const std::string who = uid ? "uid " + std::to_string(*uid) : std::string("no user we can tell");
      WriteLog(0, "ZAV : Print : connection refused : its socket belongs to %s, not to the session's user",
               who.c_str());
      ::close(fd);
      continue;
    }
    HandleConnection(fd);
  }
}

void PrintListener::HandleConnection(int fd) {
  // A client that never finishes its announcement must not hold up the next one.
  timeval tv{read_timeout_ms_ / 1000, (read_timeout_ms_ % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  uint8_t b[4];
  if (!ReadExact(fd, b, 4)) {
    WriteLog(0, "ZAV : Print : Recv1 : Failed");
    ::close(fd);
    return;
  }
  const uint32_t length = base::ReadLE32(b);
  if (length > kMaxPathLength) {
    WriteLog(0, "ZAV : Print : announcement of %u bytes refused", length);
    ::close(fd);
    return;
  }
  std::string path(length, '\0');
  if (!ReadExact(fd, path.data(), path.size())) {
    ::close(fd);
    return;
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  char resolved[PATH_MAX];
  const std::string folder = ::realpath(print_folder_.c_str(), resolved) ? std::string(resolved) : std::string();
  if (!InsidePrintFolder(folder, path)) {
    WriteLog(0, "ZAV : Print : %s is not a job in the print folder, refused", path.c_str());
    return;
  }
  path_ = path;
  owner_.OnPrintRequest(path);
  WriteLog(0, "ZAV : Print : Recved : Tiff");
}

}  // namespace host
