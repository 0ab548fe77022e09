#pragma once
// Byte-order readers and writers. Every wire record goes through these; none of them assumes alignment.
#include <cstddef>
#include <cstdint>
#include <string>

namespace base {

inline uint16_t ReadBE16(const void* p) {
  auto b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t ReadBE32(const void* p) {
  auto b = static_cast<const uint8_t*>(p);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
inline uint16_t ReadLE16(const void* p) {
  auto b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t ReadLE32(const void* p) {
  auto b = static_cast<const uint8_t*>(p);
  return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}
inline uint64_t ReadLE64(const void* p) {
  auto b = static_cast<const uint8_t*>(p);
  return uint64_t{ReadLE32(b)} | (uint64_t{ReadLE32(b + 4)} << 32);
}
inline uint64_t ReadBE64(const void* p) {
  auto b = static_cast<const uint8_t*>(p);
  return (uint64_t{ReadBE32(b)} << 32) | ReadBE32(b + 4);
}

inline void WriteBE16(void* p, uint16_t v) {
  auto b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}
inline void WriteBE32(void* p, uint32_t v) {
  auto b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v >> 24);
  b[1] = static_cast<uint8_t>(v >> 16);
  b[2] = static_cast<uint8_t>(v >> 8);
  b[3] = static_cast<uint8_t>(v);
}
inline void WriteLE16(void* p, uint16_t v) {
  auto b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteLE32(void* p, uint32_t v) {
  auto b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void WriteLE64(void* p, uint64_t v) {
  auto b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void WriteBE64(void* p, uint64_t v) {
  auto b = static_cast<uint8_t*>(p);
  WriteBE32(b, static_cast<uint32_t>(v >> 32));
  WriteBE32(b + 4, static_cast<uint32_t>(v));
}

// Appending forms for building messages in a byte string.
inline void AppendBE16(std::string& s, uint16_t v) { char b[2]; WriteBE16(b, v); s.append(b, 2); }
inline void AppendBE32(std::string& s, uint32_t v) { char b[4]; WriteBE32(b, v); s.append(b, 4); }
inline void AppendLE16(std::string& s, uint16_t v) { char b[2]; WriteLE16(b, v); s.append(b, 2); }
inline void AppendLE32(std::string& s, uint32_t v) { char b[4]; WriteLE32(b, v); s.append(b, 4); }
inline void AppendLE64(std::string& s, uint64_t v) { char b[8]; WriteLE64(b, v); s.append(b, 8); }
inline void AppendBE64(std::string& s, uint64_t v) { char b[8]; WriteBE64(b, v); s.append(b, 8); }

}  // namespace base
