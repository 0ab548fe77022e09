#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <map>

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

}  // namespace platform
