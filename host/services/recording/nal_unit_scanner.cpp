#include "host/services/recording/nal_unit_scanner.h"

#include <algorithm>

namespace host {

namespace {

// Start-code recogniser: rows are states, columns the byte classes 0x00, 0x01, other. State 3 means a
// start code ends at this byte (two or more zeros, then 0x01).
constexpr uint8_t kNext[4][3] = {{1, 0, 0}, {2, 0, 0}, {2, 3, 0}, {1, 0, 0}};

int ByteClass(uint8_t b) { return b == 0x00 ? 0 : b == 0x01 ? 1 : 2; }

}  // namespace

void NalUnitScanner::WriteLength(size_t position, uint32_t length) {
  sample_[position] = static_cast<char>(length >> 24);
  sample_[position + 1] = static_cast<char>(length >> 16);
  sample_[position + 2] = static_cast<char>(length >> 8);
  sample_[position + 3] = static_cast<char>(length);
}

void NalUnitScanner::AppendUnit(std::string_view unit) {
  // Each unit after a three-byte start code grows the output by one byte: grow rather than overrun.
  if (written_ + 4 + unit.size() > sample_.size()) sample_.resize(written_ + 4 + unit.size() + 50);
  WriteLength(written_, static_cast<uint32_t>(unit.size()));
  sample_.replace(written_ + 4, unit.size(), unit);
  written_ += 4 + unit.size();
}

void NalUnitScanner::Scan(std::string_view in) {
  sample_.assign(in.size() + 50, '\0');
  written_ = 0;
  key_frame_ = 0;
  size_t nal_start = 0;
  bool seen_start = false;
  int state = 0;
  for (size_t p = 0; p < in.size(); ++p) {
    state = kNext[state][ByteClass(static_cast<uint8_t>(in[p]))];
    if (state != 3) continue;
    if (!seen_start) {
      seen_start = true;
      nal_start = p + 1;
      continue;
    }
    const size_t code_length = (p >= 3 && in[p - 3] == 0x00) ? 4 : 3;
    const size_t code_begin = p + 1 - code_length;
    std::string_view unit = in.substr(nal_start, code_begin > nal_start ? code_begin - nal_start : 0);
    const int type = unit.empty() ? -1 : NalUnitType(static_cast<uint8_t>(unit[0]));
    if (type == 7) {
      key_frame_ = 1;
      sps_.assign(unit);
    } else if (type == 8) {
      pps_.assign(unit);
    } else {
      AppendUnit(unit);
    }
    nal_start = p + 1;
  }
  AppendUnit(in.substr(std::min(nal_start, in.size())));
  sample_.resize(written_);
}

}  // namespace host
