#include "host/encoders/bitrate_model.h"

#include <gtest/gtest.h>

#include <array>

namespace host {
namespace {

TEST(BitrateModelTest, WorkedValues) {
  struct Case {
    int32_t w, h;
    int32_t min, def, max;
    std::array<int32_t, 7> levels;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, {0, 3000, 3000, 3000, 3000, 3000, 0}},
      {176, 144, 135, 168, 225, {168, 180, 180, 180, 195, 210, 225}},
      {1280, 720, 2585, 3231, 4308, {3231, 3446, 3446, 3446, 3733, 4020, 4308}},
      {1920, 1080, 3005, 3757, 5009, {3757, 4007, 4007, 4007, 4341, 4675, 5009}},
      {3840, 2160, 5276, 6595, 8794, {6595, 7035, 7035, 7035, 7621, 8207, 8794}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(ComputeModelBitrate(kBitrateMinimum, c.w, c.h), c.min);
    EXPECT_EQ(ComputeModelBitrate(kBitrateDefault, c.w, c.h), c.def);
    EXPECT_EQ(ComputeModelBitrate(3, c.w, c.h), c.def);  // any other kind is the default
    EXPECT_EQ(ComputeModelBitrate(kBitrateMaximum, c.w, c.h), c.max);
    for (int level = 0; level < 7; ++level) EXPECT_EQ(GetQualityBitrate(level, c.w, c.h), c.levels[level]) << level;
  }
}

TEST(BitrateModelTest, EdgesOfTheCurve) {
  // Exactly the last point: 2,058,240 pixels.
  EXPECT_EQ(ComputeModelBitrate(kBitrateMaximum, 2058240, 1), 5000);
  EXPECT_EQ(ComputeModelBitrate(kBitrateMinimum, 2058240, 1), 3000);
  EXPECT_EQ(ComputeModelBitrate(kBitrateDefault, 2058240, 1), 3750);
  // A zero dimension: the stepped levels take the fixed rate.
  for (int level = 1; level <= 5; ++level) EXPECT_EQ(GetQualityBitrate(level, 1920, 0), 3000);
}

TEST(BitrateModelTest, CurveEvaluation) {
  BitrateCurve curve;
  EXPECT_EQ(curve.Evaluate(5), 0.0);
  curve.AddPoint(10, 100);
  EXPECT_EQ(curve.Evaluate(5), 0.0);  // one point is not a curve
  curve.AddPoint(0, 0);               // unsorted
  curve.AddPoint(10, 999);            // duplicate x is ignored
  curve.AddPoint(20, 150);
  struct Case {
    double x, y;
  };
  const Case cases[] = {{0, 0}, {10, 100}, {20, 150}, {5, 50}, {15, 125}, {-10, -100}, {40, 250}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(curve.Evaluate(c.x), c.y) << c.x;
}

TEST(BitrateModelTest, QualityNormalisation) {
  struct Case {
    int32_t in, out;
  };
  const Case cases[] = {{0, 0}, {3, 3}, {6, 6}, {7, 6}, {8, 4}, {-1, 4}, {9, 4}, {100, 4}};
  for (const Case& c : cases) EXPECT_EQ(NormaliseQualityLevel(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace host
