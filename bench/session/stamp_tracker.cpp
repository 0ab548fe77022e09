#include "bench/session/stamp_tracker.h"

#include <algorithm>
#include <cmath>

#include "peers/demo-desktop/clock_stamp.h"

namespace zvbench {

std::optional<StampSample> StampTracker::Observe(uint64_t stamp, uint64_t seen_us) {
  const uint64_t full = zvstamp::UnwrapStamp(stamp, seen_us);
  if (full > seen_us) return std::nullopt;
  if (last_stamp_ && full <= *last_stamp_) return std::nullopt;
  if (!last_stamp_) first_seen_ = seen_us;
  last_stamp_ = full;
  last_seen_ = seen_us;
  const StampSample sample{seen_us, full, seen_us - full};
  delays_.push_back(sample.delay_us);
  return sample;
}

StampSummary StampTracker::Summary() const {
  StampSummary s;
  s.count = delays_.size();
  s.p50_us = Percentile(delays_, 50);
  s.p95_us = Percentile(delays_, 95);
  if (s.count > 1 && last_seen_ > first_seen_) s.rate_per_s = double(s.count - 1) * 1e6 / double(last_seen_ - first_seen_);
  return s;
}

uint64_t Percentile(std::vector<uint64_t> values, double percent) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(percent / 100.0 * double(values.size()));
  const size_t index = rank < 1 ? 0 : std::min(values.size() - 1, static_cast<size_t>(rank) - 1);
  return values[index];
}

}  // namespace zvbench
