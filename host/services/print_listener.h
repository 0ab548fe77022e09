#pragma once
// The print listener: the product's print component announces each finished job file over a local
// TCP connection (LE32 length, then the path); the path goes to the receiver, which offers the job to
// the viewer. One connection at a time; only loopback may connect, and only from a socket of the
// session's own user (the host's); only files inside the print folder
// are passed on, and a client that stays silent is dropped after the read time-out.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "base/clock.h"

namespace host {

class IOnZAVPrintRequest;

class PrintListener {
 public:
  static constexpr uint16_t kPort = 25099;
  static constexpr uint32_t kMaxPathLength = 4096;
  static constexpr int kReadTimeoutMs = 5000;

  PrintListener(IOnZAVPrintRequest& owner, std::string print_folder, uint16_t port = kPort,
                int read_timeout_ms = kReadTimeoutMs);
  ~PrintListener();
  PrintListener(const PrintListener&) = delete;
  PrintListener& operator=(const PrintListener&) = delete;

  // True when listening (the accept thread runs); false when the socket cannot be set up.
  bool StartPrintListenerThread();
  void Stop();
  // The clock of the pause after the accept thread starts (null: the process clock).
  void SetClock(base::Clock* clock) { clock_ = clock; }
  uint16_t port() const { return bound_port_; }
  const std::string& path() const { return path_; }

  // Whether `path` names a regular file inside `folder` (a resolved folder path), with no ".." and no
  // link on the way.
  static bool InsidePrintFolder(const std::string& folder, const std::string& path);

 private:
  void AcceptThread();
  void HandleConnection(int fd);

  IOnZAVPrintRequest& owner_;
  std::string print_folder_;
  uint16_t port_;
  uint16_t bound_port_ = 0;
  int read_timeout_ms_;
  int listen_fd_ = -1;
  base::Clock* clock_ = nullptr;
  std::atomic<bool> stop_{false};
  std::string path_;
  std::thread thread_;
};

}  // namespace host
