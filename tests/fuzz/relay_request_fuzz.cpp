// Arbitrary request heads as a client of the relay sends them: the head's parser and the query's fields,
// then the same bytes read off a connection, where the head's cap and the blank line decide what is taken.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "peers/relay/http_request.h"

namespace {

void UseFields(const relay::HttpRequest& r) {
  for (const char* name : {"action", "machine_id", "token", "type", "session"}) {
    if (relay::HttpRequest::Field(r.query, name).size() > r.query.size()) __builtin_trap();
  }
  for (const auto& [name, value] : r.headers) {
    for (char c : name)
      if (c >= 'A' && c <= 'Z') __builtin_trap();  // names are kept in lower case
    (void)value;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2 * relay::kMaxRequestHead) return 0;
  const std::string head(reinterpret_cast<const char*>(data), size);
  if (auto r = relay::ParseRequestHead(head)) UseFields(*r);

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  const int buffer = 4 * relay::kMaxRequestHead;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
  if (size > 0 && write(fds[1], data, size) != static_cast<ssize_t>(size)) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  shutdown(fds[1], SHUT_WR);
  {
    websocket::ConnCtx ctx(fds[0]);
    const websocket::Deadline deadline{websocket::SteadyNowMs() + 1000, nullptr};
    if (auto r = relay::ReadRequestHead(ctx, deadline)) UseFields(*r);
  }
  close(fds[1]);
  return 0;
}
