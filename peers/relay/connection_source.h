#pragma once
// Who a relay connection comes from, for the caps on waiting connections: on loopback, where every
// local program is 127.0.0.1, the user owning the connecting socket (asked of the kernel's socket
// table through sock_diag); elsewhere the peer's address.
#include <string>

namespace relay {

std::string ConnectionSource(int fd);

}  // namespace relay
