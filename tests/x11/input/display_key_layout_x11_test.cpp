// The viewer's layout read from a real X server follows the server's keymap as setxkbmap changes it:
// the same key types the new layout's character, and the language is the new layout's.
#include <gtest/gtest.h>

#include <string>

#include "platform/input/x11_key_layout.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"

namespace {

using platform::input::KeyState;

// A key that types what a US key types is named by that key, another one by its place: VK_OEM_4 is
// the key right of P on these layouts (none types '['), VK_OEM_1 the key that types ';', else the key
// right of L.
constexpr uint8_t kVkOem4 = 0xDB;
constexpr uint8_t kVkOem1 = 0xBA;

TEST(DisplayKeyLayout, FollowsTheLayoutSetOnTheServer) {
  if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("setxkbmap")) GTEST_SKIP() << "Xvfb or setxkbmap missing";
  zvtest::XvfbServer x(320, 240);
  ASSERT_TRUE(x.ok());
  ASSERT_EQ(zvtest::RunCommand({"setxkbmap", "-display", x.display(), "us"}).exit_code, 0);
  auto layout = platform::input::CreateDisplayKeyLayout(x.display());
  ASSERT_NE(layout, nullptr);
  struct Case {
    const char* layout;
    uint16_t language;
    char16_t oem4, oem1;  // what the keys type; 0: a dead key
  };
  const Case cases[] = {{"us", 0x0409, u'[', u';'}, {"de", 0x0407, u'\u00FC', u'\u00F6'},
                        {"fr", 0x040C, 0, u';'}, {"us", 0x0409, u'[', u';'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    ASSERT_EQ(zvtest::RunCommand({"setxkbmap", "-display", x.display(), c.layout}).exit_code, 0);
    EXPECT_EQ(layout->LanguageId(), c.language);
    const KeyState none{};
    char16_t out[4] = {};
    // On AZERTY the key right of P is the dead circumflex: a dead key, which the next key completes.
    const int n = layout->ToUnicodeEx(kVkOem4, none, out, 4);
    if (c.oem4) {
      EXPECT_EQ(n, 1);
      EXPECT_EQ(out[0], c.oem4);
    } else {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(out[0], u'^');
      ASSERT_EQ(layout->ToUnicodeEx(kVkOem4, none, out, 4), 2);  // a second press gives both
    }
    ASSERT_EQ(layout->ToUnicodeEx(kVkOem1, none, out, 4), 1);
    EXPECT_EQ(out[0], c.oem1);
  }
}

}  // namespace
