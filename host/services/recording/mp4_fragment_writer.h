#pragma once
// Fragmented MP4 for the host recording: per segment an initialisation segment ("ftyp" + "moov" with
// empty sample tables and "mvex") and a media segment ("moof" + "mdat"). The recording reader expects
// these boxes byte for byte, including the unusual orders ("mvex" first and "mvhd" last in "moov",
// "vmhd" last in "minf") and the fixed sample-entry texts; do not "correct" them.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "host/services/recording/mp4_track.h"

namespace host {

// `value` as `width` (2 or 4) big-endian bytes.
std::string ToBigEndianBytes(uint32_t value, int width);

class Mp4FragmentWriter {
 public:
  Mp4FragmentWriter();

  std::string initSegment(const std::vector<Mp4Track>& tracks) const;
  // Fills the track's sample table, uses and then advances the decode time; sequence number + 1.
  std::string nextSeg(Mp4Track& track, std::string_view sample_bytes, const std::vector<uint32_t>& sizes,
                      uint32_t sample_duration);

  static std::string MakeBox(std::string_view type, std::initializer_list<std::string_view> parts);

  uint32_t sequence_number() const { return sequence_number_; }
  uint32_t decode_time() const { return decode_time_; }
  void set_decode_time(uint32_t t) { decode_time_ = t; }

 private:
  std::string Trak(const Mp4Track& t) const;
  std::string Avc1(const Mp4Track& t) const;

  uint32_t sequence_number_ = 0;
  uint32_t decode_time_ = 0;
  std::string handler_payload_;
  std::string dinf_;
  std::string empty_table_;
  std::string empty_stsz_;
  std::string vmhd_payload_;
  std::string stsd_header_;
  std::string ftyp_;
};

}  // namespace host
