#include "viewer/input/keysym_tables.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <span>
#include <utility>

namespace viewer {
namespace {

struct VkSym {
  uint8_t vk;
  uint32_t keysym;
};

constexpr auto kVkToKeysym = std::to_array<VkSym>({
    {3, 0xFF6B},   {8, 0xFF08},   {9, 0xFF09},   {12, 0xFF0B},  {13, 0xFF0D},  {16, 0xFFE1},  {160, 0xFFE1},
    {161, 0xFFE2}, {17, 0xFFE3},  {162, 0xFFE3}, {163, 0xFFE4}, {18, 0xFFE9},  {164, 0xFFE9}, {165, 0xFFEA},
    {19, 0xFF13},  {20, 0xFFE5},  {27, 0xFF1B},  {32, 0x20},    {33, 0xFF55},  {34, 0xFF56},  {35, 0xFF57},
    {36, 0xFF50},  {37, 0xFF51},  {38, 0xFF52},  {39, 0xFF53},  {40, 0xFF54},  {41, 0xFF60},  {43, 0xFF62},
    {44, 0xFF61},  {45, 0xFF63},  {46, 0xFFFF},  {47, 0xFF6A},  {106, 0xFFAA}, {107, 0xFFAB}, {108, 0xFFAC},
    {109, 0xFFAD}, {110, 0xFFAE}, {111, 0xFFAF}, {144, 0xFF7F}, {145, 0xFF14},
});

constexpr auto kOem = std::to_array<std::pair<uint8_t, char>>({
    {192, '`'}, {189, '-'}, {187, '='}, {219, '['}, {221, ']'}, {220, '\\'}, {186, ';'}, {222, '\''},
    {188, ','}, {190, '.'}, {191, '/'},
});

constexpr auto kKeypad = std::to_array<std::pair<uint32_t, uint32_t>>({
    {0xFF50, 0xFF95}, {0xFF51, 0xFF96}, {0xFF52, 0xFF97}, {0xFF53, 0xFF98}, {0xFF54, 0xFF99},
    {0xFF55, 0xFF9A}, {0xFF56, 0xFF9B}, {0xFF57, 0xFF9C}, {0xFF63, 0xFF9E}, {0xFFFF, 0xFF9F},
});

constexpr auto kGreekLower = std::to_array<uint8_t>({0xA1, 0xFC, 0xDF, 0xDE, 0xFD, 0xDD, 0xDC, 0xE6, 0xE2,
                                                      0xF8, 0xE4, 0xF6, 0xE3, 0xEE, 0xEA, 0xEB, 0xEC, 0xED,
                                                      0xF0, 0xF1, 0xF3, 0xF4, 0xE8, 0xFE, 0xF2, 0xF7});
constexpr auto kGreekUpper = std::to_array<uint8_t>({0xA2, 0xC2, 0xD8, 0xC4, 0xB8, 0xD6, 0xC3, 0xB9, 0xBA,
                                                      0xCE, 0xCA, 0xCB, 0xCC, 0xCD, 0xBC, 0xD0, 0xD1, 0xD3,
                                                      0xD4, 0xC8, 0xBF, 0xF2, 0xD7, 0xBE, 0xC6});

// Code page 1253 byte to its Unicode code point (the bytes the tables hold).
uint32_t Cp1253ToUnicode(uint8_t b) {
  switch (b) {
    case 0xA1: return 0x0385;
    case 0xA2: return 0x0386;
    case 0xB8: return 0x0388;
    case 0xB9: return 0x0389;
    case 0xBA: return 0x038A;
    case 0xBC: return 0x038C;
    case 0xBE: return 0x038E;
    case 0xBF: return 0x038F;
    default: return b >= 0xC0 ? 0x0390u + (b - 0xC0u) : b;
  }
}

}  // namespace

std::optional<uint32_t> VkToKeysym(uint32_t vk) {
  const uint32_t v = vk & 0xFF;
  for (const auto& e : kVkToKeysym) {
    if (e.vk == v) return e.keysym;
  }
  if (v >= 96 && v <= 105) return 0xFFB0 + (v - 96);   // KP_0..KP_9
  if (v >= 112 && v <= 135) return 0xFFBE + (v - 112);  // F1..F24
  return std::nullopt;
}

std::optional<uint32_t> OemVkToAscii(uint32_t vk) {
  for (const auto& [k, c] : kOem) {
    if (k == vk) return static_cast<uint32_t>(c);
  }
  return std::nullopt;
}

uint32_t KeypadNavigationKeysym(uint32_t keysym) {
  for (const auto& [from, to] : kKeypad) {
    if (from == keysym) return to;
  }
  return keysym;
}

uint32_t ToSidedModifierVk(uint32_t vk, bool extended) {
  switch (vk) {
    case 16: return extended ? 161 : 160;
    case 17: return extended ? 163 : 162;
    case 18: return extended ? 165 : 164;
    default: return vk;
  }
}

bool IsDeadKeyChar(char16_t c) { return c == 0x5E || c == 0x60 || c == 0x7E || c == 0xA8 || c == 0xB4 || c == 0x384; }

std::optional<uint32_t> GreekTableKeysym(char16_t c, bool upper) {
  if (c > 0xFF) return std::nullopt;
  const auto& table = upper ? std::span<const uint8_t>(kGreekUpper) : std::span<const uint8_t>(kGreekLower);
  for (uint8_t b : table) {
    if (b == c) return Cp1253ToUnicode(b);
  }
  return std::nullopt;
}

std::optional<uint32_t> LegacyKeysymForUnicode(char16_t c) {
  // libxkbcommon carries the same public correspondence; only its legacy range counts here.
  const uint32_t ks = xkb_utf32_to_keysym(c);
  if (ks >= 0x01A1 && ks <= 0x20AC) return ks;
  return std::nullopt;
}

uint32_t UnicodeUnitToKeysym(char16_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
  if (auto ks = LegacyKeysymForUnicode(c)) return *ks;
  return 0x01000000u + c;
}

}  // namespace viewer
