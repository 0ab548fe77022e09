#pragma once
// The constant tables that turn the viewer's X11 keysyms into Windows virtual keys and characters,
// and the four look-ups over them.
#include <array>
#include <cstddef>
#include <cstdint>

namespace host::input {

struct KeysymVkRow {
  uint32_t keysym;
  uint32_t vk;  // one byte
};
struct UsCharVkRow {
  uint32_t vk;
  uint32_t ch;
};
struct KeysymUcsPair {
  uint16_t keysym;
  uint16_t ucs;
};

inline constexpr size_t kKeysymVkCount = 110;
inline constexpr size_t kExtendedKeysymCount = 28;
inline constexpr size_t kUsCharVkCount = 58;
inline constexpr size_t kKeysymUcsCount = 758;

// Searched from the first row; a keysym that repeats an earlier row is never reached.
extern const std::array<KeysymVkRow, kKeysymVkCount> KeysymVkTable;
// Keysyms whose key is sent with the extended-key flag.
extern const std::array<uint32_t, kExtendedKeysymCount> ExtendedKeysymList;
// The key of a US keyboard that types a character, unshifted or shifted; first match wins.
extern const std::array<UsCharVkRow, kUsCharVkCount> UsCharVkTable;
// Sorted by keysym, searched by halving.
extern const std::array<KeysymUcsPair, kKeysymUcsCount> KeysymUcsTable;

struct VkLookup {
  bool found = false;
  uint8_t vk = 0;
  bool extended = false;
};
struct UnicodeLookup {
  bool found = false;
  uint16_t unit = 0;
};

VkLookup KeysymToVk(uint32_t value);
UnicodeLookup KeysymToUnicode(uint32_t keysym);
// Code point of a 16-bit keysym, or -1.
int32_t KeysymToUcs(uint16_t keysym);
// Virtual key of the US key that types `value` (a character, compared as a whole 32-bit value).
VkLookup UsCharToVk(uint32_t value);

}  // namespace host::input
