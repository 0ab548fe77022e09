#pragma once
// Who is at the other end of a loopback TCP connection: every local program reaches a loopback port
// and comes from 127.0.0.1, so the address says nothing; the kernel's connection table names the
// client socket's inode and owner.
#include <netinet/in.h>

#include <cstdint>
#include <optional>

namespace session_service {

struct LoopbackClient {
  uint64_t inode = 0;
  uint32_t uid = 0;
};

// The client end of the connection from `client` to `server` as /proc/net/tcp lists it; nothing when
// either address is not a loopback address or the connection is not listed.
std::optional<LoopbackClient> FindLoopbackClient(const sockaddr_in& client, const sockaddr_in& server);

}  // namespace session_service
