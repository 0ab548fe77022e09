#include "base/text.h"

#include <cstdint>

namespace base {

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  const size_t n = utf8.size();
  while (i < n) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    int extra;
    uint32_t cp;
    uint32_t min;
    if (b >= 0xC2 && b <= 0xDF) { extra = 1; cp = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { extra = 2; cp = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { extra = 3; cp = b & 0x07; min = 0x10000; }
    else { ++i; continue; }  // continuation byte without a lead, 0xC0/0xC1, 0xF5 and above

    size_t j = i + 1;
    int got = 0;
    while (got < extra && j < n && (static_cast<uint8_t>(utf8[j]) & 0xC0) == 0x80) {
      cp = (cp << 6) | (static_cast<uint8_t>(utf8[j]) & 0x3F);
      ++j;
      ++got;
    }
    i = j;
    if (got != extra) continue;                   // truncated sequence
    if (cp < min) continue;                       // overlong form
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;   // encoded surrogate
    if (cp > 0x10FFFF) continue;
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t cp = wide[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = LowerAscii(c);
  return out;
}

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 when there is none.
size_t Utf8SequenceLength(std::string_view s) {
  const auto b = static_cast<uint8_t>(s[0]);
  size_t extra;
  uint8_t lo = 0x80, hi = 0xBF;  // the second byte's range, narrowed to refuse overlong and surrogate forms
  if (b >= 0xC2 && b <= 0xDF) extra = 1;
  else if (b == 0xE0) { extra = 2; lo = 0xA0; }
  else if (b == 0xED) { extra = 2; hi = 0x9F; }
  else if (b >= 0xE1 && b <= 0xEF) extra = 2;
  else if (b == 0xF0) { extra = 3; lo = 0x90; }
  else if (b == 0xF4) { extra = 3; hi = 0x8F; }
  else if (b >= 0xF1 && b <= 0xF3) extra = 3;
  else return 0;
  if (s.size() <= extra) return 0;
  for (size_t k = 1; k <= extra; ++k) {
    const auto c = static_cast<uint8_t>(s[k]);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return 0;
  }
  return extra + 1;
}

}  // namespace

std::string EscapeForLog(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (b >= 0x80) {
      if (const size_t n = Utf8SequenceLength(text.substr(i)); n > 0) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
    }
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
    ++i;
  }
  return out;
}

}  // namespace base
