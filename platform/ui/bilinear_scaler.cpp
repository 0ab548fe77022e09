#include "platform/ui/bilinear_scaler.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <tmmintrin.h>
#define ZV_SCALER_SSSE3 1
#endif

namespace ui {

namespace {
constexpr int kOne = 64;           // weight of a whole pixel: 6 bits, so a weight fits a signed byte
constexpr int kShift = 12;         // two passes of 6 bits
constexpr int kRound = 1 << (kShift - 1);

#if defined(ZV_SCALER_SSSE3)
// Two output pixels per step: both neighbour pairs in one register, channels interleaved by a
// shuffle, and one multiply-add of bytes by their weights.
__attribute__((target("ssse3"))) size_t ScaleRowSsse3(const uint8_t* src_row, const BilinearScaler::Tap* taps,
                                                      size_t n, uint16_t* out) {
  const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src_row + taps[i].first * 4));
    v = _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(v), reinterpret_cast<const double*>(src_row + taps[i + 1].first * 4)));
    const __m128i w = _mm_set_epi64x(taps[i + 1].byte_weights, taps[i].byte_weights);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_maddubs_epi16(_mm_shuffle_epi8(v, interleave), w));
  }
  return i;
}

// Four output pixels a step, two in each half of the register as in the SSSE3 pass. The weights come
// from an array of their own: read from the taps, they went through the stack, and the wide load that
// read them back waited every step on the four narrow stores.
__attribute__((target("avx2"))) size_t ScaleRowAvx2(const uint8_t* src_row, const BilinearScaler::Tap* taps,
                                                    const int64_t* weights, size_t n, uint16_t* out) {
  const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                              0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src_row + taps[i].first * 4));
    lo = _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(src_row + taps[i + 1].first * 4)));
    __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src_row + taps[i + 2].first * 4));
    hi = _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(hi), reinterpret_cast<const double*>(src_row + taps[i + 3].first * 4)));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4),
                        _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, interleave), w));
  }
  return i;
}

// The vertical pass over 16 values (four pixels) at a time; returns how many it wrote.
__attribute__((target("avx2"))) size_t BlendRowsAvx2(const uint16_t* r0, const uint16_t* r1, size_t values, int w0,
                                                     int w1, uint8_t* out) {
  const __m256i w = _mm256_set1_epi32((w1 << 16) | w0);
  const __m256i round = _mm256_set1_epi32(kRound);
  size_t i = 0;
  for (; i + 16 <= values; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + i));
    // Each half of the register keeps its own eight values in order through the unpacks and packs.
    const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w), round), kShift);
    const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w), round), kShift);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(lo, hi), _mm256_setzero_si256());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08)));
  }
  return i;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif
}  // namespace

// Destination pixel d samples the source at (d + 0.5) * src_len / dst_len - 0.5, as the usual
// centre-aligned bilinear filter does.
void BilinearScaler::MakeTaps(int src_start, int src_len, int dst_len, int first, int count, std::vector<Tap>& taps) {
  taps.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int64_t d = first + i;
    const int64_t num = ((2 * d + 1) * src_len - dst_len) * kOne;
    const int64_t den = 2 * static_cast<int64_t>(dst_len);
    int64_t pos = num >= 0 ? num / den : -((-num + den - 1) / den);  // floor, in 1/64 pixels
    Tap t;
    if (src_len == 1) {
      t.first = t.second = 0;
    } else {
      // The two neighbours are always next to each other, so the row pass reads them with one load.
      pos = std::clamp<int64_t>(pos, 0, static_cast<int64_t>(src_len - 1) * kOne);
      t.first = std::min(static_cast<int>(pos / kOne), src_len - 2);
      t.second = t.first + 1;
      t.weight = static_cast<int>(pos - static_cast<int64_t>(t.first) * kOne);
    }
    t.first += src_start;
    t.second += src_start;
    // The weights of the first and second neighbour as byte pairs, once per channel.
    const uint64_t pair = static_cast<uint64_t>(kOne - t.weight) | static_cast<uint64_t>(t.weight) << 8;
    t.byte_weights = static_cast<int64_t>(pair * 0x0001000100010001ULL);
    taps[static_cast<size_t>(i)] = t;
  }
}

