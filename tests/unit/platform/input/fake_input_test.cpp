#include "platform/input/fake_input.h"

#include <gtest/gtest.h>

namespace platform::input {
namespace {

TEST(FakeInputTest, UsLayoutKeyScan) {
  FakeInput input;
  struct Case {
    char16_t ch;
    int16_t expected;
  } cases[] = {
      {u'a', 0x41}, {u'A', 0x141}, {u'1', 0x31}, {u'!', 0x131}, {u'<', 0x1BC}, {u' ', 0x20},
      {u'\r', 0x0D}, {u'~', 0x1C0}, {u'\x01', 0x241}, {u'\u20AC', -1}, {u'\u00E9', -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(input.VkKeyScanEx(c.ch, FakeInput::kUsLayout), c.expected) << static_cast<int>(c.ch);
  }
}

TEST(FakeInputTest, UsLayoutToUnicode) {
  FakeInput input;
  struct Case {
    uint8_t vk;
    bool shift, caps, ctrl, alt;
    int count;
    char16_t ch;
  } cases[] = {
      {0x41, false, false, false, false, 1, u'a'}, {0x41, true, false, false, false, 1, u'A'},
      {0x41, false, true, false, false, 1, u'A'},  {0x41, true, true, false, false, 1, u'a'},
      {0x31, false, true, false, false, 1, u'1'},  {0x31, true, false, false, false, 1, u'!'},
      {0x43, false, false, true, false, 1, u'\x03'}, {0x43, false, false, true, true, 0, 0},
      {0x70, false, false, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    KeyState state{};
    if (c.shift) state[VK_SHIFT] = 0x80;
    if (c.caps) state[VK_CAPITAL] = 1;
    if (c.ctrl) state[VK_CONTROL] = 0x80;
    if (c.alt) state[VK_MENU] = 0x80;
    char16_t out[4] = {};
    EXPECT_EQ(input.ToUnicodeEx(c.vk, state, out, 4, FakeInput::kUsLayout), c.count) << int(c.vk);
    if (c.count == 1) {
      EXPECT_EQ(out[0], c.ch) << int(c.vk);
    }
  }
}

TEST(FakeInputTest, KeyStateFollowsInjectedKeys) {
  FakeInput input;
  input.SendKeyboardInput({VK_RSHIFT, 0x36, 0});
  EXPECT_TRUE(input.IsKeyDown(VK_RSHIFT));
  EXPECT_TRUE(input.IsKeyDown(VK_SHIFT));
  input.SendKeyboardInput({VK_RSHIFT, 0x36, KEYEVENTF_KEYUP});
  EXPECT_FALSE(input.IsKeyDown(VK_SHIFT));
  input.SendKeyboardInput({0, 0x20AC, KEYEVENTF_UNICODE});
  EXPECT_EQ(input.key_events().size(), 3u);
}

}  // namespace
}  // namespace platform::input
