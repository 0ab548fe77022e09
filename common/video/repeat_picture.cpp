#include "common/video/repeat_picture.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zvvideo {

namespace {

constexpr int kNalSlice = 1;
constexpr int kNalIdrSlice = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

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
  void Bits(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1);
  }
  void Ue(uint32_t v) {
    const uint64_t x = static_cast<uint64_t>(v) + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    Bits(0, len);
    for (int i = len; i >= 0; --i) Bit(static_cast<uint32_t>((x >> i) & 1));
  }
  void Se(int32_t v) { Ue(v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * v)); }
  // rbsp_trailing_bits: a one, then zeros to the byte's end.
  std::vector<uint8_t> Finish() {
    Bit(1);
    while (count_ % 8 != 0) Bit(0);
    return std::move(bytes_);
  }

 private:
  void Bit(uint32_t b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
    ++count_;
  }
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

// The NAL unit's payload without its emulation prevention bytes.
std::vector<uint8_t> Unescape(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out;
  out.reserve(n);
  int zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    if (zeros >= 2 && p[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = p[i] == 0 ? zeros + 1 : 0;
    out.push_back(p[i]);
  }
  return out;
}

void AppendEscaped(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>* out) {
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out->push_back(3);
      zeros = 0;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out->push_back(b);
  }
}

}  // namespace

void RepeatPicture::Observe(const uint8_t* data, size_t size) {
  // Split at start codes (00 00 01, with or without a zero before).
  size_t i = 0;
  auto next_start = [&](size_t from) {
    // memchr finds the 01s fast; a packet's slice data seldom holds one after two zeros.
    for (size_t k = from + 2; k < size;) {
      const void* hit = std::memchr(data + k, 1, size - k);
      if (!hit) break;
      k = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
      if (data[k - 1] == 0 && data[k - 2] == 0) return k - 2;
      ++k;
    }
    return size;
  };
  i = next_start(0);
  while (i < size) {
    const size_t begin = i + 3;
    size_t end = next_start(begin);
    const size_t next = end;
    while (end > begin && data[end - 1] == 0) --end;  // trailing zeros and the next start's leading zero
    if (end > begin) {
      const int type = data[begin] & 0x1F;
      const int ref_idc = (data[begin] >> 5) & 3;
      // A slice's header lies in its first bytes; its data is not read.
      const size_t take = type == kNalSlice || type == kNalIdrSlice ? std::min<size_t>(end - begin - 1, 64)
                                                                     : end - begin - 1;
      std::vector<uint8_t> rbsp = Unescape(data + begin + 1, take);
      BitReader r(rbsp);
      if (type == kNalSps) {
        Sps s;
        const uint32_t profile = r.Bits(8);
        r.Bits(16);  // constraint flags, level
        const uint32_t id = r.Ue();
        bool ok = id < 32;
        if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
            profile == 83 || profile == 86 || profile == 118 || profile == 128 || profile == 138 ||
            profile == 139 || profile == 134 || profile == 135) {
          const uint32_t chroma = r.Ue();
          if (chroma == 3) r.Bits(1);
          r.Ue();
          r.Ue();
          r.Bits(1);
          if (r.Bits(1)) ok = false;  // scaling matrices: not read here
        }
        s.log2_max_frame_num = static_cast<int>(r.Ue()) + 4;
        s.poc_type = static_cast<int>(r.Ue());
        if (s.poc_type == 0) r.Ue();
        r.Ue();      // reference frames
        r.Bits(1);   // gaps in frame_num
        const uint32_t w = r.Ue() + 1, h = r.Ue() + 1;
        const bool frames_only = r.Bits(1) == 1;
        s.mbs = static_cast<int>(w * h);
        s.valid = ok && !r.overrun && frames_only && s.log2_max_frame_num <= 16 && w * h <= 139264;
        if (id < 32) sps_[id] = s;
      } else if (type == kNalPps) {
        Pps p;
        const uint32_t id = r.Ue();
        p.sps_id = static_cast<int>(r.Ue());
        const bool cabac = r.Bits(1) == 1;
        r.Bits(1);  // bottom_field_pic_order_in_frame_present
        const bool one_group = r.Ue() == 0;
        r.Ue();
        r.Ue();
        const bool weighted = r.Bits(1) == 1;
        r.Bits(2);
        r.Se();
        r.Se();
        r.Se();
        p.deblocking_control = r.Bits(1) == 1;
        r.Bits(1);
        p.redundant_pic_cnt = r.Bits(1) == 1;
        p.valid = !r.overrun && id < 256 && p.sps_id < 32;
        p.usable = !cabac && one_group && !weighted;
        if (id < 256) pps_[id] = p;
      } else if (type == kNalSlice || type == kNalIdrSlice) {
        OnSlice(rbsp, ref_idc, type == kNalIdrSlice);
      }
    }
    i = next;
  }
}