void BilinearScaler::ScaleRow(const uint8_t* src_row, uint16_t* out) const {
  const size_t n = x_taps_.size();
  size_t i = 0;
  // Neighbours next to each other exist only in a picture at least two pixels wide.
  const bool pairs = n == 0 || x_taps_[0].second == x_taps_[0].first + 1;
#if defined(ZV_SCALER_SSSE3)
  if (pairs && HasAvx2()) i = ScaleRowAvx2(src_row, x_taps_.data(), x_weights_.data(), n, out);
  if (pairs && HasSsse3()) i += ScaleRowSsse3(src_row, x_taps_.data() + i, n - i, out + i * 4);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; pairs && i + 2 <= n; i += 2) {
    const Tap& a = x_taps_[i];
    const Tap& b = x_taps_[i + 1];
    // Both neighbours in one load; their bytes interleaved, then widened to 16 bits: n0 n1 per channel.
    const __m128i va = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src_row + a.first * 4));
    const __m128i vb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src_row + b.first * 4));
    const __m128i ia = _mm_unpacklo_epi8(va, _mm_srli_si128(va, 4));
    const __m128i ib = _mm_unpacklo_epi8(vb, _mm_srli_si128(vb, 4));
    const __m128i wa = _mm_set1_epi32((a.weight << 16) | (kOne - a.weight));
    const __m128i wb = _mm_set1_epi32((b.weight << 16) | (kOne - b.weight));
    const __m128i sa = _mm_madd_epi16(_mm_unpacklo_epi8(ia, zero), wa);
    const __m128i sb = _mm_madd_epi16(_mm_unpacklo_epi8(ib, zero), wb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_packs_epi32(sa, sb));
  }
#endif
  for (; i < n; ++i) {
    const Tap& t = x_taps_[i];
    const uint8_t* p0 = src_row + t.first * 4;
    const uint8_t* p1 = src_row + t.second * 4;
    for (int c = 0; c < 4; ++c) out[i * 4 + c] = static_cast<uint16_t>(p0[c] * (kOne - t.weight) + p1[c] * t.weight);
  }
}

bool BilinearScaler::Scale(Surface& dst, const RECT& target, const RECT& visible, const Surface& src,
                           const RECT& src_rect) {
  const RECT v = IntersectRects(IntersectRects(visible, target), dst.Bounds());
  if (v.Empty() || target.Empty() || src_rect.Empty() || IntersectRects(src_rect, src.Bounds()) != src_rect) return false;
  MakeTaps(src_rect.left, src_rect.Width(), target.Width(), v.left - target.left, v.Width(), x_taps_);
  MakeTaps(src_rect.top, src_rect.Height(), target.Height(), v.top - target.top, v.Height(), y_taps_);
  x_weights_.resize(x_taps_.size());
  for (size_t i = 0; i < x_taps_.size(); ++i) x_weights_[i] = x_taps_[i].byte_weights;
  const size_t values = static_cast<size_t>(v.Width()) * 4;
  for (auto& r : rows_) r.resize(values);
  row_of_[0] = row_of_[1] = -1;

  // Each source row is scaled across once and kept while the next output row still needs it.
  auto scaled_row = [&](int y) -> const uint16_t* {
    for (int k = 0; k < 2; ++k) {
      if (row_of_[k] == y) return rows_[k].data();
    }
    const int k = row_of_[0] < row_of_[1] ? 0 : 1;  // the older of the two
    ScaleRow(src.Row(y), rows_[k].data());
    row_of_[k] = y;
    return rows_[k].data();
  };

  for (int oy = 0; oy < v.Height(); ++oy) {
    const Tap& t = y_taps_[static_cast<size_t>(oy)];
    const uint16_t* r0 = scaled_row(t.first);
    const uint16_t* r1 = t.weight ? scaled_row(t.second) : r0;
    uint8_t* out = dst.Row(v.top + oy) + v.left * 4;
    const int w1 = t.weight, w0 = kOne - t.weight;
    size_t i = 0;
#if defined(ZV_SCALER_SSSE3)
    if (HasAvx2()) i = BlendRowsAvx2(r0, r1, values, w0, w1, out);
#endif
#if defined(__SSE2__)
    const __m128i w = _mm_set1_epi32((w1 << 16) | w0);
    const __m128i round = _mm_set1_epi32(kRound);
    for (; i + 8 <= values; i += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i));
      const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), w), round), kShift);
      const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), w), round), kShift);
      const __m128i px = _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128());
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), px);
    }
#endif
    for (; i < values; ++i) out[i] = static_cast<uint8_t>((r0[i] * w0 + r1[i] * w1 + kRound) >> kShift);
  }
  return true;
}

}  // namespace ui
