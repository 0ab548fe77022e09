#pragma once
// Small helpers the hardware encoders share.
#include <chrono>
#include <cstdint>

namespace host {

// Milliseconds since the epoch: the encoders' frame time stamps.
inline int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Media SDK frame sizes are multiples of 16.
inline uint16_t Align16(uint32_t v) { return static_cast<uint16_t>((v + 15) & ~15u); }

}  // namespace host
