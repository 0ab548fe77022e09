#pragma once
// Cutting UTF-8 text to a size without splitting a character.
#include <string>

namespace viewer {

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a character boundary.
inline std::string CutUtf8(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The longest prefix of `text` that is at most `max_units` UTF-16 code units long.
inline std::string CutUtf8ToUtf16Units(const std::string& text, size_t max_units) {
  size_t units = 0, i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    const size_t need = len == 4 ? 2 : 1;  // characters beyond the basic plane take a surrogate pair
    if (units + need > max_units || i + len > text.size()) break;
    units += need;
    i += len;
  }
  return text.substr(0, i);
}

}  // namespace viewer
