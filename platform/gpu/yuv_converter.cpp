#include "platform/gpu/yuv_converter.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZV_YUV_AVX2 1
#endif

namespace gpu {
namespace {

// Fixed-point forms of the weights (16 fraction bits); +0.5 rounds as a UNORM target does.
constexpr int Fix(float w) { return static_cast<int>(w * 65536.0f + (w < 0 ? -0.5f : 0.5f)); }
constexpr int kYR = Fix(kYWeights[0] * 1.0f), kYG = Fix(kYWeights[1]), kYB = Fix(kYWeights[2]);
constexpr int kUR = Fix(kUWeights[0]), kUG = Fix(kUWeights[1]), kUB = Fix(kUWeights[2]);
constexpr int kVR = Fix(kVWeights[0]), kVG = Fix(kVWeights[1]), kVB = Fix(kVWeights[2]);
// Offsets in 8-bit units scaled like the products: 16 and 128 (0.062745 and 0.501960 of 255).
constexpr int kYOff = (16 << 16) + (1 << 15);
constexpr int kCOff = (128 << 16) + (1 << 15);

inline uint8_t Clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// One 2 x 2 block: the reference every faster form must equal to the bit.
inline void ConvertBlock(const uint8_t* a, const uint8_t* b, uint8_t* l0, uint8_t* l1, uint8_t* u, uint8_t* v) {
  l0[0] = Clamp8((kYR * a[2] + kYG * a[1] + kYB * a[0] + kYOff) >> 16);
  l0[1] = Clamp8((kYR * a[6] + kYG * a[5] + kYB * a[4] + kYOff) >> 16);
  l1[0] = Clamp8((kYR * b[2] + kYG * b[1] + kYB * b[0] + kYOff) >> 16);
  l1[1] = Clamp8((kYR * b[6] + kYG * b[5] + kYB * b[4] + kYOff) >> 16);
  // The chroma sample is taken at the block's centre, where a bilinear read is the 2 x 2 mean.
  const int sb = a[0] + a[4] + b[0] + b[4];
  const int sg = a[1] + a[5] + b[1] + b[5];
  const int sr = a[2] + a[6] + b[2] + b[6];
  *u = Clamp8(((kUR * sr + kUG * sg + kUB * sb) / 4 + kCOff) >> 16);
  *v = Clamp8(((kVR * sr + kVG * sg + kVB * sb) / 4 + kCOff) >> 16);
}

#ifdef ZV_YUV_AVX2
// Sixteen pixels of two rows at a time: the products are summed in pairs by madd on 16-bit
// samples, which gives the same 32-bit sums as ConvertBlock, so the output is the same to the bit.
// A whole screen changing every frame is converted on the capture thread at every frame.
// Green's weight does not fit 16 bits: it is split over the green sample and a copy of it put where
// alpha was.
constexpr int kYG1 = kYG / 2, kYG2 = kYG - kYG / 2;
static_assert(kYG2 < 32768 && kYR < 32768 && kYB < 32768 && kUB < 32768 && kVR < 32768, "16-bit weights");

__attribute__((target("avx2"))) inline __m256i Weights(int a, int b, int c, int d) {
  return _mm256_setr_epi16(a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d);
}

// Eight pixels' luma as 32-bit values, in order.
__attribute__((target("avx2"))) inline __m256i Luma8(__m256i px) {
  // Per 128-bit lane: pixels 0, 1 (then 2, 3) as the words B G R G.
  const __m256i lo_order = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 1, -1, 4, -1, 5, -1, 6, -1, 5, -1, 0, -1, 1, -1, 2,
                                            -1, 1, -1, 4, -1, 5, -1, 6, -1, 5, -1);
  const __m256i hi_order = _mm256_setr_epi8(8, -1, 9, -1, 10, -1, 9, -1, 12, -1, 13, -1, 14, -1, 13, -1, 8, -1, 9,
                                            -1, 10, -1, 9, -1, 12, -1, 13, -1, 14, -1, 13, -1);
  const __m256i w = Weights(kYB, kYG1, kYR, kYG2);
  const __m256i lo = _mm256_madd_epi16(_mm256_shuffle_epi8(px, lo_order), w);
  const __m256i hi = _mm256_madd_epi16(_mm256_shuffle_epi8(px, hi_order), w);
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(lo, hi), _mm256_set1_epi32(kYOff)), 16);
}