void RepeatPicture::OnSlice(const std::vector<uint8_t>& rbsp, int nal_ref_idc, bool idr) {
  pps_id_ = -1;
  BitReader r(rbsp);
  const uint32_t first_mb = r.Ue();
  const uint32_t slice_type = r.Ue() % 5;
  const uint32_t pps_id = r.Ue();
  if (r.overrun || pps_id >= 256 || !pps_[pps_id].valid || !sps_[pps_[pps_id].sps_id].valid) return;
  const Pps& p = pps_[pps_id];
  const Sps& s = sps_[p.sps_id];
  const int frame_num = static_cast<int>(r.Bits(s.log2_max_frame_num));
  if (first_mb == 0) {
    last_is_ref_ = nal_ref_idc != 0;
    if (idr) marking_ok_ = true;
  }
  // Only P and I slices of a type-2 stream are read on, up to their reference marking.
  if (!p.usable || s.poc_type != 2 || (slice_type != 0 && slice_type != 2)) {
    marking_ok_ = false;
    return;
  }
  if (idr) r.Ue();  // idr_pic_id
  if (p.redundant_pic_cnt) r.Ue();
  if (slice_type == 0) {
    if (r.Bits(1)) r.Ue();  // num_ref_idx_active_override
    if (r.Bits(1)) {        // ref_pic_list_modification_flag_l0
      for (uint32_t op = r.Ue(); op != 3 && !r.overrun; op = r.Ue()) r.Ue();
    }
  }
  if (nal_ref_idc != 0) {
    if (idr) {
      r.Bits(1);  // no_output_of_prior_pics
      if (r.Bits(1)) marking_ok_ = false;  // long_term_reference_flag
    } else if (r.Bits(1)) {
      marking_ok_ = false;  // adaptive_ref_pic_marking_mode_flag
    }
  }
  if (r.overrun) {
    marking_ok_ = false;
    return;
  }
  pps_id_ = static_cast<int>(pps_id);
  if (nal_ref_idc != 0) last_ref_frame_num_ = frame_num;
}

bool RepeatPicture::Build(std::vector<uint8_t>* out) const {
  if (pps_id_ < 0 || last_ref_frame_num_ < 0 || !last_is_ref_ || !marking_ok_) return false;
  const Pps& p = pps_[pps_id_];
  if (!p.valid || !p.usable) return false;
  const Sps& s = sps_[p.sps_id];
  // Type 2 derives the order from frame_num alone, so a non-reference picture takes its place
  // between two of the encoder's without a count of its own.
  if (!s.valid || s.poc_type != 2) return false;
  BitWriter w;
  w.Ue(0);                 // first_mb_in_slice
  w.Ue(5);                 // P, as every slice of the picture
  w.Ue(static_cast<uint32_t>(pps_id_));
  const uint32_t max_frame_num = 1u << s.log2_max_frame_num;
  w.Bits((static_cast<uint32_t>(last_ref_frame_num_) + 1) % max_frame_num, s.log2_max_frame_num);
  if (p.redundant_pic_cnt) w.Ue(0);
  w.Bits(0, 1);            // num_ref_idx_active_override_flag
  w.Bits(0, 1);            // ref_pic_list_modification_flag_l0
  w.Se(0);                 // slice_qp_delta
  if (p.deblocking_control) w.Ue(1);  // nothing is coded, so there is nothing to filter
  w.Ue(static_cast<uint32_t>(s.mbs));  // mb_skip_run: the whole picture
  const std::vector<uint8_t> rbsp = w.Finish();
  static constexpr uint8_t kHeader[] = {0, 0, 0, 1, 0x01};  // nal_ref_idc 0, a non-IDR slice
  out->assign(std::begin(kHeader), std::end(kHeader));
  AppendEscaped(rbsp, out);
  return true;
}

bool RepeatPicture::IsRepeat(const uint8_t* data, size_t size) const {
  if (!data || size > 64 || !Build(&scratch_)) return false;
  return size == scratch_.size() && std::equal(scratch_.begin(), scratch_.end(), data);
}

}  // namespace zvvideo
