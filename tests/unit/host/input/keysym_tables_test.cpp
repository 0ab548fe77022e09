#include "host/input/keysym_tables.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <set>

namespace host::input {
namespace {

TEST(KeysymTablesTest, KeysymToVkCases) {
  struct Case {
    uint32_t keysym;
    bool found;
    uint8_t vk;
    bool extended;
  } cases[] = {
      {0xFFE1, true, 0xA0, false},      // Shift_L is the left Shift, never the generic one
      {0xFFE3, true, 0xA2, false},      // Control_L
      {0xFFE9, true, 0xA4, false},      // Alt_L
      {0xFFE4, true, 0xA3, true},       // Control_R, extended
      {0xFF95, true, 0x24, true},       // KP_Home is the grey Home
      {0xFF9D, true, 0x0C, false},      // KP_Begin is a plain Clear
      {0xFF0B, true, 0x0C, true},       // Clear is an extended Clear
      {0xFFE5, false, 0, false},        // Caps_Lock has no row
      {0xFFD5, true, 0x87, false},      // F24
      {0x1008FF12, true, 0xAD, false},  // XF86AudioMute
      {0xFF7F, true, 0x90, true},       // Num_Lock
      {0xFFEB, true, 0x5B, true},       // Super_L
      {0x0061, false, 0, false},        // characters are not keys
  };
  for (const auto& c : cases) {
    const VkLookup got = KeysymToVk(c.keysym);
    EXPECT_EQ(got.found, c.found) << std::hex << c.keysym;
    if (!c.found) continue;
    EXPECT_EQ(got.vk, c.vk) << std::hex << c.keysym;
    EXPECT_EQ(got.extended, c.extended) << std::hex << c.keysym;
  }
}

TEST(KeysymTablesTest, KeysymToUnicodeCases) {
  struct Case {
    uint32_t keysym;
    bool found;
    uint16_t unit;
  } cases[] = {
      {0x010004B3, true, 0x04B3},  // Unicode keysym
      {0x0101F600, true, 0xF600},  // beyond U+FFFF: cut to 16 bits
      {0x010000E9, true, 0x00E9},  // Unicode keysym of a Latin-1 character
      {0x06C1, true, 0x0430},      // through the table
      {0x0061, true, 0x61},
      {0x00E9, true, 0xE9},
      {0x20AC, true, 0x20AC},
      {0xFE50, false, 0},          // dead_grave
      {0x1008FF12, false, 0},      // searched as 0xFF12, not found
      {0x0100, false, 0},
  };
  for (const auto& c : cases) {
    const UnicodeLookup got = KeysymToUnicode(c.keysym);
    EXPECT_EQ(got.found, c.found) << std::hex << c.keysym;
    if (c.found) {
      EXPECT_EQ(got.unit, c.unit) << std::hex << c.keysym;
    }
  }
}

TEST(KeysymTablesTest, UcsTableSampleRowsAndOrder) {
  struct Case {
    uint16_t keysym;
    int32_t ucs;
  } cases[] = {
      {0x01A1, 0x0104}, {0x03A2, 0x0138}, {0x04A1, 0x3002}, {0x05AC, 0x060C}, {0x06C1, 0x0430},
      {0x07E1, 0x03B1}, {0x08A4, 0x2320}, {0x0AA1, 0x2003}, {0x0CDF, 0x2017}, {0x0DA1, 0x0E01},
      {0x0EA1, 0x3131}, {0x0EFF, 0x20A9}, {0x13BC, 0x0152}, {0x13A4, 0x20AC}, {0x20AC, 0x20AC},
      {0x0041, 0x41},   {0x00FF, 0xFF},   {0x06AD, -1},     {0x0AAC, -1},     {0x0001, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(KeysymToUcs(c.keysym), c.ucs) << std::hex << c.keysym;
  EXPECT_EQ(KeysymUcsTable.front().keysym, 0x01A1);
  EXPECT_EQ(KeysymUcsTable.back().keysym, 0x20AC);
  for (size_t i = 1; i < KeysymUcsTable.size(); ++i) {
    EXPECT_LT(KeysymUcsTable[i - 1].keysym, KeysymUcsTable[i].keysym) << i;
  }
}

// Every pair agrees with libxkbcommon's own keysym-to-Unicode mapping, except where the published
// table is older: the angle brackets moved to U+27E8/U+27E9, and 0x13A4 (Euro) is not in libxkbcommon.
TEST(KeysymTablesTest, UcsTableAgreesWithXkbcommon) {
  const std::set<uint16_t> older = {0x0ABC, 0x0ABE, 0x13A4};
  size_t compared = 0;
  for (const auto& row : KeysymUcsTable) {
    if (older.count(row.keysym)) continue;
    EXPECT_EQ(xkb_keysym_to_utf32(row.keysym), row.ucs) << std::hex << row.keysym;
    ++compared;
  }
  EXPECT_EQ(compared, kKeysymUcsCount - older.size());
  EXPECT_EQ(KeysymToUcs(0x0ABC), 0x2329);
}

TEST(KeysymTablesTest, UsCharToVkCases) {
  struct Case {
    uint32_t value;
    bool found;
    uint8_t vk;
  } cases[] = {
      {0x41, false, 0}, {0x61, true, 0x41}, {0x7A, true, 0x5A}, {'~', true, 0xC0}, {'_', true, 0xBD},
      {'"', true, 0xDE}, {'?', true, 0xBF}, {')', true, 0x30}, {'(', true, 0x39}, {'1', false, 0},
      {0x10061, false, 0},  // compared as the whole value
  };
  for (const auto& c : cases) {
    const VkLookup got = UsCharToVk(c.value);
    EXPECT_EQ(got.found, c.found) << std::hex << c.value;
    if (c.found) {
      EXPECT_EQ(got.vk, c.vk) << std::hex << c.value;
    }
  }
}

TEST(KeysymTablesTest, OnlyTheThreeGenericModifierRowsRepeat) {
  std::set<uint32_t> seen;
  std::set<uint32_t> repeated;
  for (const auto& row : KeysymVkTable) {
    if (!seen.insert(row.keysym).second) repeated.insert(row.keysym);
  }
  EXPECT_EQ(repeated, (std::set<uint32_t>{0xFFE1, 0xFFE3, 0xFFE9}));
}

}  // namespace
}  // namespace host::input
