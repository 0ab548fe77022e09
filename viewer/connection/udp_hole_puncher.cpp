#include "viewer/connection/udp_hole_puncher.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/clock.h"
#include "base/logger.h"

namespace viewer {
namespace {

bool SystemResolve(const std::string& name, in_addr& out, int& error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  error = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
  if (error != 0 || !result) return false;
  out = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
  ::freeaddrinfo(result);
  return true;
}

}  // namespace

UdpHolePuncher* UdpHolePuncher::GetInstance() {
  // Lives until the process ends; its destructor closes the socket and joins the threads.
  static UdpHolePuncher instance;
  return &instance;
}

UdpHolePuncher::UdpHolePuncher() : resolver_(SystemResolve) {}

UdpHolePuncher::~UdpHolePuncher() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (guard_.joinable()) guard_.join();
  CloseSocket();
}

void UdpHolePuncher::SetResolverForTest(Resolver resolver) {
  std::lock_guard<std::mutex> lock(mu_);
  resolver_ = std::move(resolver);
}

std::string UdpHolePuncher::tag() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tag_.data();
}

void UdpHolePuncher::WaitWorker() {
  if (worker_.joinable()) worker_.join();
}

bool UdpHolePuncher::Start(const std::string& host_name, int port, const std::string& tag) {
  WriteLog(1, "ZAV : UDP : Start");
  // The previous worker is done in an instant (it resolves and binds); the guard only waits.
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (guard_.joinable()) guard_.join();
  std::lock_guard<std::mutex> lock(mu_);
  stopping_ = false;
  host_name_ = host_name;
  port_ = port;
  tag_.fill(0);
  std::memcpy(tag_.data(), tag.c_str(), std::min(tag.size(), kTagSize - 1));
  guard_ = std::thread([this] { GuardProc(); });
  worker_ = std::thread([this] { HolePuncherProc(); });
  return true;
}

void UdpHolePuncher::CloseUdpPuncher(bool) {}

bool UdpHolePuncher::SetUdpRecvTimeout(int) { return true; }

int UdpHolePuncher::ResolveHost(const std::string& name, in_addr& out) {
  if (::inet_pton(AF_INET, name.c_str(), &out) == 1) return 1;
  Resolver resolver;
  {
    std::lock_guard<std::mutex> lock(mu_);
    resolver = resolver_;
  }
  int error = 0;
  if (resolver && resolver(name, out, error)) return 1;
  WriteLog(1, "^^^P2PNAT:ResolveHost:gethostbyname failed address string: %s Error:%d^^^", name.c_str(), error);
  return 0;
}

void UdpHolePuncher::CloseSocket() {
  std::lock_guard<std::mutex> lock(mu_);
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  local_port_ = 0;
}

void UdpHolePuncher::HolePuncherProc() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) {
    WriteLog(1, "^^^^^^^^^HolePuncherProc():m_UdpSocket=INVALID %d\n", errno);
    return;
  }
  CloseSocket();  // the viewer never uses an earlier one
  std::string host;
  int port = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    socket_ = fd;
    host = host_name_;
    port = port_;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // nothing is ever sent: no other address is needed
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  if (!ResolveHost(host, remote.sin_addr)) {
    WriteLog(1, "^^^^^^^^^HolePuncherProc():Resolve failed %d\n", errno);
    return;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    WriteLog(1, "^^^^^^^^^HolePuncherProc():bind failed %d\n", errno);
    base::GetClock().SleepMs(100);
    return;
  }
  socklen_t len = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) local_port_ = ntohs(local.sin_port);
  // The punch step of the older path sends and receives nothing.
}

void UdpHolePuncher::GuardProc() {
  std::unique_lock<std::mutex> lock(mu_);
  if (base::GetClock().WaitFor(cv_, lock, 30'000, [this] { return stopping_; })) return;
  const bool connected = connected_.load();
  lock.unlock();
  if (!connected) CloseUdpPuncher(false);
}

}  // namespace viewer
