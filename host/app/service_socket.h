#pragma once
// One TCP socket of the host's link to the session service. Owns the descriptor; any thread may call
// Shutdown to release a blocked read, and Close releases the descriptor exactly once.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "base/clock.h"

namespace host {

enum class IoStatus {
  kOk,
  kEndOfStream,  // the peer closed before the whole count arrived
  kTimeout,      // no byte for the idle time-out
  kError,        // errno in last_error()
};

class ServiceSocket {
 public:
  // How often a waiting read looks at its clock: a fake clock's jump is seen within this real time.
  static constexpr int kPollSliceMs = 100;

  ServiceSocket() = default;
  explicit ServiceSocket(int fd) : fd_(fd) {}
  ~ServiceSocket() { Close(); }
  ServiceSocket(const ServiceSocket&) = delete;
  ServiceSocket& operator=(const ServiceSocket&) = delete;

  // socket(AF_INET, SOCK_STREAM); false with last_error() when the system refuses.
  bool Create();
  bool valid() const { return fd_.load() >= 0; }
  int fd() const { return fd_.load(); }
  int last_error() const { return last_error_.load(); }

  // SO_SNDTIMEO and SO_RCVTIMEO from milliseconds (0: wait without limit).
  bool SetTimeouts(int send_ms, int receive_ms);
  // Connects to 127.0.0.1:port; waits for the system's own connect time-out.
  bool ConnectLoopback(uint16_t port);

  // Reads exactly `size` bytes. The idle time-out counts, on `clock`, the time without a byte arriving
  // (negative: no limit), the way a socket receive time-out bounds each receive call.
  IoStatus ReadExact(void* data, size_t size, int64_t idle_timeout_ms = -1, base::Clock& clock = base::GetClock());
  // Writes all of `size` bytes or fails; a send that stalls past the send time-out fails.
  bool WriteExact(const void* data, size_t size);
  // Writes every part, in order, as WriteExact would one after the other, but in as few sends as the
  // system takes: a small message goes out as one segment, and the reader wakes once for it.
  bool WriteExactParts(std::initializer_list<std::span<const uint8_t>> parts);

  // Bytes written that the system has not sent (and had acknowledged) yet; -1 when it cannot tell.
  long UnsentBytes() const;

  // Ends both directions; a read blocked in another thread returns. The descriptor stays until Close.
  void Shutdown();
  // Shutdown, then close; later calls do nothing. Call it once no other thread uses the socket.
  void Close();

 private:
  std::atomic<int> fd_{-1};
  std::atomic<int> last_error_{0};
};

}  // namespace host
