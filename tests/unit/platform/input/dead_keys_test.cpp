// Dead keys as a Windows layout types them, through the system's compose table.
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/input/dead_keys.h"

namespace {

using platform::input::DeadKeyComposer;

struct Press {
  uint32_t keysym;
  char32_t ch;
};

// Each press's characters, a dead character in brackets.
std::u32string Type(DeadKeyComposer& c, const std::vector<Press>& presses) {
  std::u32string out;
  for (const Press& p : presses) {
    const DeadKeyComposer::Typed t = c.Press(p.keysym, p.ch);
    if (t.dead) out += U"[" + std::u32string(1, t.first) + U"]";
    else if (t.first) out += t.first;
    if (t.second) out += t.second;
  }
  return out;
}

TEST(DeadKeys, ComposeOrTypeThemselvesAsAWindowsLayoutDoes) {
  const Press circumflex{XKB_KEY_dead_circumflex, 0}, acute{XKB_KEY_dead_acute, 0};
  const Press e{XKB_KEY_e, U'e'}, x{XKB_KEY_x, U'x'}, space{XKB_KEY_space, U' '}, shift{XKB_KEY_Shift_L, 0};
  const Press capital_a{XKB_KEY_A, U'A'};
  struct Case {
    const char* name;
    std::vector<Press> presses;
    std::u32string typed;
  } cases[] = {
      {"composes", {circumflex, e}, U"[^]ê"},
      {"a modifier keeps it pending", {acute, shift, capital_a}, U"[´]Á"},
      {"no composition: both characters", {acute, x}, U"[´]´x"},
      {"twice: both spacing characters, nothing pending after", {circumflex, circumflex, e}, U"[^]^^e"},
      {"then space: the spacing character alone", {circumflex, space}, U"[^]^"},
      {"another dead key", {circumflex, acute}, U"[^]^´"},
  };
  for (const Case& c : cases) {
    DeadKeyComposer composer;
    EXPECT_EQ(Type(composer, c.presses), c.typed) << c.name;
    EXPECT_FALSE(composer.pending()) << c.name;
  }
}

// The thread's composer is one for the thread, as a Windows thread's keyboard state: what one caller
// leaves pending the next one completes; another thread has its own.
TEST(DeadKeys, AThreadHasOneComposer) {
  EXPECT_TRUE(DeadKeyComposer::ThisThread().Press(XKB_KEY_dead_circumflex, 0).dead);
  bool other_pending = true;
  std::thread([&] { other_pending = DeadKeyComposer::ThisThread().pending(); }).join();
  EXPECT_FALSE(other_pending);
  EXPECT_EQ(DeadKeyComposer::ThisThread().Press(XKB_KEY_e, U'e').first, U'ê');
}

}  // namespace
