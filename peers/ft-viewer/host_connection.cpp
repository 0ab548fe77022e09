#include "peers/ft-viewer/host_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "base/byte_order.h"
#include "common/protocol/framing.h"
#include "common/protocol/initial_information.h"
#include "common/protocol/lan_handshake_rules.h"
#include "common/protocol/peer_identity.h"

namespace ftviewer {
namespace {

// The screen description's texts are read and dropped; these caps are the service's own.
constexpr uint32_t kMaxDescriptionText = 102'400;

int Connect(const std::string& address, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list) return -1;
  int fd = -1;
  for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  return fd;
}

void SetReceiveTimeout(int fd, int64_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool ReadExactly(protocol::SocketStream& s, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const long r = s.Receive({out + got, n - got});
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool ReadWord(protocol::SocketStream& s, uint32_t& word) {
  uint8_t b[4];
  if (!ReadExactly(s, b, 4)) return false;
  word = base::ReadBE32(b);
  return true;
}

bool SkipText(protocol::SocketStream& s) {
  uint32_t n = 0;
  if (!ReadWord(s, n) || n > kMaxDescriptionText) return false;
  std::string text(n, '\0');
  return ReadExactly(s, reinterpret_cast<uint8_t*>(text.data()), n);
}

}  // namespace

std::unique_ptr<protocol::SocketStream> ConnectToHost(const HostConnectRequest& r, std::string& error) {
  const int fd = Connect(r.address, r.port);
  if (fd < 0) {
    error = "cannot reach the host at " + r.address + ":" + std::to_string(r.port);
    return nullptr;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SetReceiveTimeout(fd, r.timeout_ms);
  auto s = std::make_unique<protocol::SocketStream>(fd);
  const protocol::HostIdentity host = protocol::kProductHost;

  const protocol::InitialInfoLevel level = protocol::InitialInfoLevelFor(host);
  protocol::InitialInformation info;
  info.viewer_version = "7.8.0.0";
  info.viewer_id = r.viewer_id;
  info.proxy_topic = r.proxy_topic;
  info.host_desc = r.host_desc;
  protocol::Bytes opening;
  if (level.digit) opening.push_back(static_cast<uint8_t>(level.digit));
  const protocol::Bytes record = info.Serialize(level.length);
  opening.insert(opening.end(), record.begin(), record.end());
  opening.push_back(static_cast<uint8_t>(protocol::kInitialInfoConfirmation));
  if (protocol::WriteExact(*s, opening) < 0) {
    error = "the host closed the connection";
    return nullptr;
  }

  uint8_t version[12];
  if (!ReadExactly(*s, version, sizeof version)) {
    error = "the host did not answer";
    return nullptr;
  }
  const auto parsed = protocol::ParseVersionText(std::string_view(reinterpret_cast<char*>(version), sizeof version));
  if (!parsed) {
    error = "the host's answer is not a version";
    return nullptr;
  }
  if (protocol::WriteExact(*s, protocol::ByteView(version, sizeof version)) < 0) {
    error = "the host closed the connection";
    return nullptr;
  }
  uint32_t scheme = 0;
  if (!ReadWord(*s, scheme)) {
    error = "the host did not ask for the key";
    return nullptr;
  }
  const std::string block = protocol::TransformKeyBlock(r.host_key, scheme, protocol::KeyBlockSize(host));
  if (protocol::WriteExact(*s, protocol::ByteView(reinterpret_cast<const uint8_t*>(block.data()), block.size())) < 0) {
    error = "the host closed the connection";
    return nullptr;
  }
  uint32_t result = 0;
  if (!ReadWord(*s, result)) {
    error = "the host did not answer the key";
    return nullptr;
  }
  if (result != static_cast<uint32_t>(protocol::AuthResult::kAccepted)) {
    error = result == static_cast<uint32_t>(protocol::AuthResult::kRefused)
                ? "the host refused a file-transfer connection (no session announced one)"
                : "the host did not accept the key (" + std::to_string(result) + ")";
    return nullptr;
  }
  if (!SkipText(*s) || !SkipText(*s)) {
    error = "the host did not describe its screen";
    return nullptr;
  }
  SetReceiveTimeout(fd, 0);
  return s;
}

}  // namespace ftviewer
