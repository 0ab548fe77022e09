#pragma once
// The host's service socket for the peer-to-peer benchmarks: what the host writes there, read on the far
// end, so a benchmark can take the host's pairing text.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "host/app/service_sender.h"
#include "host/app/service_socket.h"

namespace zvbench {

// What the host wrote to its service socket, for the pairing message.
class ServiceTap {
 public:
  ServiceTap() {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    socket_ = std::make_unique<host::ServiceSocket>(fds[0]);
    far_ = fds[1];
    sender_ = std::make_unique<host::ServiceSender>(socket_.get());
    reader_ = std::thread([this] {
      uint8_t buf[4096];
      for (ssize_t n; (n = ::read(far_, buf, sizeof buf)) > 0;) {
        std::lock_guard<std::mutex> lock(mu_);
        bytes_.insert(bytes_.end(), buf, buf + n);
      }
    });
  }
  ~ServiceTap() {
    socket_->Shutdown();
    reader_.join();
    ::close(far_);
  }
  host::ServiceSender* sender() { return sender_.get(); }
  // The text of the host's first pairing message `type` (137 for the main channel, 148 for the
  // stylus channel), once it has come whole.
  std::string WaitPairText(uint8_t type = 137) {
    for (int i = 0; i < 20'000; ++i) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (bytes_.size() >= 5 && bytes_[0] == type) {
          const uint32_t n = base::ReadBE32(&bytes_[1]);
          if (bytes_.size() >= 5 + n) return std::string(bytes_.begin() + 5, bytes_.begin() + 5 + n);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "";
  }

 private:
  std::unique_ptr<host::ServiceSocket> socket_;
  int far_ = -1;
  std::unique_ptr<host::ServiceSender> sender_;
  std::thread reader_;
  std::mutex mu_;
  std::vector<uint8_t> bytes_;
};

}  // namespace zvbench
