#pragma once
// "Is there a network?" answered from the local interfaces. A session whose peer is on this machine
// (loopback) never loses its network this way: it needs no interface but loopback.
#include <string>
#include <vector>

namespace platform {

struct NetInterface {
  std::string name;
  bool up = false;        // administratively up and running (carrier)
  bool loopback = false;
  bool has_address = false;  // an IPv4 or IPv6 address
};

// The interfaces as the kernel reports them now (getifaddrs); empty when it cannot be asked.
std::vector<NetInterface> ListNetInterfaces();
// True when a connection to `peer_address` can exist: the peer is a loopback address, or some
// interface other than loopback is up with an address.
bool HasNetworkFor(const std::vector<NetInterface>& interfaces, const std::string& peer_address);
bool IsLoopbackAddress(const std::string& address);
// True when the kernel has a route to `host` (an address, "localhost", or a name resolved once and
// remembered for the process): whatever interfaces carry it, loopback included, a connection to it
// can exist. Asks by connecting a datagram socket, which sends nothing.
bool HasRouteTo(const std::string& host);

}  // namespace platform
