#pragma once
// The hardware encoders' rate model: a five-point curve from pixel count to kbit/s, scaled to a
// minimum (0.6), default (0.75) and maximum (1.0), six even steps between minimum and maximum, and the
// mapping of the viewer's seven quality levels onto them. Evaluated only when a quality change is
// applied, never per frame.
#include <cstdint>
#include <vector>

namespace host {

// Points need not be sorted; a point whose x is already present is ignored (the first one stays).
class BitrateCurve {
 public:
  void AddPoint(double x, double y);
  // Linear through the two points around x; outside the points, the nearest segment extended (never
  // clamped). 0.0 with fewer than two points.
  double Evaluate(double x) const;

 private:
  std::vector<double> xs_;
  std::vector<double> ys_;
};

enum BitrateKind : int { kBitrateMinimum = 1, kBitrateMaximum = 2, kBitrateDefault = 4 };

// kbit/s for the picture, truncated; any kind other than minimum and maximum is the default.
int32_t ComputeModelBitrate(int kind, int32_t width, int32_t height);
// Minimum + (maximum - minimum) * step / 6; 3000 when minimum and maximum are equal and not above 0.
// `log_limits`: the AMD encoder's copy says the two limits it steps between; the Intel copies do not.
int32_t GetStepBitrate(int step, int32_t width, int32_t height, bool log_limits = false);
// The rate of a stored quality level (0..6).
int32_t GetQualityBitrate(int level, int32_t width, int32_t height, bool log_limits = false);
// 0..6 stay, 7 becomes 6, anything else 4.
int32_t NormaliseQualityLevel(int32_t level);

}  // namespace host
