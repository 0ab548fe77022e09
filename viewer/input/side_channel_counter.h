#pragma once
// The process-wide number that makes each side channel's id unique (USB redirection and the remote
// stylus share it): every new attempt takes the next value.
#include <atomic>
#include <cstdint>

namespace viewer {

class SideChannelCounter {
 public:
  // Adds one and returns the new value.
  static int32_t Next();
  static int32_t Current();

 private:
  static std::atomic<int32_t> value_;
};

}  // namespace viewer
