#pragma once
// A LAN TCP socket as a ByteStream. Owns the descriptor.
#include "common/protocol/channel.h"

namespace protocol {

// What a TCP socket's send queue holds: written, not yet acknowledged by the peer. -1 when it cannot
// be told (not a TCP socket, closed).
long UnsentSocketBytes(int fd);

class SocketStream final : public ByteStream {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}
  ~SocketStream() override;
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  long Send(ByteView data) override;
  long Receive(std::span<uint8_t> buffer) override;
  // Unblocks a reader on another thread; the descriptor stays open until destruction.
  void Shutdown();
  int fd() const { return fd_; }
  int Descriptor() const override { return fd_; }
  long UnsentBytes() const override { return UnsentSocketBytes(fd_); }
  bool SetReceiveTimeout(int milliseconds) override;

 private:
  int fd_;
};

}  // namespace protocol
