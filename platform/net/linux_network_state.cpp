#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/net/network_state.h"

namespace platform {

std::vector<NetInterface> ListNetInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  // getifaddrs gives one entry per address (and one per link): fold them by name.
  std::map<std::string, NetInterface> by_name;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    NetInterface& i = by_name[a->ifa_name];
    i.name = a->ifa_name;
    i.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
    i.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    if (a->ifa_addr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6)) i.has_address = true;
  }
  freeifaddrs(list);
  std::vector<NetInterface> out;
  for (auto& [name, i] : by_name) out.push_back(i);
  return out;
}

bool IsLoopbackAddress(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return address == "localhost";
}

bool HasNetworkFor(const std::vector<NetInterface>& interfaces, const std::string& peer_address) {
  if (IsLoopbackAddress(peer_address)) return true;
  for (const NetInterface& i : interfaces)
    if (i.up && !i.loopback && i.has_address) return true;
  return false;
}

namespace {

bool RouteToAddress(const sockaddr* address, socklen_t length) {
  const int fd = socket(address->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool routed = connect(fd, address, length) == 0;
  close(fd);
  return routed;
}

// Names resolved once: the watcher asks every second, and a name server must not be asked as often
// (nor waited for when the network is gone).
std::vector<sockaddr_storage> Resolved(const std::string& name) {
  static std::mutex mu;
  static std::map<std::string, std::vector<sockaddr_storage>> known;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (auto it = known.find(name); it != known.end()) return it->second;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name.c_str(), "9", &hints, &list) != 0) return {};
  std::vector<sockaddr_storage> out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage s{};
    std::memcpy(&s, a->ai_addr, a->ai_addrlen);
    out.push_back(s);
  }
  freeaddrinfo(list);
  std::lock_guard<std::mutex> lock(mu);
  known[name] = out;
  return out;
}

}  // namespace

bool HasRouteTo(const std::string& host) {
  if (host.empty()) return false;
  if (IsLoopbackAddress(host)) return true;
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(9);
  if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1)
    return RouteToAddress(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(9);
  if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1)
    return RouteToAddress(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  for (const sockaddr_storage& s : Resolved(host)) {
    const socklen_t length = s.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (RouteToAddress(reinterpret_cast<const sockaddr*>(&s), length)) return true;
  }
  return false;
}

}  // namespace platform
