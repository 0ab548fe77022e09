#include "peers/relay/connection_source.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>

namespace relay {
namespace {

bool IsLoopback(const sockaddr_in& a) { return (ntohl(a.sin_addr.s_addr) >> 24) == 127; }

// The owner of the socket at `client` connected to `server`, by one exact sock_diag query.
std::optional<uint32_t> LoopbackOwner(const sockaddr_in& client, const sockaddr_in& server) {
  const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } q{};
  q.header.nlmsg_len = sizeof q;
  q.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  q.header.nlmsg_flags = NLM_F_REQUEST;
  q.request.sdiag_family = AF_INET;
  q.request.sdiag_protocol = IPPROTO_TCP;
  q.request.idiag_states = ~0u;
  q.request.id.idiag_sport = client.sin_port;
  q.request.id.idiag_dport = server.sin_port;
  q.request.id.idiag_src[0] = client.sin_addr.s_addr;
  q.request.id.idiag_dst[0] = server.sin_addr.s_addr;
  q.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  q.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  std::optional<uint32_t> uid;
  if (sendto(nl, &q, sizeof q, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == static_cast<ssize_t>(sizeof q)) {
    pollfd p{nl, POLLIN, 0};
    alignas(nlmsghdr) char buffer[8192];
    if (poll(&p, 1, 1000) == 1) {
      const ssize_t n = recv(nl, buffer, sizeof buffer, 0);
      auto* h = reinterpret_cast<nlmsghdr*>(buffer);
      if (n > 0 && NLMSG_OK(h, static_cast<size_t>(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
          h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        uid = static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_uid;
      }
    }
  }
  close(nl);
  return uid;
}

}  // namespace

std::string ConnectionSource(int fd) {
  sockaddr_in peer{}, self{};
  socklen_t peer_len = sizeof peer, self_len = sizeof self;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&self), &self_len) != 0 || peer.sin_family != AF_INET)
    return "unknown";
  if (IsLoopback(peer) && IsLoopback(self)) {
    if (const auto uid = LoopbackOwner(peer, self)) return "uid " + std::to_string(*uid);
  }
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return text;
}

}  // namespace relay
