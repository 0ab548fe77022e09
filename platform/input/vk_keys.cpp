#include "platform/input/vk_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>

namespace platform::input {
namespace {

constexpr VkKey C(uint8_t vk, uint8_t scan, uint8_t keycode, uint32_t ks, uint32_t shifted) {
  return VkKey{vk, scan, keycode, ks, shifted, true};
}
constexpr VkKey N(uint8_t vk, uint8_t scan, uint8_t keycode, uint32_t ks) {
  return VkKey{vk, scan, keycode, ks, ks, false};
}

// Letters A-Z: keycodes of the US positions, scan codes of set 1.
constexpr VkKey L(char upper, uint8_t scan, uint8_t keycode) {
  return C(static_cast<uint8_t>(upper), scan, keycode, static_cast<uint32_t>(upper - 'A' + 'a'),
           static_cast<uint32_t>(upper));
}

constexpr auto kKeys = std::to_array<VkKey>({
    N(0x08, 0x0E, 22, XK_BackSpace),
    N(0x09, 0x0F, 23, XK_Tab),
    N(0x0C, 0x4C, 84, XK_Clear),
    N(0x0D, 0x1C, 36, XK_Return),
    N(0x10, 0x2A, 50, XK_Shift_L),
    N(0x11, 0x1D, 37, XK_Control_L),
    N(0x12, 0x38, 64, XK_Alt_L),
    N(0x13, 0x45, 127, XK_Pause),
    N(0x14, 0x3A, 66, XK_Caps_Lock),
    N(0x1B, 0x01, 9, XK_Escape),
    C(0x20, 0x39, 65, XK_space, XK_space),
    N(0x21, 0x49, 112, XK_Prior),
    N(0x22, 0x51, 117, XK_Next),
    N(0x23, 0x4F, 115, XK_End),
    N(0x24, 0x47, 110, XK_Home),
    N(0x25, 0x4B, 113, XK_Left),
    N(0x26, 0x48, 111, XK_Up),
    N(0x27, 0x4D, 114, XK_Right),
    N(0x28, 0x50, 116, XK_Down),
    N(0x29, 0x00, 0, XK_Select),
    N(0x2B, 0x00, 0, XK_Execute),
    N(0x2C, 0x54, 107, XK_Print),
    N(0x2D, 0x52, 118, XK_Insert),
    N(0x2E, 0x53, 119, XK_Delete),
    N(0x2F, 0x63, 146, XK_Help),
    N(0x03, 0x46, 0, XK_Break),
    C('0', 0x0B, 19, XK_0, XK_parenright),
    C('1', 0x02, 10, XK_1, XK_exclam),
    C('2', 0x03, 11, XK_2, XK_at),
    C('3', 0x04, 12, XK_3, XK_numbersign),
    C('4', 0x05, 13, XK_4, XK_dollar),
    C('5', 0x06, 14, XK_5, XK_percent),
    C('6', 0x07, 15, XK_6, XK_asciicircum),
    C('7', 0x08, 16, XK_7, XK_ampersand),
    C('8', 0x09, 17, XK_8, XK_asterisk),
    C('9', 0x0A, 18, XK_9, XK_parenleft),
    L('A', 0x1E, 38), L('B', 0x30, 56), L('C', 0x2E, 54), L('D', 0x20, 40), L('E', 0x12, 26),
    L('F', 0x21, 41), L('G', 0x22, 42), L('H', 0x23, 43), L('I', 0x17, 31), L('J', 0x24, 44),
    L('K', 0x25, 45), L('L', 0x26, 46), L('M', 0x32, 58), L('N', 0x31, 57), L('O', 0x18, 32),
    L('P', 0x19, 33), L('Q', 0x10, 24), L('R', 0x13, 27), L('S', 0x1F, 39), L('T', 0x14, 28),
    L('U', 0x16, 30), L('V', 0x2F, 55), L('W', 0x11, 25), L('X', 0x2D, 53), L('Y', 0x15, 29),
    L('Z', 0x2C, 52),
    N(0x5B, 0x5B, 133, XK_Super_L),
    N(0x5C, 0x5C, 134, XK_Super_R),
    N(0x5D, 0x5D, 135, XK_Menu),
    N(0x5F, 0x5F, 150, XF86XK_Sleep),
    N(0x60, 0x52, 90, XK_KP_0), N(0x61, 0x4F, 87, XK_KP_1), N(0x62, 0x50, 88, XK_KP_2),
    N(0x63, 0x51, 89, XK_KP_3), N(0x64, 0x4B, 83, XK_KP_4), N(0x65, 0x4C, 84, XK_KP_5),
    N(0x66, 0x4D, 85, XK_KP_6), N(0x67, 0x47, 79, XK_KP_7), N(0x68, 0x48, 80, XK_KP_8),
    N(0x69, 0x49, 81, XK_KP_9),
    N(0x6A, 0x37, 63, XK_KP_Multiply),
    N(0x6B, 0x4E, 86, XK_KP_Add),
    N(0x6C, 0x00, 129, XK_KP_Separator),
    N(0x6D, 0x4A, 82, XK_KP_Subtract),
    N(0x6E, 0x53, 91, XK_KP_Decimal),
    N(0x6F, 0x35, 106, XK_KP_Divide),
    N(0x70, 0x3B, 67, XK_F1), N(0x71, 0x3C, 68, XK_F2), N(0x72, 0x3D, 69, XK_F3),
    N(0x73, 0x3E, 70, XK_F4), N(0x74, 0x3F, 71, XK_F5), N(0x75, 0x40, 72, XK_F6),
    N(0x76, 0x41, 73, XK_F7), N(0x77, 0x42, 74, XK_F8), N(0x78, 0x43, 75, XK_F9),
    N(0x79, 0x44, 76, XK_F10), N(0x7A, 0x57, 95, XK_F11), N(0x7B, 0x58, 96, XK_F12),
    N(0x7C, 0x64, 191, XK_F13), N(0x7D, 0x65, 192, XK_F14), N(0x7E, 0x66, 193, XK_F15),
    N(0x7F, 0x67, 194, XK_F16), N(0x80, 0x68, 195, XK_F17), N(0x81, 0x69, 196, XK_F18),
    N(0x82, 0x6A, 197, XK_F19), N(0x83, 0x6B, 198, XK_F20), N(0x84, 0x6C, 199, XK_F21),
    N(0x85, 0x6D, 200, XK_F22), N(0x86, 0x6E, 201, XK_F23), N(0x87, 0x76, 202, XK_F24),
    N(0x90, 0x45, 77, XK_Num_Lock),
    N(0x91, 0x46, 78, XK_Scroll_Lock),
    N(0xA0, 0x2A, 50, XK_Shift_L),
    N(0xA1, 0x36, 62, XK_Shift_R),
    N(0xA2, 0x1D, 37, XK_Control_L),
    N(0xA3, 0x1D, 105, XK_Control_R),
    N(0xA4, 0x38, 64, XK_Alt_L),
    N(0xA5, 0x38, 108, XK_Alt_R),
    N(0xA6, 0x6A, 166, XF86XK_Back),
    N(0xA7, 0x69, 167, XF86XK_Forward),
    N(0xA8, 0x67, 181, XF86XK_Reload),
    N(0xA9, 0x68, 136, XF86XK_Stop),
    N(0xAA, 0x65, 225, XF86XK_Search),
    N(0xAB, 0x66, 164, XF86XK_Favorites),
    N(0xAC, 0x32, 180, XF86XK_HomePage),
    N(0xAD, 0x20, 121, XF86XK_AudioMute),
    N(0xAE, 0x2E, 122, XF86XK_AudioLowerVolume),
    N(0xAF, 0x30, 123, XF86XK_AudioRaiseVolume),
    N(0xB0, 0x19, 171, XF86XK_AudioNext),
    N(0xB1, 0x10, 173, XF86XK_AudioPrev),
    N(0xB2, 0x24, 174, XF86XK_AudioStop),
    N(0xB3, 0x22, 172, XF86XK_AudioPlay),
    N(0xB4, 0x6C, 163, XF86XK_Mail),
    C(0xBA, 0x27, 47, XK_semicolon, XK_colon),
    C(0xBB, 0x0D, 21, XK_equal, XK_plus),
    C(0xBC, 0x33, 59, XK_comma, XK_less),
    C(0xBD, 0x0C, 20, XK_minus, XK_underscore),
    C(0xBE, 0x34, 60, XK_period, XK_greater),
    C(0xBF, 0x35, 61, XK_slash, XK_question),
    C(0xC0, 0x29, 49, XK_grave, XK_asciitilde),
    C(0xDB, 0x1A, 34, XK_bracketleft, XK_braceleft),
    C(0xDC, 0x2B, 51, XK_backslash, XK_bar),
    C(0xDD, 0x1B, 35, XK_bracketright, XK_braceright),
    C(0xDE, 0x28, 48, XK_apostrophe, XK_quotedbl),
    C(0xE2, 0x56, 94, XK_less, XK_greater),
});

}  // namespace

std::span<const VkKey> UsVkKeys() { return kKeys; }

const VkKey* FindVkKey(uint8_t vk) {
  for (const auto& k : kKeys) {
    if (k.vk == vk) return &k;
  }
  return nullptr;
}

bool IsDeadKeysym(uint32_t sym) { return sym >= XK_dead_grave && sym <= 0xFE93; }

char16_t SpacingCharOfDeadKey(uint32_t sym) {
  switch (sym) {
    case XK_dead_grave: return u'`';
    case XK_dead_acute: return 0xB4;
    case XK_dead_circumflex: return u'^';
    case XK_dead_tilde: return u'~';
    case XK_dead_macron: return 0xAF;
    case XK_dead_breve: return 0x2D8;
    case XK_dead_abovedot: return 0x2D9;
    case XK_dead_diaeresis: return 0xA8;
    case XK_dead_abovering: return 0xB0;
    case XK_dead_doubleacute: return 0x2DD;
    case XK_dead_caron: return 0x2C7;
    case XK_dead_cedilla: return 0xB8;
    case XK_dead_ogonek: return 0x2DB;
    case XK_dead_iota: return 0x37A;
    default: return 0;
  }
}

bool KeysymTypesCharacter(uint32_t ks) {
  // Keysyms below the 3270 and ISO blocks are characters, as are Unicode keysyms; a dead key types one.
  return (ks >= 0x20 && ks < 0xFD00) || IsDeadKeysym(ks) || (ks >= 0x01000020 && ks <= 0x0110FFFF);
}

bool IsMainBlockKeycode(uint8_t kc) {
  return (kc >= 10 && kc <= 21) || (kc >= 24 && kc <= 35) || (kc >= 38 && kc <= 49) || (kc >= 51 && kc <= 61) ||
         kc == 65 || kc == 94 || kc == 97 || kc == 132;
}

CharacterKeyVks AssignCharacterKeyVks(const std::function<uint32_t(uint8_t keycode)>& unshifted_keysym) {
  // Virtual keys Windows leaves to OEMs, for keys that no US key and no US position names.
  constexpr uint8_t kSpare[] = {0xDF, 0xE1, 0xE3, 0xE4, 0xE6, 0x92, 0x93, 0x94, 0x95, 0x96, 0xE9, 0xEA, 0xEB,
                                0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5};
  std::array<uint32_t, 256> syms{};
  // Only the keys of the main block: a key code a tool lent to a character, or a key of the keypad,
  // would name differently on each end.
  for (int kc = 8; kc < 256; ++kc) {
    if (IsMainBlockKeycode(static_cast<uint8_t>(kc))) syms[kc] = unshifted_keysym(static_cast<uint8_t>(kc));
  }
  CharacterKeyVks vks{};
  std::array<bool, 256> taken{};
  auto give = [&](int kc, uint8_t vk) {
    if (vks[kc] || !vk || taken[vk]) return;
    vks[kc] = vk;
    taken[vk] = true;
  };
  for (int kc = 8; kc < 256; ++kc) {
    if (syms[kc] >= XK_a && syms[kc] <= XK_z) give(kc, static_cast<uint8_t>('A' + (syms[kc] - XK_a)));
  }
  for (int kc = 8; kc < 256; ++kc) {
    if (vks[kc] || !KeysymTypesCharacter(syms[kc])) continue;
    for (const auto& k : kKeys) {
      if (k.is_character && k.keysym == syms[kc] && !(k.vk >= 'A' && k.vk <= 'Z')) give(kc, k.vk);
    }
  }
  for (int kc = 8; kc < 256; ++kc) {
    if (vks[kc] || !KeysymTypesCharacter(syms[kc])) continue;
    if (const VkKey* k = FindCharacterKeyByKeycode(static_cast<uint8_t>(kc))) give(kc, k->vk);
  }
  size_t next = 0;
  for (int kc = 8; kc < 256 && next < std::size(kSpare); ++kc) {
    if (!vks[kc] && KeysymTypesCharacter(syms[kc])) give(kc, kSpare[next++]);
  }
  return vks;
}

uint8_t KeycodeOfCharacterVk(const CharacterKeyVks& vks, uint8_t vk) {
  if (!vk) return 0;
  for (size_t kc = 0; kc < vks.size(); ++kc) {
    if (vks[kc] == vk) return static_cast<uint8_t>(kc);
  }
  return 0;
}

const VkKey* FindCharacterKeyByKeycode(uint8_t keycode) {
  if (keycode == 0) return nullptr;
  for (const auto& k : kKeys) {
    if (k.is_character && k.keycode == keycode) return &k;
  }
  return nullptr;
}

}  // namespace platform::input