// The 2 x 2 sums of eight pixels of two rows: four blocks as the words sB sG sR 0.
__attribute__((target("avx2"))) inline __m256i BlockSums(__m256i a, __m256i b) {
  // Per lane: each channel of a pixel pair side by side, summed by maddubs against ones.
  const __m256i order = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, -1, -1, 8, 12, 9, 13, 10, 14, -1, -1, 0, 4, 1, 5, 2, 6, -1,
                                         -1, 8, 12, 9, 13, 10, 14, -1, -1);
  const __m256i ones = _mm256_set1_epi8(1);
  return _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(a, order), ones),
                          _mm256_maddubs_epi16(_mm256_shuffle_epi8(b, order), ones));
}

// Eight blocks' chroma from their sums (blocks 0-3 in `s0`, 4-7 in `s1`), as 32-bit values in the
// order 0 1 4 5 | 2 3 6 7.
__attribute__((target("avx2"))) inline __m256i Chroma8(__m256i s0, __m256i s1, __m256i w) {
  __m256i t = _mm256_hadd_epi32(_mm256_madd_epi16(s0, w), _mm256_madd_epi16(s1, w));
  // Division by 4 rounds toward zero, as the plain form's does.
  t = _mm256_add_epi32(t, _mm256_and_si256(_mm256_srai_epi32(t, 31), _mm256_set1_epi32(3)));
  t = _mm256_srai_epi32(t, 2);
  return _mm256_srai_epi32(_mm256_add_epi32(t, _mm256_set1_epi32(kCOff)), 16);
}

__attribute__((target("avx2"))) void ConvertRowPairAvx2(const uint8_t* s0, const uint8_t* s1, uint8_t* l0, uint8_t* l1,
                                                         uint8_t* u, uint8_t* v, int x0, int x1) {
  if (x1 - x0 < 16) {
    for (int x = x0; x < x1; x += 2) ConvertBlock(s0 + x * 4, s1 + x * 4, l0 + x, l1 + x, u + x / 2, v + x / 2);
    return;
  }
  const __m256i u_weights = Weights(kUB, kUG, kUR, 0), v_weights = Weights(kVB, kVG, kVR, 0);
  // Groups of four bytes back in order after the lane-wise packs.
  const __m256i luma_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int x = x0;; x += 16) {
    // The last step ends at the row's end, going over pixels already done if it must: they come out
    // the same. Both ends are even, so the chroma columns stay whole.
    x = std::min(x, x1 - 16);
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s0 + x * 4));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s0 + x * 4 + 32));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s1 + x * 4));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s1 + x * 4 + 32));
    // Words: lane 0 holds pixels 0-3 then 8-11, lane 1 pixels 4-7 then 12-15.
    const __m256i ya = _mm256_packs_epi32(Luma8(a0), Luma8(a1));
    const __m256i yb = _mm256_packs_epi32(Luma8(b0), Luma8(b1));
    const __m256i luma = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ya, yb), luma_order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(l0 + x), _mm256_castsi256_si128(luma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(l1 + x), _mm256_extracti128_si256(luma, 1));
    const __m256i sums0 = BlockSums(a0, b0), sums1 = BlockSums(a1, b1);
    // Words: lane 0 holds U of blocks 0 1 4 5 then V of the same, lane 1 blocks 2 3 6 7.
    const __m256i uv = _mm256_packs_epi32(Chroma8(sums0, sums1, u_weights), Chroma8(sums0, sums1, v_weights));
    // Bytes in groups of four: U 0145, V 0145 (twice) | U 2367, V 2367 (twice). The lane-crossing
    // permute brings U 0145, U 2367, V 0145, V 2367 into the low lane, a shuffle puts them in order.
    const __m128i grouped = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(uv, uv), _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5)));
    const __m128i chroma =
        _mm_shuffle_epi8(grouped, _mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), chroma);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_unpackhi_epi64(chroma, chroma));
    if (x + 16 >= x1) break;
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

