#pragma once
// "Nothing changed" in an H.264 stream: a picture whose every macroblock is skipped, which a decoder
// shows as the last picture again, bit for bit. The host sends it for a still screen the encoder has
// already settled, where x264 would analyse every macroblock again to find nothing (or the same few
// blocks, over and over) to code; the viewer knows it and neither decodes nor copies it.
//
// The picture is a non-reference P picture, so the encoder's own next picture follows it as if it
// were not there: its frame_num and picture order count continue the encoder's. Only streams this can
// be done for are taken (CAVLC, frames only, picture order count type 2, no weighted prediction, one
// slice group, no long-term or explicit reference marking, the last picture a reference); for any
// other Build says no.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvvideo {

class RepeatPicture {
 public:
  // Every Annex B packet of the stream, in order, except repeats a receiver did not decode: its
  // parameter sets and slice headers say how a repeat is coded.
  void Observe(const uint8_t* data, size_t size);
  // The stream starts again (a new encoder or decoder): nothing seen before holds.
  void Reset() { *this = RepeatPicture(); }

  // The coded repeat of the last picture, as one Annex B access unit; false while the stream is not
  // known or not one of those taken.
  bool Build(std::vector<uint8_t>* out) const;
  // True when `data` is exactly what Build gives: it would decode as the last picture.
  bool IsRepeat(const uint8_t* data, size_t size) const;

  // What a non-reference P picture following the last one must say of itself, and of the stream.
  struct FollowState {
    int pps_id = 0;
    int frame_num = 0;
    int log2_max_frame_num = 0;
    bool redundant_pic_cnt = false;
    bool deblocking_control = false;
    int width_mbs = 0, height_mbs = 0;
    bool plain_samples = false;  // 4:2:0, 8 bits, 4x4 transforms only
    int pic_init_qp = 26;
    int chroma_qp_offset = 0;
  };
  // False while Build would say no.
  bool Follows(FollowState* state) const;

 private:
  struct Sps {
    bool valid = false;
    int log2_max_frame_num = 0;
    int poc_type = -1;
    int width_mbs = 0, height_mbs = 0;
    int profile = 0;
  };
  struct Pps {
    bool valid = false;
    bool usable = false;  // CAVLC, one slice group, no weighted prediction
    int sps_id = 0;
    bool deblocking_control = false;
    bool redundant_pic_cnt = false;
    int pic_init_qp = 26;
    int chroma_qp_offset = 0;
  };
  void OnSlice(const std::vector<uint8_t>& rbsp, int nal_ref_idc, bool idr);

  Sps sps_[32];
  Pps pps_[256];
  int pps_id_ = -1;  // of the last slice; -1: not one a repeat can follow
  int last_ref_frame_num_ = -1;
  bool last_is_ref_ = false;  // the last picture is the one a skipped block copies from
  bool marking_ok_ = false;   // the references are marked by the sliding window alone
  mutable std::vector<uint8_t> scratch_;
};

class BitWriter;
// The NAL header of a non-reference, non-IDR slice, after an Annex B start code.
extern const uint8_t kNonReferenceSlice[5];
// The slice header of a non-reference P picture after the last one, every block of it predicted from
// that picture at slice QP `qp` (with `coded_blocks`, from exactly one reference); deblocking is off
// where the parameter set lets a slice say so.
void WriteFollowingSliceHeader(const RepeatPicture::FollowState& f, int qp, bool coded_blocks, BitWriter* w);

}  // namespace zvvideo
