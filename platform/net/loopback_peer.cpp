#include "platform/net/loopback_peer.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>

namespace platform::net {

namespace {

bool IsLoopback(const sockaddr_in& a) { return (ntohl(a.sin_addr.s_addr) >> 24) == 127; }

}  // namespace

std::optional<LoopbackClient> FindLoopbackClient(const sockaddr_in& client, const sockaddr_in& server) {
  if (!IsLoopback(client) || !IsLoopback(server)) return std::nullopt;
  FILE* f = std::fopen("/proc/net/tcp", "re");
  if (!f) return std::nullopt;
  // The table prints each address as the 32-bit word in memory, i.e. in network order read natively.
  const unsigned client_ip = client.sin_addr.s_addr, server_ip = server.sin_addr.s_addr;
  const unsigned client_port = ntohs(client.sin_port), server_port = ntohs(server.sin_port);
  char line[512];
  std::optional<LoopbackClient> found;
  while (!found && std::fgets(line, sizeof line, f)) {
    unsigned local_ip = 0, local_port = 0, remote_ip = 0, remote_port = 0, uid = 0;
    unsigned long long inode = 0;
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
    if (std::sscanf(line, " %*u: %8X:%4X %8X:%4X %*X %*X:%*X %*X:%*X %*X %u %*u %llu", &local_ip, &local_port,
                    &remote_ip, &remote_port, &uid, &inode) != 6)
      continue;
    if (local_ip == client_ip && local_port == client_port && remote_ip == server_ip && remote_port == server_port)
      found = LoopbackClient{inode, uid};
  }
  std::fclose(f);
  return found;
}

std::optional<uint32_t> LoopbackClientUid(int fd) {
  sockaddr_in peer{}, self{};
  socklen_t peer_len = sizeof peer, self_len = sizeof self;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &self_len) != 0 || peer.sin_family != AF_INET)
    return std::nullopt;
  const auto client = FindLoopbackClient(peer, self);
  if (!client) return std::nullopt;
  return client->uid;
}

}  // namespace platform::net
