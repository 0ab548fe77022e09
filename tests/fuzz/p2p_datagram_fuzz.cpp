// Datagrams from the paired peer of a peer-to-peer session, on loopback: the harness pairs with a
// session of the library stand-in as a real peer would, then sends what the input holds behind a
// well-formed header — data at any offset, acknowledgements, keep-alives, the end — while the session's
// reader takes the stream. Datagrams from anybody else are covered by the header checks this passes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peers/p2p/live_threads.h"
#include "peers/p2p/udp_session.h"

namespace {

constexpr uint8_t kMagic[4] = {'Z', 'V', 'P', '2'};
constexpr uint8_t kCheck = 1, kCheckAck = 2, kBye = 6;

// The loop callback runs only once the session is connected, by which time the holder names it.
struct Holder {
  p2pstandin::UdpSession* session = nullptr;
};
int64_t ReadAll(int64_t, int64_t, void* user) {
  auto* session = static_cast<Holder*>(user)->session;
  uint8_t buffer[16384];
  while (session->Read(buffer, sizeof buffer) > 0) {
  }
  return 0;
}
void NoState(int64_t, int64_t, void*) {}

struct Peer {
  int fd = -1;
  sockaddr_in self{};
  p2pstandin::Credential credential{};
  Peer() {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof self;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0)
      __builtin_trap();
    for (size_t i = 0; i < credential.size(); ++i) credential[i] = static_cast<uint8_t>(0x11 * (i + 1));
  }
  ~Peer() { close(fd); }
  std::string PairText() const {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : credential) {
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    return "zvp2p 1 127.0.0.1 " + std::to_string(ntohs(self.sin_port)) + " " + hex;
  }
  void Send(const p2pstandin::PairText& to, uint8_t type, const uint8_t* body, size_t n) const {
    std::vector<uint8_t> d(4 + 1 + 2 * p2pstandin::kCredentialBytes + n);
    std::memcpy(d.data(), kMagic, 4);
    d[4] = type;
    std::memcpy(d.data() + 5, credential.data(), credential.size());
    std::memcpy(d.data() + 5 + credential.size(), to.credential.data(), to.credential.size());
    if (n) std::memcpy(d.data() + 5 + 2 * credential.size(), body, n);
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to.address), sizeof to.address);
  }
  // Waits for a datagram of `type` from the session; false after two seconds of nothing.
  bool Heard(uint8_t type) const {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) return false;
      uint8_t d[65536];
      const ssize_t n = recv(fd, d, sizeof d, 0);
      if (n >= 5 && d[4] == type) return true;
    }
  }
  // The session's answer to a check: everything sent before it has been taken.
  bool AnsweredCheck(const p2pstandin::PairText& to) const {
    Send(to, kCheck, nullptr, 0);
    return Heard(kCheckAck);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  static Peer peer;
  Holder holder;
  auto session = std::make_shared<p2pstandin::UdpSession>(ReadAll, NoState, &holder);
  holder.session = session.get();
  if (!session->Open(1)) return 0;
  const auto to = p2pstandin::ParsePairText(session->pair_text());
  if (!to) __builtin_trap();
  std::thread connect([&] { session->Connect(peer.PairText(), 5); });
  // The session's own first check says it has taken the harness as its peer.
  if (peer.Heard(kCheck) && peer.AnsweredCheck(*to)) {
    bool ended = false;
    // Each datagram: a type byte, a length byte and that many bytes of body.
    size_t at = 0;
    while (at + 2 <= size) {
      const uint8_t type = data[at];
      const size_t n = std::min<size_t>(size - at - 2, static_cast<size_t>(data[at + 1]));
      peer.Send(*to, type, data + at + 2, n);
      ended = ended || type == kBye;
      at += 2 + n;
    }
    if (!ended) peer.AnsweredCheck(*to);
  }
  peer.Send(*to, kBye, nullptr, 0);
  session->Close();
  connect.join();
  // The session's threads (its reader among them, which uses the holder) end before the next input.
  session.reset();
  if (!p2pstandin::LiveThreads::WaitAll(10000)) __builtin_trap();
  return 0;
}
