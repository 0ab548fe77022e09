#include "common/video/changed_picture.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/video/h264_bits.h"

namespace zvvideo {

namespace {

// The CAVLC code words, as the H.264 standard's tables print them.
// coeff_token, nC 0-1, 2-3 and 4-7: [TotalCoeff][TrailingOnes]; "" where none exists.
const char* const kCoeffToken[3][17][4] = {
    {
        {"1", "", "", ""},
        {"000101", "01", "", ""},
        {"00000111", "000100", "001", ""},
        {"000000111", "00000110", "0000101", "00011"},
        {"0000000111", "000000110", "00000101", "000011"},
        {"00000000111", "0000000110", "000000101", "0000100"},
        {"0000000001111", "00000000110", "0000000101", "00000100"},
        {"0000000001011", "0000000001110", "00000000101", "000000100"},
        {"0000000001000", "0000000001010", "0000000001101", "0000000100"},
        {"00000000001111", "00000000001110", "0000000001001", "00000000100"},
        {"00000000001011", "00000000001010", "00000000001101", "0000000001100"},
        {"000000000001111", "000000000001110", "00000000001001", "00000000001100"},
        {"000000000001011", "000000000001010", "000000000001101", "00000000001000"},
        {"0000000000001111", "000000000000001", "000000000001001", "000000000001100"},
        {"0000000000001011", "0000000000001110", "0000000000001101", "000000000001000"},
        {"0000000000000111", "0000000000001010", "0000000000001001", "0000000000001100"},
        {"0000000000000100", "0000000000000110", "0000000000000101", "0000000000001000"},
    },
    {
        {"11", "", "", ""},
        {"001011", "10", "", ""},
        {"000111", "00111", "011", ""},
        {"0000111", "001010", "001001", "0101"},
        {"00000111", "000110", "000101", "0100"},
        {"00000100", "0000110", "0000101", "00110"},
        {"000000111", "00000110", "00000101", "001000"},
        {"00000001111", "000000110", "000000101", "000100"},
        {"00000001011", "00000001110", "00000001101", "0000100"},
        {"000000001111", "00000001010", "00000001001", "000000100"},
        {"000000001011", "000000001110", "000000001101", "00000001100"},
        {"000000001000", "000000001010", "000000001001", "00000001000"},
        {"0000000001111", "0000000001110", "0000000001101", "000000001100"},
        {"0000000001011", "0000000001010", "0000000001001", "0000000001100"},
        {"0000000000111", "00000000001011", "0000000000110", "0000000001000"},
        {"00000000001001", "00000000001000", "00000000001010", "0000000000001"},
        {"00000000000111", "00000000000110", "00000000000101", "00000000000100"},
    },
    {
        {"1111", "", "", ""},
        {"001111", "1110", "", ""},
        {"001011", "01111", "1101", ""},
        {"001000", "01100", "01110", "1100"},
        {"0001111", "01010", "01011", "1011"},
        {"0001011", "01000", "01001", "1010"},
        {"0001001", "001110", "001101", "1001"},
        {"0001000", "001010", "001001", "1000"},
        {"00001111", "0001110", "0001101", "01101"},
        {"00001011", "00001110", "0001010", "001100"},
        {"000001111", "00001010", "00001101", "0001100"},
        {"000001011", "000001110", "00001001", "00001100"},
        {"000001000", "000001010", "000001101", "00001000"},
        {"0000001101", "000000111", "000001001", "000001100"},
        {"0000001001", "0000001100", "0000001011", "0000001010"},
        {"0000000101", "0000001000", "0000000111", "0000000110"},
        {"0000000001", "0000000100", "0000000011", "0000000010"},
    },
};
// coeff_token of chroma DC (nC -1).
const char* const kChromaDcCoeffToken[5][4] = {
    {"01", "", "", ""},
    {"000111", "1", "", ""},
    {"000100", "000110", "001", ""},
    {"000011", "0000011", "0000010", "000101"},
    {"000010", "00000011", "00000010", "0000000"},
};
// total_zeros of 4x4 blocks: [TotalCoeff - 1][total_zeros].
const char* const kTotalZeros[15][16] = {
    {"1", "011", "010", "0011", "0010", "00011", "00010", "000011", "000010", "0000011", "0000010", "00000011", "00000010", "000000011", "000000010", "000000001"},
    {"111", "110", "101", "100", "011", "0101", "0100", "0011", "0010", "00011", "00010", "000011", "000010", "000001", "000000"},
    {"0101", "111", "110", "101", "0100", "0011", "100", "011", "0010", "00011", "00010", "000001", "00001", "000000"},
    {"00011", "111", "0101", "0100", "110", "101", "100", "0011", "011", "0010", "00010", "00001", "00000"},
    {"0101", "0100", "0011", "111", "110", "101", "100", "011", "0010", "00001", "0001", "00000"},
    {"000001", "00001", "111", "110", "101", "100", "011", "010", "0001", "001", "000000"},
    {"000001", "00001", "101", "100", "011", "11", "010", "0001", "001", "000000"},
    {"000001", "0001", "00001", "011", "11", "10", "010", "001", "000000"},
    {"000001", "000000", "0001", "11", "10", "001", "01", "00001"},
    {"00001", "00000", "001", "11", "10", "01", "0001"},
    {"0000", "0001", "001", "010", "1", "011"},
    {"0000", "0001", "01", "1", "001"},
    {"000", "001", "1", "01"},
    {"00", "01", "1"},
    {"0", "1"},
};
const char* const kChromaDcTotalZeros[3][4] = {
    {"1", "01", "001", "000"},
    {"1", "01", "00"},
    {"1", "0"},
};
// run_before: [min(zerosLeft, 7) - 1][run_before].
const char* const kRunBefore[7][15] = {
    {"1", "0"},
    {"1", "01", "00"},
    {"11", "10", "01", "00"},
    {"11", "10", "01", "001", "000"},
    {"11", "10", "011", "010", "001", "000"},
    {"11", "000", "001", "011", "010", "101", "100"},
    {"111", "110", "101", "100", "011", "010", "001", "0001", "00001", "000001", "0000001", "00000001", "000000001", "0000000001", "00000000001"},
};

struct Code {
  uint8_t len = 0;
  uint16_t bits = 0;
};

Code Parse(const char* word) {
  Code c;
  for (const char* p = word; *p; ++p) {
    c.bits = static_cast<uint16_t>((c.bits << 1) | (*p == '1'));
    ++c.len;
  }
  return c;
}

struct Tables {
  Code coeff_token[4][17][4];  // the fourth: nC 8 and more, six bits each
  Code chroma_dc_coeff_token[5][4];
  Code total_zeros[15][16];
  Code chroma_dc_total_zeros[3][4];
  Code run_before[7][15];
  Tables() {
    for (int t = 0; t < 3; ++t)
      for (int tc = 0; tc < 17; ++tc)
        for (int t1 = 0; t1 < 4; ++t1) coeff_token[t][tc][t1] = Parse(kCoeffToken[t][tc][t1]);
    for (int tc = 0; tc < 17; ++tc)
      for (int t1 = 0; t1 < 4; ++t1)
        coeff_token[3][tc][t1] = tc == 0 ? Code{6, 3} : Code{6, static_cast<uint16_t>((tc - 1) << 2 | t1)};
    for (int tc = 0; tc < 5; ++tc)
      for (int t1 = 0; t1 < 4; ++t1) chroma_dc_coeff_token[tc][t1] = Parse(kChromaDcCoeffToken[tc][t1]);
    for (int tc = 0; tc < 15; ++tc)
      for (int z = 0; z < 16; ++z) total_zeros[tc][z] = kTotalZeros[tc][z] ? Parse(kTotalZeros[tc][z]) : Code{};
    for (int tc = 0; tc < 3; ++tc)
      for (int z = 0; z < 4; ++z)
        chroma_dc_total_zeros[tc][z] = kChromaDcTotalZeros[tc][z] ? Parse(kChromaDcTotalZeros[tc][z]) : Code{};
    for (int z = 0; z < 7; ++z)
      for (int r = 0; r < 15; ++r) run_before[z][r] = kRunBefore[z][r] ? Parse(kRunBefore[z][r]) : Code{};
  }
};

const Tables& CodeTables() {
  static const Tables tables;
  return tables;
}

void Put(const Code& c, BitWriter* w) { w->Bits(c.bits, c.len); }

// Raster positions (row * 4 + column) of a 4x4 block's coefficients in zig-zag order.
constexpr int kZigZag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

// Quantiser multipliers by QP % 6, for positions (even, even), (odd, odd) and the rest.
constexpr int kQuant[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                              {9362, 3647, 5825},  {8192, 3355, 5243}, {7282, 2893, 4559}};

// Chroma QP for luma QPs (with the offset) of 30 and above.
constexpr int kChromaQpFrom30[22] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36,
                                     36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

// coded_block_pattern (chroma * 16 + luma) to its code number in an inter macroblock.
constexpr uint8_t kInterCbpCode[48] = {0,  2,  3,  7,  4,  8,  17, 13, 5,  18, 9,  14, 10, 15, 16, 11,
                                       1,  32, 33, 36, 34, 37, 44, 40, 35, 45, 38, 41, 39, 42, 43, 19,
                                       6,  24, 25, 20, 26, 21, 46, 28, 27, 47, 22, 29, 23, 30, 31, 12};

int ChromaQp(int qp, int offset) {
  const int i = std::clamp(qp + offset, 0, 51);
  return i < 30 ? i : kChromaQpFrom30[i - 30];
}

// Forward core transform of a 4x4 residual into raster order (row: vertical frequency).
void Transform4x4(const int16_t* in, int stride, int32_t out[16]) {
  int32_t t[16];
  for (int r = 0; r < 4; ++r) {
    const int16_t* p = in + r * stride;
    const int32_t s03 = p[0] + p[3], d03 = p[0] - p[3], s12 = p[1] + p[2], d12 = p[1] - p[2];
    t[r * 4 + 0] = s03 + s12;
    t[r * 4 + 1] = 2 * d03 + d12;
    t[r * 4 + 2] = s03 - s12;
    t[r * 4 + 3] = d03 - 2 * d12;
  }
  for (int c = 0; c < 4; ++c) {
    const int32_t s03 = t[c] + t[12 + c], d03 = t[c] - t[12 + c], s12 = t[4 + c] + t[8 + c],
                  d12 = t[4 + c] - t[8 + c];
    out[0 + c] = s03 + s12;
    out[4 + c] = 2 * d03 + d12;
    out[8 + c] = s03 - s12;
    out[12 + c] = d03 - 2 * d12;
  }
}

// A level a Baseline stream can carry at every suffix length (level_prefix at most 15).
constexpr int kMaxLevel = 2063;

int Quantise(int32_t w, int mf, int qbits, int32_t round) {
  const int32_t m = static_cast<int32_t>((static_cast<int64_t>(std::abs(w)) * mf + round) >> qbits);
  const int32_t q = std::min(m, kMaxLevel);
  return w < 0 ? -q : q;
}

int PositionClass(int raster) {
  const int r = raster / 4, c = raster % 4;
  if (r % 2 == 0 && c % 2 == 0) return 0;
  return r % 2 == 1 && c % 2 == 1 ? 1 : 2;
}

// One residual block: coefficients in scan order; nC -1 for chroma DC. Returns TotalCoeff.
int WriteResidual(const int* coeffs, int count, int nc, BitWriter* w) {
  const Tables& t = CodeTables();
  int levels[16];
  int total = 0, last = -1;
  for (int i = count - 1; i >= 0; --i) {
    if (coeffs[i] == 0) continue;
    if (last < 0) last = i;
    levels[total++] = coeffs[i];  // highest frequency first
  }
  int trailing = 0;
  while (trailing < total && trailing < 3 && std::abs(levels[trailing]) == 1) ++trailing;
  if (nc < 0)
    Put(t.chroma_dc_coeff_token[total][trailing], w);
  else
    Put(t.coeff_token[nc < 2 ? 0 : nc < 4 ? 1 : nc < 8 ? 2 : 3][total][trailing], w);
  if (total == 0) return 0;
  for (int i = 0; i < trailing; ++i) w->Bits(levels[i] < 0 ? 1 : 0, 1);
  int suffix_length = total > 10 && trailing < 3 ? 1 : 0;
  for (int i = trailing; i < total; ++i) {
    const int level = levels[i];
    int code = level > 0 ? 2 * level - 2 : -2 * level - 1;
    if (i == trailing && trailing < 3) code -= 2;
    if (suffix_length == 0) {
      if (code < 14) {
        w->Bits(1, code + 1);
      } else if (code < 30) {
        w->Bits(1, 15);
        w->Bits(static_cast<uint32_t>(code - 14), 4);
      } else {
        w->Bits(1, 16);
        w->Bits(static_cast<uint32_t>(code - 30), 12);
      }
    } else if (code < (15 << suffix_length)) {
      w->Bits(1, (code >> suffix_length) + 1);
      w->Bits(static_cast<uint32_t>(code & ((1 << suffix_length) - 1)), suffix_length);
    } else {
      w->Bits(1, 16);
      w->Bits(static_cast<uint32_t>(code - (15 << suffix_length)), 12);
    }
    if (suffix_length == 0) suffix_length = 1;
    if (std::abs(level) > (3 << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
  }
  int zeros_left = last + 1 - total;
  if (total < count) {
    if (nc < 0)
      Put(t.chroma_dc_total_zeros[total - 1][zeros_left], w);
    else
      Put(t.total_zeros[total - 1][zeros_left], w);
  }
  // Runs of zeros below each coefficient, from the highest; the lowest takes what is left.
  int pos = last;
  for (int i = 0; i < total - 1 && zeros_left > 0; ++i) {
    int run = 0;
    while (coeffs[pos - 1 - run] == 0) ++run;
    Put(t.run_before[std::min(zeros_left, 7) - 1][run], w);
    zeros_left -= run;
    pos -= run + 1;
  }
  return total;
}

// A plane's size: the chroma planes are half the picture's, rounded up.
int PlaneWidth(const YuvView& v, int plane) { return plane == 0 ? v.width : (v.width + 1) / 2; }
int PlaneHeight(const YuvView& v, int plane) { return plane == 0 ? v.height : (v.height + 1) / 2; }

// Codes the changed macroblocks of one picture, in raster order, keeping each coded block's
// coefficient counts for its right and lower neighbours' code tables.
class BlockCoder {
 public:
  BlockCoder(int width_mbs, int height_mbs, int qp, int chroma_qp)
      : width_mbs_(width_mbs), qp_(qp), chroma_qp_(chroma_qp),
        counts_(static_cast<size_t>(width_mbs) * height_mbs) {}

  // Quantises the residual `now - before` of macroblock (mbx, mby); false when nothing is left of it.
  bool Prepare(int mbx, int mby, const YuvView& now, const YuvView& before) {
    int16_t luma[256], chroma[2][64];
    Residual(now, before, 0, mbx * 16, mby * 16, 16, luma, 16);
    Residual(now, before, 1, mbx * 8, mby * 8, 8, chroma[0], 8);
    Residual(now, before, 2, mbx * 8, mby * 8, 8, chroma[1], 8);
    cbp_ = 0;
    const int qbits = 15 + qp_ / 6;
    const int32_t round = (1 << qbits) / 6;
    for (int blk = 0; blk < 16; ++blk) {
      const int x = (blk / 4 % 2) * 8 + (blk % 2) * 4, y = (blk / 8) * 8 + (blk / 2 % 2) * 4;
      int32_t c[16];
      Transform4x4(luma + y * 16 + x, 16, c);
      bool any = false;
      for (int i = 0; i < 16; ++i) {
        const int r = kZigZag[i];
        luma_[blk][i] = Quantise(c[r], kQuant[qp_ % 6][PositionClass(r)], qbits, round);
        any = any || luma_[blk][i] != 0;
      }
      if (any) cbp_ |= 1 << (blk / 4);
    }
    const int cqbits = 15 + chroma_qp_ / 6;
    const int32_t cround = (1 << cqbits) / 6;
    bool dc = false, ac = false;
    for (int p = 0; p < 2; ++p) {
      int32_t d[4];
      for (int blk = 0; blk < 4; ++blk) {
        int32_t c[16];
        Transform4x4(chroma[p] + (blk / 2) * 4 * 8 + (blk % 2) * 4, 8, c);
        d[blk] = c[0];
        for (int i = 1; i < 16; ++i) {
          const int r = kZigZag[i];
          chroma_ac_[p][blk][i - 1] = Quantise(c[r], kQuant[chroma_qp_ % 6][PositionClass(r)], cqbits, cround);
          ac = ac || chroma_ac_[p][blk][i - 1] != 0;
        }
      }
      const int32_t f[4] = {d[0] + d[1] + d[2] + d[3], d[0] - d[1] + d[2] - d[3], d[0] + d[1] - d[2] - d[3],
                            d[0] - d[1] - d[2] + d[3]};
      for (int i = 0; i < 4; ++i) {
        chroma_dc_[p][i] = Quantise(f[i], kQuant[chroma_qp_ % 6][0], cqbits + 1, 2 * cround);
        dc = dc || chroma_dc_[p][i] != 0;
      }
    }
    cbp_ |= (ac ? 2 : dc ? 1 : 0) << 4;
    return cbp_ != 0;
  }

  // Writes the prepared macroblock: P_L0_16x16, reference 0, motion zero (every neighbour's is zero).
  void Write(int mbx, int mby, BitWriter* w) {
    Counts& mine = counts_[static_cast<size_t>(mby) * width_mbs_ + mbx];
    mine = Counts{};
    w->Ue(0);  // mb_type
    w->Se(0);  // mvd x
    w->Se(0);  // mvd y
    w->Ue(kInterCbpCode[cbp_]);
    w->Se(0);  // mb_qp_delta: the slice's QP
    for (int blk = 0; blk < 16; ++blk) {
      if (!(cbp_ & (1 << (blk / 4)))) continue;
      const int bx = (blk / 4 % 2) * 2 + blk % 2, by = (blk / 8) * 2 + blk / 2 % 2;
      const int nc = Predicted(mbx, mby, bx, by, 4, 0);
      mine.luma[by * 4 + bx] = static_cast<uint8_t>(WriteResidual(luma_[blk], 16, nc, w));
    }
    const int chroma = cbp_ >> 4;
    if (chroma == 0) return;
    for (int p = 0; p < 2; ++p) WriteResidual(chroma_dc_[p], 4, -1, w);
    if (chroma < 2) return;
    for (int p = 0; p < 2; ++p)
      for (int blk = 0; blk < 4; ++blk) {
        const int nc = Predicted(mbx, mby, blk % 2, blk / 2, 2, 1 + p);
        mine.chroma[p][blk] = static_cast<uint8_t>(WriteResidual(chroma_ac_[p][blk], 15, nc, w));
      }
  }

 private:
  struct Counts {
    uint8_t luma[16] = {};       // 4x4 blocks, raster
    uint8_t chroma[2][4] = {};   // AC blocks of Cb and Cr, raster
  };

  uint8_t CountAt(const Counts& c, int plane, int bx, int by, int n) const {
    return plane == 0 ? c.luma[by * n + bx] : c.chroma[plane - 1][by * n + bx];
  }

  // nC: the mean of the left and upper blocks' coefficient counts, as far as they exist. The
  // picture is one slice, so every block inside it is a neighbour; skipped ones count none.
  int Predicted(int mbx, int mby, int bx, int by, int n, int plane) const {
    const Counts& self = counts_[static_cast<size_t>(mby) * width_mbs_ + mbx];
    int left = -1, up = -1;
    if (bx > 0) left = CountAt(self, plane, bx - 1, by, n);
    else if (mbx > 0) left = CountAt(counts_[static_cast<size_t>(mby) * width_mbs_ + mbx - 1], plane, n - 1, by, n);
    if (by > 0) up = CountAt(self, plane, bx, by - 1, n);
    else if (mby > 0) up = CountAt(counts_[static_cast<size_t>(mby - 1) * width_mbs_ + mbx], plane, bx, n - 1, n);
    if (left >= 0 && up >= 0) return (left + up + 1) >> 1;
    if (left >= 0) return left;
    return up >= 0 ? up : 0;
  }

  // now - before over a size x size block of `plane` at (x, y); zero past the pictures' edges,
  // which the stream crops.
  static void Residual(const YuvView& now, const YuvView& before, int plane, int x, int y, int size,
                       int16_t* out, int stride) {
    const int w = PlaneWidth(now, plane), h = PlaneHeight(now, plane);
    for (int r = 0; r < size; ++r) {
      int16_t* o = out + r * stride;
      if (y + r >= h) {
        std::fill(o, o + size, 0);
        continue;
      }
      const uint8_t* a = now.planes[plane] + static_cast<ptrdiff_t>(y + r) * now.linesizes[plane] + x;
      const uint8_t* b = before.planes[plane] + static_cast<ptrdiff_t>(y + r) * before.linesizes[plane] + x;
      const int inside = std::clamp(w - x, 0, size);
      for (int c = 0; c < inside; ++c) o[c] = static_cast<int16_t>(a[c] - b[c]);
      std::fill(o + inside, o + size, 0);
    }
  }

  int width_mbs_;
  int qp_, chroma_qp_;
  std::vector<Counts> counts_;
  int cbp_ = 0;
  int luma_[16][16];
  int chroma_dc_[2][4];
  int chroma_ac_[2][4][15];
};

// A block's digest folds each of its rows into a 128-bit state: 16 samples of luma, or 8 of each
// chroma plane. Each fold is a bijection of the state for a given row and of the row for a given
// state, so two blocks that differ in one row never collide before the state is cut to 64 bits.

// `n` samples of a plane's row at `x`; a block cut by the picture's edge reads only what is there,
// the rest 0.
template <int n>
inline const uint8_t* Samples(const uint8_t* row, int x, int width, uint8_t (&edge)[n]) {
  if (x + n <= width) return row + x;
  std::memset(edge, 0, sizeof edge);
  std::memcpy(edge, row + x, static_cast<size_t>(width - x));
  return edge;
}

inline uint64_t Mix(uint64_t h, uint64_t v) {
  h = (h ^ v) * 0x9E3779B97F4A7C15ull;
  return (h << 29) | (h >> 35);
}

inline uint64_t Word(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

struct Lanes {
  uint64_t a, b;
};

// Macroblock columns [x0, x1) of rows [y0, y1).
struct BlockRange {
  int x0, x1, y0, y1;
};

// The digests of the blocks of `range` into `out`, which holds the whole grid. Rows are walked whole,
// so that the picture is read in the order it lies in memory. `fold` takes a state and the row's two
// halves (8 samples each: luma's left and right, or chroma's U and V).
template <typename State, typename Fold, typename Finish>
__attribute__((always_inline)) inline void HashRows(const YuvView& picture, BlockRange range, State start_luma,
                                                    State start_chroma, Fold fold, Finish finish,
                                                    std::vector<uint64_t>* out) {
  const int width_mbs = (picture.width + 15) / 16;
  const int chroma_w = (picture.width + 1) / 2, chroma_h = (picture.height + 1) / 2;
  const int whole_luma = std::min(range.x1, picture.width / 16), whole_chroma = std::min(range.x1, chroma_w / 8);
  const size_t n = static_cast<size_t>(range.x1 - range.x0);
  std::vector<State> luma(n), chroma(n);  // lane i: column range.x0 + i
  uint8_t edge[16], edge_u[8], edge_v[8];
  for (int mby = range.y0; mby < range.y1; ++mby) {
    std::fill(luma.begin(), luma.end(), start_luma);
    std::fill(chroma.begin(), chroma.end(), start_chroma);
    for (int y = mby * 16; y < std::min(mby * 16 + 16, picture.height); ++y) {
      const uint8_t* line = picture.planes[0] + static_cast<ptrdiff_t>(y) * picture.linesizes[0];
      const uint8_t* row = line + range.x0 * 16;
      const int whole = whole_luma - range.x0;
      for (int i = 0; i < whole; ++i) luma[i] = fold(luma[i], row + i * 16, row + i * 16 + 8);
      for (int i = std::max(whole, 0); i < static_cast<int>(n); ++i) {
        const uint8_t* p = Samples(line, (range.x0 + i) * 16, picture.width, edge);
        luma[i] = fold(luma[i], p, p + 8);
      }
    }
    for (int y = mby * 8; y < std::min(mby * 8 + 8, chroma_h); ++y) {
      const uint8_t* u_line = picture.planes[1] + static_cast<ptrdiff_t>(y) * picture.linesizes[1];
      const uint8_t* v_line = picture.planes[2] + static_cast<ptrdiff_t>(y) * picture.linesizes[2];
      const uint8_t* u = u_line + range.x0 * 8;
      const uint8_t* v = v_line + range.x0 * 8;
      const int whole = whole_chroma - range.x0;
      for (int i = 0; i < whole; ++i) chroma[i] = fold(chroma[i], u + i * 8, v + i * 8);
      for (int i = std::max(whole, 0); i < static_cast<int>(n); ++i) {
        const int x = (range.x0 + i) * 8;
        chroma[i] = fold(chroma[i], Samples(u_line, x, chroma_w, edge_u), Samples(v_line, x, chroma_w, edge_v));
      }
    }
    for (int i = 0; i < static_cast<int>(n); ++i)
      (*out)[static_cast<size_t>(mby) * width_mbs + range.x0 + i] = finish(luma[i], chroma[i]);
  }
}

void HashPortable(const YuvView& picture, BlockRange range, std::vector<uint64_t>* out) {
  HashRows(
      picture, range, Lanes{1, 2}, Lanes{3, 4},
      [](Lanes s, const uint8_t* lo, const uint8_t* hi) { return Lanes{Mix(s.a, Word(lo)), Mix(s.b, Word(hi))}; },
      [](const Lanes& l, const Lanes& c) { return Mix(Mix(Mix(l.a, l.b), c.a), c.b); }, out);
}

#if defined(__x86_64__)
// One AES round a row: less than half the time of the portable fold's 64-bit multiplies.
__attribute__((target("aes"))) void HashAes(const YuvView& picture, BlockRange range, std::vector<uint64_t>* out) {
  const __m128i key = _mm_set_epi32(0x243F6A88, static_cast<int>(0x85A308D3), 0x13198A2E, 0x03707344);
  const auto fold = [key](__m128i s, const uint8_t* lo, const uint8_t* hi) __attribute__((target("aes"))) {
    const __m128i row = hi == lo + 8 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))
                                     : _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lo)),
                                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(hi)));
    return _mm_aesenc_si128(_mm_xor_si128(s, row), key);
  };
  const auto finish = [key](__m128i l, __m128i c) __attribute__((target("aes"))) {
    const __m128i h = _mm_aesenc_si128(_mm_aesenc_si128(_mm_aesenc_si128(l, key), c), key);
    alignas(16) uint64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(halves), h);
    return halves[0] ^ halves[1];
  };
  HashRows(picture, range, _mm_set1_epi32(1), _mm_set1_epi32(2), fold, finish, out);
}
#endif

