#pragma once
// Codes "nothing changed" in the stream an H.264 encoder writes: a picture whose every macroblock is
// skipped, which a decoder shows as the last picture again, bit for bit. It costs no encode, where
// x264 analyses every macroblock of an unchanged screen again to find nothing (or the same few
// blocks, over and over) to code.
//
// The picture is a non-reference P picture, so the encoder's own next picture follows it as if it
// were not there: its frame_num and picture order count continue the encoder's. Only the streams this
// can be done for are taken (CAVLC, frames only, picture order count type 2, no weighted prediction,
// one slice group); for any other, Build says no and the caller encodes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class RepeatPictureWriter {
 public:
  // Every Annex B packet the encoder wrote, in order: its parameter sets and slice headers say how
  // the repeat must be coded.
  void Observe(const uint8_t* data, size_t size);
  // The encoder was made anew: nothing seen before holds.
  void Reset() { *this = RepeatPictureWriter(); }

  // The coded repeat of the last picture, as one Annex B access unit; false while the stream is not
  // known or not one of those taken.
  bool Build(std::vector<uint8_t>* out) const;

 private:
  struct Sps {
    bool valid = false;
    int log2_max_frame_num = 0;
    int poc_type = -1;
    int mbs = 0;  // macroblocks in a frame
  };
  struct Pps {
    bool valid = false;
    bool usable = false;  // CAVLC, one slice group, no weighted prediction
    int sps_id = 0;
    bool deblocking_control = false;
    bool redundant_pic_cnt = false;
  };
  void OnSlice(const std::vector<uint8_t>& rbsp, int nal_ref_idc);

  Sps sps_[32];
  Pps pps_[256];
  int pps_id_ = -1;          // of the last slice
  int last_ref_frame_num_ = -1;
};

}  // namespace host
