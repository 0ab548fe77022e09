#pragma once
// Base64 with the RFC 4648 alphabet, "=" padding and no line breaks. Decoding is lenient in the way
// helper programs rely on: it stops at the first "=" or the first character outside the alphabet.
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

std::string Base64Encode(const void* data, size_t length);
inline std::string Base64Encode(std::string_view bytes) { return Base64Encode(bytes.data(), bytes.size()); }
std::string Base64Decode(std::string_view text);

inline std::string Base64EncodeString(const char* text) {
  return text ? Base64Encode(std::string_view(text)) : std::string();
}
inline std::string Base64DecodeString(const char* text) {
  return text ? Base64Decode(std::string_view(text)) : std::string();
}
// Start-up's name for decoding a command-line field.
inline std::string Base64DecodeToString(std::string_view text) { return Base64Decode(text); }

}  // namespace base