void HashBlocks(const YuvView& picture, BlockRange range, std::vector<uint64_t>* out, bool portable) {
#if defined(__x86_64__)
  static const bool aes = __builtin_cpu_supports("aes");
  if (aes && !portable) return HashAes(picture, range, out);
#endif
  HashPortable(picture, range, out);
}

}  // namespace

void HashMacroblocks(const YuvView& picture, std::vector<uint64_t>* out, bool portable) {
  const int width_mbs = (picture.width + 15) / 16, height_mbs = (picture.height + 15) / 16;
  out->resize(static_cast<size_t>(width_mbs) * height_mbs);
  HashBlocks(picture, {0, width_mbs, 0, height_mbs}, out, portable);
}

void RehashMacroblocks(const YuvView& picture, const std::vector<SampleRect>& changed, std::vector<uint64_t>* out,
                       bool portable) {
  const int width_mbs = (picture.width + 15) / 16, height_mbs = (picture.height + 15) / 16;
  if (out->size() != static_cast<size_t>(width_mbs) * height_mbs) return HashMacroblocks(picture, out, portable);
  for (const SampleRect& r : changed) {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + std::max(r.width, 0), picture.width);
    const int y1 = std::min(r.y + std::max(r.height, 0), picture.height);
    if (x0 >= x1 || y0 >= y1) continue;
    HashBlocks(picture, {x0 / 16, (x1 + 15) / 16, y0 / 16, (y1 + 15) / 16}, out, portable);
  }
}

