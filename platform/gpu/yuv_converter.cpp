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
// Eight pixels of two rows at a time in 32-bit lanes: the same products, sums and shifts as
// ConvertBlock, so the output is the same to the bit. A whole screen changing every frame is
// converted on the capture thread at every frame; the plain form costs several times as long.
__attribute__((target("avx2"))) inline __m256i Chroma(__m256i sr, __m256i sg, __m256i sb, int wr, int wg, int wb) {
  __m256i t = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(sr, _mm256_set1_epi32(wr)),
                                                _mm256_mullo_epi32(sg, _mm256_set1_epi32(wg))),
                               _mm256_mullo_epi32(sb, _mm256_set1_epi32(wb)));
  // Division by 4 rounds toward zero, as the plain form's does.
  t = _mm256_add_epi32(t, _mm256_and_si256(_mm256_srai_epi32(t, 31), _mm256_set1_epi32(3)));
  t = _mm256_srai_epi32(t, 2);
  return _mm256_srai_epi32(_mm256_add_epi32(t, _mm256_set1_epi32(kCOff)), 16);
}

__attribute__((target("avx2"))) inline __m256i Luma(__m256i r, __m256i g, __m256i b) {
  const __m256i sum = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(kYR)), _mm256_mullo_epi32(g, _mm256_set1_epi32(kYG))),
      _mm256_add_epi32(_mm256_mullo_epi32(b, _mm256_set1_epi32(kYB)), _mm256_set1_epi32(kYOff)));
  return _mm256_srai_epi32(sum, 16);
}

__attribute__((target("avx2"))) inline void StoreLuma8(__m256i y, uint8_t* out) {
  const __m256i w = _mm256_packus_epi32(y, y);  // y0..3 y0..3 | y4..7 y4..7
  const __m128i both = _mm_unpacklo_epi64(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(both, both));
}

__attribute__((target("avx2"))) inline void StoreChroma4(__m256i c, uint8_t* out) {
  // Lanes 0, 1, 4 and 5 hold the four blocks after the pairwise sums.
  const __m256i picked = _mm256_permutevar8x32_epi32(c, _mm256_setr_epi32(0, 1, 4, 5, 0, 1, 4, 5));
  const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(picked), _mm256_castsi256_si128(picked));
  const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
  std::memcpy(out, &bytes, 4);
}

__attribute__((target("avx2"))) void ConvertRowPairAvx2(const uint8_t* s0, const uint8_t* s1, uint8_t* l0, uint8_t* l1,
                                                         uint8_t* u, uint8_t* v, int x0, int x1) {
  const __m256i mask = _mm256_set1_epi32(0xFF);
  int x = x0;
  for (; x + 8 <= x1; x += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s0 + x * 4));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s1 + x * 4));
    const __m256i ab = _mm256_and_si256(a, mask), ag = _mm256_and_si256(_mm256_srli_epi32(a, 8), mask),
                  ar = _mm256_and_si256(_mm256_srli_epi32(a, 16), mask);
    const __m256i bb = _mm256_and_si256(b, mask), bg = _mm256_and_si256(_mm256_srli_epi32(b, 8), mask),
                  br = _mm256_and_si256(_mm256_srli_epi32(b, 16), mask);
    StoreLuma8(Luma(ar, ag, ab), l0 + x);
    StoreLuma8(Luma(br, bg, bb), l1 + x);
    const __m256i cb = _mm256_add_epi32(ab, bb), cg = _mm256_add_epi32(ag, bg), cr = _mm256_add_epi32(ar, br);
    const __m256i sb = _mm256_hadd_epi32(cb, cb), sg = _mm256_hadd_epi32(cg, cg), sr = _mm256_hadd_epi32(cr, cr);
    StoreChroma4(Chroma(sr, sg, sb, kUR, kUG, kUB), u + x / 2);
    StoreChroma4(Chroma(sr, sg, sb, kVR, kVG, kVB), v + x / 2);
  }
  for (; x < x1; x += 2) ConvertBlock(s0 + x * 4, s1 + x * 4, l0 + x, l1 + x, u + x / 2, v + x / 2);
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
