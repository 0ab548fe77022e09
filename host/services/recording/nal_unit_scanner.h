#pragma once
// Turns one H.264 access unit from Annex B byte-stream form (start codes) into an MP4 sample (each NAL
// unit behind a 4-byte big-endian length), taking the parameter sets out for the sample entry. An
// access unit that carries a sequence parameter set is a key frame to the recording.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

inline int NalUnitType(uint8_t header) { return header & 0x1F; }

class NalUnitScanner {
 public:
  NalUnitScanner() = default;

  void Scan(std::string_view access_unit);

  bool key_frame() const { return key_frame_ != 0; }
  const std::string& sps() const { return sps_; }
  const std::string& pps() const { return pps_; }
  const std::string& sample() const { return sample_; }

 private:
  void WriteLength(size_t position, uint32_t length);
  void AppendUnit(std::string_view unit);

  int32_t key_frame_ = 0;
  std::string sps_;
  std::string pps_;
  std::string sample_;
  size_t written_ = 0;
};

}  // namespace host