bool FindChangedMacroblocks(const std::vector<uint64_t>& now, const std::vector<uint64_t>& before, int limit,
                            std::vector<int>* out) {
  out->clear();
  if (now.size() != before.size()) return false;
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i] == before[i]) continue;
    if (static_cast<int>(out->size()) >= limit) return false;
    out->push_back(static_cast<int>(i));
  }
  return true;
}

ChangedPictureResult BuildChangedPicture(const RepeatPicture& stream, const std::vector<int>& blocks,
                                         const YuvView& now, const YuvView& before, int qp,
                                         std::vector<uint8_t>* out, size_t max_bytes) {
  using Result = ChangedPictureResult;
  RepeatPicture::FollowState f;
  if (!stream.Follows(&f) || !f.deblocking_control || !f.plain_samples || qp < 0 || qp > 51) return Result::kRefused;
  if (now.width != before.width || now.height != before.height || (now.width + 15) / 16 != f.width_mbs ||
      (now.height + 15) / 16 != f.height_mbs)
    return Result::kRefused;
  const int total = f.width_mbs * f.height_mbs;
  for (size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i] < 0 || blocks[i] >= total || (i > 0 && blocks[i] <= blocks[i - 1])) return Result::kRefused;
  BitWriter w;
  WriteFollowingSliceHeader(f, qp, true, &w);
  BlockCoder coder(f.width_mbs, f.height_mbs, qp, ChromaQp(qp, f.chroma_qp_offset));
  int next = 0;  // the first block not yet coded or skipped
  for (int mb : blocks) {
    const int mbx = mb % f.width_mbs, mby = mb / f.width_mbs;
    if (!coder.Prepare(mbx, mby, now, before)) continue;  // a change too small to show at this QP
    w.Ue(static_cast<uint32_t>(mb - next));              // mb_skip_run
    coder.Write(mbx, mby, &w);
    next = mb + 1;
    if (w.size() > max_bytes) return Result::kTooLarge;
  }
  if (next < total) w.Ue(static_cast<uint32_t>(total - next));
  out->assign(std::begin(kNonReferenceSlice), std::end(kNonReferenceSlice));
  AppendEscaped(w.Finish(), out);
  return out->size() > max_bytes ? Result::kTooLarge : Result::kBuilt;
}

}  // namespace zvvideo
