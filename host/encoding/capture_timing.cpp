#include "host/encoding/capture_timing.h"

#include <algorithm>

namespace host {

void CaptureTiming::Fold(std::atomic<int64_t>& avg_x8, int64_t us) {
  us = std::clamp<int64_t>(us, 0, 10 * kMaxHoldUs);
  int64_t v = avg_x8.load();
  // The first sample stands alone; later ones move the mean by an eighth of their difference.
  while (!avg_x8.compare_exchange_weak(v, v == 0 ? 8 * us : v + us - v / 8)) {
  }
}

int64_t CaptureTiming::HoldUs(int64_t since_start_us) const {
  const int64_t encode = encode_x8_.load() / 8, read = read_x8_.load() / 8;
  if (encode <= 0) return 0;
  // Encodes vary: the read aims to end an eighth of an encode before the mean, so that in most rounds
  // the picture is ready when the encoder is free, at the cost of that eighth of freshness.
  const int64_t hold = encode - encode / 8 - read - since_start_us;
  return std::clamp<int64_t>(hold, 0, kMaxHoldUs);
}

}  // namespace host
