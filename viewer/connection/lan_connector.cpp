#include "viewer/connection/lan_connector.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <atomic>
#include <thread>

#include "base/event.h"
#include "base/logger.h"

namespace viewer {

LanPorts LanPortsFor(bool instant) { return instant ? kInstantLanPorts : kLanPorts; }

timeval MillisecondsToTimeval(uint32_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

int SetRecvTimeout(int fd, uint32_t ms) {
  const timeval tv = MillisecondsToTimeval(ms);
  return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 ? 0 : -1;
}

int SetSendTimeout(int fd, uint32_t ms) {
  const timeval tv = MillisecondsToTimeval(ms);
  return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 ? 0 : -1;
}

LanConnector::LanConnector(std::string proxy_topic, std::string host_desc, std::string host_ip, int32_t host_os,
                           bool instant, bool instant_attended, LanPorts ports_override)
    : proxy_topic_(std::move(proxy_topic)),
      host_desc_(std::move(host_desc)),
      host_ip_(std::move(host_ip)),
      host_os_(host_os),
      instant_attended_(instant_attended),
      ports_(ports_override.video != 0 ? ports_override : LanPortsFor(instant)) {}

LanConnector::~LanConnector() = default;

int LanConnector::CreateSocket() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    base::WriteLog(1, "LAN Enhancement : Socket Object Creation Exception.");
    return -1;
  }
  // Acknowledgements and input are a few bytes each and must leave at once, not wait behind Nagle's
  // rule for the acknowledgement of the last segment.
  const int one = 1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
    base::WriteLog(1, "LAN Enhancement : TCP_NODELAY not set (%d).", errno);
  if (SetSendTimeout(fd, kLanSendTimeoutMs) == 0) return fd;
  if (SetRecvTimeout(fd, kLanSendTimeoutMs) == 0) return fd;
  base::WriteLog(1, "LAN Enhancement : Setsockopt Creation Exception.");
  return CloseSocket(fd);
}

int LanConnector::CloseSocket(int fd) {
  if (fd >= 0) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }
  return -1;
}

namespace {

// What the connect thread shares with the waiter; owned by both, so a late thread never touches a
// destroyed connector.
struct ConnectJob {
  int fds[3] = {-1, -1, -1};  // video, sound, usb
  sockaddr_in addr{};
  bool usb = false;
  LanPorts ports{};
  std::string address;
  std::string failure;  // the first socket of the session that did not connect, and why
  int stop_fd = -1;  // eventfd: written when the waiter gives up
  base::Event done{base::ResetKind::kManual};
};

// Connects without blocking past a stop request; on failure the socket is closed.
int ConnectOne(ConnectJob& job, int fd, uint16_t port) {
  sockaddr_in a = job.addr;
  a.sin_port = htons(port);
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int r = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int err = r == 0 ? 0 : errno;
  if (r != 0 && err == EINPROGRESS) {
    pollfd p[2] = {{fd, POLLOUT, 0}, {job.stop_fd, POLLIN, 0}};
    while (poll(p, 2, -1) < 0 && errno == EINTR) {
    }
    if (p[1].revents & POLLIN) {
      err = ECANCELED;
    } else {
      socklen_t len = sizeof err;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    }
    r = err == 0 ? 0 : -1;
  }
  fcntl(fd, F_SETFL, flags);
  if (r != 0) {
    base::WriteLog(1, "LAN Enhancement : Exception : Connect : Socket : %d , Retun result : %d , LastError : %d", fd, -1,
                   err);
    if (job.failure.empty() && port != job.ports.usb)
      job.failure = "port " + std::to_string(port) + ": " + std::strerror(err) + " (error " + std::to_string(err) + ")";
    return LanConnector::CloseSocket(fd);
  }
  return fd;
}

void LanConnectThread(ConnectJob& job) {
  job.addr.sin_family = AF_INET;
  const bool valid = inet_pton(AF_INET, job.address.c_str(), &job.addr.sin_addr) == 1;
  if (job.usb && !valid) base::WriteLog(1, "LAN Enhancement :USB socket init failed");
  if (!valid) {
    base::WriteLog(1, "LAN Enhancement : Invalid address %s Address not supported.", job.address.c_str());
    job.failure = job.address.empty() ? "the launch gave no host address"
                                      : "\"" + job.address + "\" is not an IPv4 address";
    return;
  }
  job.fds[0] = ConnectOne(job, job.fds[0], job.ports.video);
  if (job.usb) job.fds[2] = ConnectOne(job, job.fds[2], job.ports.usb);
  if (job.fds[0] < 0) {
    job.fds[1] = LanConnector::CloseSocket(job.fds[1]);
    return;
  }
  job.fds[1] = ConnectOne(job, job.fds[1], job.ports.sound);
  base::WriteLog(1, "LAN Enhancement : Connect socket received : SUCCESS");
}

std::unique_ptr<protocol::SocketStream> Adopt(int fd) {
  return fd >= 0 ? std::make_unique<protocol::SocketStream>(fd) : nullptr;
}

}  // namespace

bool LanConnector::ConnectSockets(LanSockets& sockets, const std::string& address) {
  auto job = std::make_shared<ConnectJob>();
  job->address = address;
  job->usb = usb_wanted();
  job->ports = ports_;
  job->fds[0] = CreateSocket();
  job->fds[1] = CreateSocket();
  if (job->usb) job->fds[2] = CreateSocket();
  if (job->fds[0] < 0 || job->fds[1] < 0) {
    for (int& fd : job->fds) fd = CloseSocket(fd);
    return false;
  }
  job->stop_fd = eventfd(0, EFD_CLOEXEC);
  std::thread connect_thread([job] {
    LanConnectThread(*job);
    job->done.Set();
  });
  const bool in_time = job->done.Wait(kLanConnectLimitMs);
  if (!in_time) {
    base::WriteLog(1, "LAN Enhancement : Connect socket thread received timeout or miscellaneous issue.");
    const uint64_t one = 1;
    if (write(job->stop_fd, &one, sizeof one) < 0) base::WriteLog(1, "LAN Enhancement : stop signal failed %d", errno);
  }
  // The thread ends promptly once stopped; it never outlives this call.
  connect_thread.join();
  close(job->stop_fd);
  if (!in_time) {
    for (int& fd : job->fds) fd = CloseSocket(fd);
    sockets.failure = "no answer on port " + std::to_string(job->ports.video) + " within " +
                      std::to_string(kLanConnectLimitMs) + " ms";
    sockets.video.reset();
    sockets.sound.reset();
    if (job->usb) sockets.usb.reset();
    return true;
  }
  sockets.failure = job->failure;
  sockets.video = Adopt(job->fds[0]);
  sockets.sound = Adopt(job->fds[1]);
  if (job->usb) sockets.usb = Adopt(job->fds[2]);
  return true;
}

}  // namespace viewer
