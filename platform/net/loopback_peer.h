#pragma once
// Who is at the other end of a loopback TCP connection: every local program reaches a loopback port
// and comes from 127.0.0.1, so the address says nothing; the kernel's connection table names the
// client socket's inode and owner. (A TCP socket has no SO_PEERCRED; the table is the kernel's word.)
// The owner stays listed while the client's end is open or half-closed, that is until our own end
// closes, so a client cannot shed its identity by closing first.
#include <netinet/in.h>

#include <cstdint>
#include <optional>

namespace platform::net {

struct LoopbackClient {
  uint64_t inode = 0;  // 0 once the client has closed its end
  uint32_t uid = 0;
};

// The client end of the connection from `client` to `server` as /proc/net/tcp lists it; nothing when
// either address is not a loopback address or the connection is not listed.
std::optional<LoopbackClient> FindLoopbackClient(const sockaddr_in& client, const sockaddr_in& server);

// The owner of the client end of the accepted loopback connection `fd`; nothing when it cannot be told.
std::optional<uint32_t> LoopbackClientUid(int fd);

}  // namespace platform::net
