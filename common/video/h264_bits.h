#pragma once
// Bit-level reading and writing of H.264 syntax (RBSPs), and the NAL unit's emulation prevention.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvvideo {

// Reads an RBSP; reading past its end gives zeros and sets `overrun`.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
    return v;
  }
  uint32_t Ue() {
    int zeros = 0;
    while (Bit() == 0) {
      if (overrun || ++zeros > 31) {
        overrun = true;
        return 0;
      }
    }
    return ((1u << zeros) - 1) + Bits(zeros);
  }
  int32_t Se() {
    const uint32_t k = Ue();
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }
  bool overrun = false;

 private:
  uint32_t Bit() {
    if (pos_ >= bytes_.size() * 8) {
      overrun = true;
      return 0;
    }
    const uint32_t b = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
};

class BitWriter {
 public:
  // The low `n` bits of `v`, most significant first; n <= 32.
  void Bits(uint32_t v, int n) {
    if (n <= 0) return;
    acc_ = (acc_ << n) | (v & (n == 32 ? 0xFFFFFFFFu : (1u << n) - 1));
    fill_ += n;
    while (fill_ >= 8) {
      fill_ -= 8;
      bytes_.push_back(static_cast<uint8_t>(acc_ >> fill_));
    }
  }
  void Ue(uint32_t v) {
    const uint64_t x = static_cast<uint64_t>(v) + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    Bits(0, len);
    if (len >= 32) {
      Bits(static_cast<uint32_t>(x >> 32), len - 31);
      Bits(static_cast<uint32_t>(x), 32);
    } else {
      Bits(static_cast<uint32_t>(x), len + 1);
    }
  }
  void Se(int32_t v) {
    Ue(v > 0 ? static_cast<uint32_t>(2 * static_cast<int64_t>(v) - 1) : static_cast<uint32_t>(-2 * static_cast<int64_t>(v)));
  }
  size_t size() const { return bytes_.size(); }  // whole bytes written so far
  // rbsp_trailing_bits: a one, then zeros to the byte's end.
  std::vector<uint8_t> Finish() {
    Bits(1, 1);
    if (fill_ > 0) Bits(0, 8 - fill_);
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  int fill_ = 0;  // bits in acc_ not yet in bytes_, fewer than 8 between calls
};

// The NAL unit's payload without its emulation prevention bytes.
std::vector<uint8_t> Unescape(const uint8_t* p, size_t n);
// `rbsp` with emulation prevention bytes, appended to `out`.
void AppendEscaped(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>* out);

}  // namespace zvvideo
