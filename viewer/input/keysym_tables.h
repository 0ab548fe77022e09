#pragma once
// The constant tables of the viewer's key translation: virtual keys to X11 keysyms, OEM punctuation,
// the keypad navigation forms, characters to keysyms and the Greek code-page tables.
#include <cstdint>
#include <optional>

namespace viewer {

// By the low 8 bits of the virtual key; letters, digits and punctuation are not in it.
std::optional<uint32_t> VkToKeysym(uint32_t vk);
// The 11 OEM punctuation keys of a US board, as the ASCII character they carry.
std::optional<uint32_t> OemVkToAscii(uint32_t vk);
// The keypad form of a navigation keysym (for keys without the extended flag); others unchanged.
uint32_t KeypadNavigationKeysym(uint32_t keysym);
// Generic Shift, Control and Alt to their sided codes by the extended flag; others unchanged.
uint32_t ToSidedModifierVk(uint32_t vk, bool extended);
bool IsDeadKeyChar(char16_t c);

// The Greek tables, keyed by a byte of code page 1253 (only when the layout is Greek). `upper`
// selects the Caps Lock table.
std::optional<uint32_t> GreekTableKeysym(char16_t c, bool upper);

// The public keysym/Unicode correspondence for characters outside ASCII and Latin-1: the legacy
// keysym when the table has one.
std::optional<uint32_t> LegacyKeysymForUnicode(char16_t c);

// Older translation: Latin-1 as itself, then the table, then 0x01000000 + the UTF-16 unit.
uint32_t UnicodeUnitToKeysym(char16_t c);

// The keysym that names a character: Latin-1 as itself, anything else 0x01000000 + its code point.
inline uint32_t CharacterKeysym(char32_t code_point) {
  return code_point < 0x100 ? static_cast<uint32_t>(code_point) : 0x01000000u + static_cast<uint32_t>(code_point);
}

}  // namespace viewer
