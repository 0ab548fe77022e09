#pragma once
// Bilinear scaling of packed BGRA pictures, straight from packed pixels to packed pixels. libswscale
// scales packed RGB only through YUV (which shifts flat colours) or through planar RGB (a split and a
// merge around the scale), both several times slower than the paint of a frame may take.
// Weights are 6-bit fixed point and sum to one, so a flat area keeps its colour exactly.
#include <cstdint>
#include <vector>

#include "platform/ui/surface.h"

namespace ui {

class BilinearScaler {
 public:
  // Scales `src_rect` of `src` onto `target` (destination coordinates) and writes only the part of it
  // inside `visible`, which must lie inside both `target` and `dst`. `src_rect` must lie inside `src`.
  // False when there is nothing to write.
  bool Scale(Surface& dst, const RECT& target, const RECT& visible, const Surface& src, const RECT& src_rect);

  struct Tap {
    int first = 0;   // pixel index of the left (or upper) neighbour
    int second = 0;  // and of the right (lower) one, clamped to the picture
    int weight = 0;  // of the second, 0..64
    int64_t byte_weights = 0;  // both weights as bytes, four times over (for the row pass)
  };

 private:
  static void MakeTaps(int src_start, int src_len, int dst_len, int first, int count, std::vector<Tap>& taps);
  // The horizontal pass of one source row into `out`: 4 values per visible pixel, each 64 times too big.
  void ScaleRow(const uint8_t* src_row, uint16_t* out) const;

  std::vector<Tap> x_taps_, y_taps_;
  std::vector<int64_t> x_weights_;  // x_taps_' byte weights, side by side
  std::vector<uint16_t> rows_[2];
  int row_of_[2] = {-1, -1};
};

}  // namespace ui
