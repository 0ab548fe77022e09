#include "host/encoders/bitrate_model.h"

#include <algorithm>

#include "base/logger.h"

namespace host {

void BitrateCurve::AddPoint(double x, double y) {
  if (std::find(xs_.begin(), xs_.end(), x) != xs_.end()) return;
  xs_.push_back(x);
  ys_.push_back(y);
}

double BitrateCurve::Evaluate(double x) const {
  const size_t n = xs_.size();
  if (n < 2) return 0.0;
  // Lower: largest x not above the input; upper: smallest x above it.
  int lower = -1, upper = -1;
  for (size_t i = 0; i < n; ++i) {
    if (xs_[i] <= x && (lower < 0 || xs_[i] > xs_[static_cast<size_t>(lower)])) lower = static_cast<int>(i);
    if (xs_[i] > x && (upper < 0 || xs_[i] < xs_[static_cast<size_t>(upper)])) upper = static_cast<int>(i);
  }
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return xs_[a] < xs_[b]; });
  size_t a, b;
  if (lower < 0) {
    a = order[0];
    b = order[1];
  } else if (upper < 0) {
    a = order[n - 2];
    b = order[n - 1];
  } else {
    a = static_cast<size_t>(lower);
    b = static_cast<size_t>(upper);
  }
  return ys_[a] + (x - xs_[a]) * (ys_[b] - ys_[a]) / (xs_[b] - xs_[a]);
}

int32_t ComputeModelBitrate(int kind, int32_t width, int32_t height) {
  // The product multiplies in 32 bits; wrap the same way rather than overflow.
  const auto pixels_i = static_cast<int32_t>(static_cast<uint32_t>(width) * static_cast<uint32_t>(height));
  const double pixels = pixels_i;
  if (pixels == 0) return 0;
  BitrateCurve curve;
  curve.AddPoint(0, 0);
  curve.AddPoint(25344, 225);
  curve.AddPoint(101376, 1000);
  curve.AddPoint(414720, 4000);
  curve.AddPoint(2058240, 5000);
  double value = curve.Evaluate(pixels);
  if (kind == kBitrateMinimum)
    value *= 0.6;
  else if (kind != kBitrateMaximum)
    value *= 0.75;
  return static_cast<int32_t>(value);
}

int32_t GetStepBitrate(int step, int32_t width, int32_t height, bool log_limits) {
  const int32_t max = ComputeModelBitrate(kBitrateMaximum, width, height);
  const int32_t min = ComputeModelBitrate(kBitrateMinimum, width, height);
  if (log_limits) WriteLog(0, " MaxBitrate:->%d  MinBitrate %d", max, min);
  if (max != min) {
    const int32_t lo = std::min(max, min);
    const int32_t diff = std::max(max, min) - lo;
    return lo + (diff * step) / 6;
  }
  return max > 0 ? max : 3000;
}

int32_t GetQualityBitrate(int level, int32_t width, int32_t height, bool log_limits) {
  switch (level) {
    case 0: return ComputeModelBitrate(kBitrateDefault, width, height);
    case 1:
    case 2:
    case 3: return GetStepBitrate(3, width, height, log_limits);
    case 5: return GetStepBitrate(5, width, height, log_limits);
    case 6: return ComputeModelBitrate(kBitrateMaximum, width, height);
    default: return GetStepBitrate(4, width, height, log_limits);
  }
}

int32_t NormaliseQualityLevel(int32_t level) {
  if (level >= 0 && level <= 6) return level;
  if (level == 7) return 6;
  return 4;
}

}  // namespace host
