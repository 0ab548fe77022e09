#include "common/video/repeat_picture.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/video/h264_bits.h"

namespace zvvideo {

namespace {

constexpr int kNalSlice = 1;
constexpr int kNalIdrSlice = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

}  // namespace

const uint8_t kNonReferenceSlice[5] = {0, 0, 0, 1, 0x01};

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
        s.profile = static_cast<int>(profile);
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
        s.width_mbs = static_cast<int>(w);
        s.height_mbs = static_cast<int>(h);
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
        p.pic_init_qp = 26 + r.Se();
        r.Se();
        p.chroma_qp_offset = r.Se();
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

bool RepeatPicture::Follows(FollowState* state) const {
  if (pps_id_ < 0 || last_ref_frame_num_ < 0 || !last_is_ref_ || !marking_ok_) return false;
  const Pps& p = pps_[pps_id_];
  if (!p.valid || !p.usable) return false;
  const Sps& s = sps_[p.sps_id];
  // Type 2 derives the order from frame_num alone, so a non-reference picture takes its place
  // between two of the encoder's without a count of its own.
  if (!s.valid || s.poc_type != 2) return false;
  state->pps_id = pps_id_;
  state->frame_num = (last_ref_frame_num_ + 1) % (1 << s.log2_max_frame_num);
  state->log2_max_frame_num = s.log2_max_frame_num;
  state->redundant_pic_cnt = p.redundant_pic_cnt;
  state->deblocking_control = p.deblocking_control;
  state->width_mbs = s.width_mbs;
  state->height_mbs = s.height_mbs;
  // The profiles without chroma formats, bit depths or 8x8 transforms: 4:2:0, 8 bits, 4x4 blocks.
  state->plain_samples = s.profile == 66 || s.profile == 77 || s.profile == 88;
  state->pic_init_qp = p.pic_init_qp;
  state->chroma_qp_offset = p.chroma_qp_offset;
  return true;
}

void WriteFollowingSliceHeader(const RepeatPicture::FollowState& f, int qp, bool coded_blocks, BitWriter* w) {
  w->Ue(0);  // first_mb_in_slice
  w->Ue(5);  // P, as every slice of the picture
  w->Ue(static_cast<uint32_t>(f.pps_id));
  w->Bits(static_cast<uint32_t>(f.frame_num), f.log2_max_frame_num);
  if (f.redundant_pic_cnt) w->Ue(0);
  // Coded blocks name no reference: there is one, whatever the parameter set's default.
  w->Bits(coded_blocks ? 1 : 0, 1);  // num_ref_idx_active_override_flag
  if (coded_blocks) w->Ue(0);
  w->Bits(0, 1);  // ref_pic_list_modification_flag_l0
  w->Se(qp - f.pic_init_qp);
  // Nothing is filtered: skipped blocks have nothing to filter, and coded ones add to a picture
  // already filtered.
  if (f.deblocking_control) w->Ue(1);
}

bool RepeatPicture::Build(std::vector<uint8_t>* out) const {
  FollowState f;
  if (!Follows(&f)) return false;
  BitWriter w;
  WriteFollowingSliceHeader(f, f.pic_init_qp, false, &w);
  w.Ue(static_cast<uint32_t>(f.width_mbs * f.height_mbs));  // mb_skip_run: the whole picture
  out->assign(std::begin(kNonReferenceSlice), std::end(kNonReferenceSlice));
  AppendEscaped(w.Finish(), out);
  return true;
}

bool RepeatPicture::IsRepeat(const uint8_t* data, size_t size) const {
  if (!data || size > 64 || !Build(&scratch_)) return false;
  return size == scratch_.size() && std::equal(scratch_.begin(), scratch_.end(), data);
}

}  // namespace zvvideo
