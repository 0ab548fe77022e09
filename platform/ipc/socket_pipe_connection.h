#pragma once
// A pipe end over a connected socket: message mode on SOCK_SEQPACKET, byte mode on SOCK_STREAM; shared
// by the Linux backend and the fake (which connects its ends with socketpair).
#include <vector>

#include "platform/ipc/ipc.h"

namespace platform::ipc {

class SocketPipeConnection final : public PipeConnection {
 public:
  explicit SocketPipeConnection(int fd, bool byte_mode = false);  // takes ownership
  ~SocketPipeConnection() override;
  SocketPipeConnection(const SocketPipeConnection&) = delete;
  SocketPipeConnection& operator=(const SocketPipeConnection&) = delete;

  int64_t Write(std::string_view message) override;
  int Read(std::string& message, int64_t timeout_ms) override;
  void Close() override;

 private:
  int fd_;
  bool byte_mode_;
  std::vector<char> buffer_;
};

// Waits for `fd` to be readable or `cancel_fd` (-1: none) to be signalled. 1 readable, 0 time-out
// (negative timeout: none), -1 cancelled or error.
int WaitReadable(int fd, int cancel_fd, int64_t timeout_ms);

}  // namespace platform::ipc
