#pragma once
// The keys of a US PC keyboard by virtual key: the set-1 scan code Windows reports for the key, the
// evdev key code of its position and the X keysyms it types unshifted and shifted. Both backends
// use it: the X11 backend to place keys by position, the fake as its whole layout.
#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace platform::input {

struct VkKey {
  uint8_t vk;
  uint8_t scan;        // MapVirtualKey(vk, VK_TO_VSC); 0 when the key has none
  uint8_t keycode;     // evdev key code of the key's position; 0 when none below 256
  uint32_t keysym;     // unshifted keysym on a US layout
  uint32_t shifted;    // shifted keysym (same as keysym when Shift changes nothing)
  bool is_character;   // letters, digits and punctuation: placed by position, not by keysym
};

std::span<const VkKey> UsVkKeys();
const VkKey* FindVkKey(uint8_t vk);
// The character key (letter, digit, punctuation, space) at an evdev position.
const VkKey* FindCharacterKeyByKeycode(uint8_t keycode);
inline constexpr uint8_t VK_OEM_102 = 0xE2;  // the extra key of 105-key boards, chosen last

// Whether a keysym is a dead key's, and the character it shows when it does not compose (Windows
// layouts give the spacing form; 0 for none).
bool IsDeadKeysym(uint32_t keysym);
char16_t SpacingCharOfDeadKey(uint32_t keysym);

// Whether a keysym types a character (a dead key counts).
bool KeysymTypesCharacter(uint32_t keysym);
// The keys of a keyboard's main block (letters, digits, punctuation, space, the ISO and JIS extra keys).
bool IsMainBlockKeycode(uint8_t keycode);

// The virtual key of each character key of a keyboard map's main block, by key code (0: none), given
// what each key types unshifted. Both ends of a translation use it, so that a key's virtual key leads
// back to the same key on any layout: a letter key is named by its letter; another key by the US key
// that types the same, else by its position, else by a virtual key no US key uses. Each virtual key
// names one key.
using CharacterKeyVks = std::array<uint8_t, 256>;
CharacterKeyVks AssignCharacterKeyVks(const std::function<uint32_t(uint8_t keycode)>& unshifted_keysym);
// The key code a character key's virtual key names in `vks`, 0 when none.
uint8_t KeycodeOfCharacterVk(const CharacterKeyVks& vks, uint8_t vk);

}  // namespace platform::input