class CpuYuvConverter final : public YuvConverter {
 public:
  const char* Name() const override { return "cpu"; }
  bool Create(int width, int height) override {
    if (width <= 0 || height <= 0 || (width & 1) || (height & 1)) return false;
    width_ = width;
    height_ = height;
    surface_.assign(static_cast<size_t>(width) * height * 3 / 2, 0);
    return true;
  }
  bool Convert(const uint8_t* bgra, int stride, const std::vector<PixelRect>& rects) override {
    if (surface_.empty() || !bgra) return false;
    if (rects.empty()) {
      ConvertBgraRectToYuvSurface(bgra, stride, {0, 0, width_, height_}, surface_.data(), width_, width_, height_);
      return true;
    }
    for (const PixelRect& r : rects)
      ConvertBgraRectToYuvSurface(bgra, stride, r, surface_.data(), width_, width_, height_);
    return true;
  }
  bool Map(const uint8_t** data, int* pitch) override {
    if (surface_.empty()) return false;
    *data = surface_.data();
    *pitch = width_;
    return true;
  }
  void Unmap() override {}

 private:
  std::vector<uint8_t> surface_;
};

}  // namespace

void ConvertBgraRectToYuvSurface(const uint8_t* bgra, int stride, const PixelRect& rect, uint8_t* surface, int pitch,
                                 int width, int height) {
  int x0 = std::max(0, rect.x) & ~1;
  int y0 = std::max(0, rect.y) & ~1;
  int x1 = std::min(width, rect.x + rect.width);
  int y1 = std::min(height, rect.y + rect.height);
  x1 = std::min(width, (x1 + 1) & ~1);
  y1 = std::min(height, (y1 + 1) & ~1);
  if (x1 <= x0 || y1 <= y0) return;
  uint8_t* chroma = surface + static_cast<size_t>(pitch) * height;
  const int half = width / 2;
#ifdef ZV_YUV_AVX2
  const bool avx2 = HasAvx2();
#endif
  for (int y = y0; y < y1; y += 2) {
    const uint8_t* s0 = bgra + static_cast<size_t>(stride) * y;
    const uint8_t* s1 = s0 + stride;
    uint8_t* l0 = surface + static_cast<size_t>(pitch) * y;
    uint8_t* l1 = l0 + pitch;
    uint8_t* u = chroma + static_cast<size_t>(pitch) * (y / 2);
    uint8_t* v = u + half;
#ifdef ZV_YUV_AVX2
    if (avx2) {
      ConvertRowPairAvx2(s0, s1, l0, l1, u, v, x0, x1);
      continue;
    }
#endif
    for (int x = x0; x < x1; x += 2) ConvertBlock(s0 + x * 4, s1 + x * 4, l0 + x, l1 + x, u + x / 2, v + x / 2);
  }
}

bool IsBlackBgra(const uint8_t* bgra, int stride, int width, int height) {
  constexpr uint8_t kLimit = 12;  // 0.05 of 255 is 12.75: 12 is still black, 13 is not
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = bgra + static_cast<size_t>(stride) * y;
    uint8_t peak = 0;
    for (int x = 0; x < width; ++x, p += 4) peak = std::max({peak, p[0], p[1], p[2]});
    if (peak > kLimit) return false;
  }
  return true;
}

std::unique_ptr<YuvConverter> MakeCpuYuvConverter() { return std::make_unique<CpuYuvConverter>(); }

}  // namespace gpu
