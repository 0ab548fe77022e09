#pragma once
// A connected pair of stream sockets: the code under test gets one end as a SocketStream, the test
// plays the session service on the other with plain reads and writes.
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/protocol/socket_stream.h"

namespace zvtest {

struct SocketPair {
  std::unique_ptr<protocol::SocketStream> ours;
  int peer = -1;
  SocketPair() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
      ours = std::make_unique<protocol::SocketStream>(sv[0]);
      peer = sv[1];
    }
  }
  ~SocketPair() {
    if (peer >= 0) close(peer);
  }
  void Write(const std::string& bytes) const { (void)!send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void WriteBE(uint32_t v) const {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    Write(std::string(b, 4));
  }
  // A text after its length, big-endian, as the host's descriptions come.
  void WriteText(const std::string& text) const {
    WriteBE(static_cast<uint32_t>(text.size()));
    Write(text);
  }
  void WriteLE(uint32_t v) const {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    Write(std::string(b, 4));
  }
  // Exactly n bytes, or what arrived before the other end closed.
  std::string Read(size_t n) const {
    std::string out;
    char buf[4096];
    while (out.size() < n) {
      const ssize_t r = read(peer, buf, std::min(sizeof buf, n - out.size()));
      if (r <= 0) break;
      out.append(buf, static_cast<size_t>(r));
    }
    return out;
  }
  void ClosePeer() {
    close(peer);
    peer = -1;
  }
};

}  // namespace zvtest
