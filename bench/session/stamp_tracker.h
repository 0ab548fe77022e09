#pragma once
// Turns stamps read off a screen into glass-to-glass delays: a reading counts when it shows a newer
// stamp than the last one counted, and the delay is the time it was seen minus the time it stands for.
#include <cstdint>
#include <optional>
#include <vector>

namespace zvbench {

struct StampSample {
  uint64_t seen_us = 0;
  uint64_t stamp_us = 0;  // unwrapped to the full monotonic time
  uint64_t delay_us = 0;
};

struct StampSummary {
  size_t count = 0;
  uint64_t p50_us = 0;
  uint64_t p95_us = 0;
  double rate_per_s = 0;  // new stamps per second: the frame rate at which the stamp was displayed
};

class StampTracker {
 public:
  // A sample when `stamp` (as read, mod 2^40) is newer than the last one counted; nothing for the same
  // stamp seen again, an older one (a torn or stale picture), or one from after `seen_us`.
  std::optional<StampSample> Observe(uint64_t stamp, uint64_t seen_us);
  StampSummary Summary() const;

 private:
  std::optional<uint64_t> last_stamp_;
  uint64_t first_seen_ = 0;
  uint64_t last_seen_ = 0;
  std::vector<uint64_t> delays_;
};

// The value at or below which `percent` of `values` lie (nearest rank); 0 for none.
uint64_t Percentile(std::vector<uint64_t> values, double percent);

}  // namespace zvbench
