// The virtual keys of a layout's character keys, on the system's own keyboard data: each key that types
// a character has one, no two keys share one, and the viewer's translation of that virtual key gives
// back what the key types.
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <set>

#include "platform/input/key_layout.h"
#include "platform/input/vk_keys.h"

namespace {

using platform::input::AssignCharacterKeyVks;
using platform::input::CharacterKeyVks;

struct Keymap {
  explicit Keymap(const char* layout, const char* variant = "") {
    xkb_rule_names names{"evdev", "pc105", layout, variant, nullptr};
    ctx.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (ctx) keymap.reset(xkb_keymap_new_from_names(ctx.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
  }
  uint32_t Unshifted(uint8_t kc) const {
    const xkb_keysym_t* syms = nullptr;
    return xkb_keymap_key_get_syms_by_level(keymap.get(), kc, 0, 0, &syms) == 1 ? syms[0] : XKB_KEY_NoSymbol;
  }
  CharacterKeyVks Vks() const {
    return AssignCharacterKeyVks([this](uint8_t kc) { return Unshifted(kc); });
  }
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> ctx{nullptr, xkb_context_unref};
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, xkb_keymap_unref};
};

TEST(CharacterKeyVks, OnAUsLayoutEveryKeyHasItsUsVirtualKey) {
  Keymap us("us");
  ASSERT_TRUE(us.keymap);
  const CharacterKeyVks vks = us.Vks();
  for (const auto& k : platform::input::UsVkKeys()) {
    if (k.is_character && k.keycode) {
      EXPECT_EQ(vks[k.keycode], k.vk) << int(k.keycode);
    }
  }
}

TEST(CharacterKeyVks, OnEachLayoutEveryCharacterKeyHasItsOwnVirtualKeyThatTypesIt) {
  const std::pair<const char*, const char*> layouts[] = {
      {"us", ""}, {"de", ""}, {"de", "nodeadkeys"}, {"fr", ""}, {"be", ""}, {"ch", ""}, {"gb", ""},
      {"es", ""}, {"it", ""}, {"se", ""}, {"no", ""}, {"dk", ""}, {"pl", ""}, {"cz", ""}, {"sk", ""},
      {"hu", ""}, {"tr", ""}, {"tr", "f"}, {"pt", ""}, {"br", ""}, {"ru", ""}, {"ua", ""}, {"gr", ""},
      {"il", ""}, {"jp", ""}, {"us", "dvorak"}, {"us", "intl"}, {"ca", ""}, {"latam", ""}};
  for (const auto& [layout, variant] : layouts) {
    SCOPED_TRACE(std::string(layout) + "(" + variant + ")");
    Keymap km(layout, variant);
    ASSERT_TRUE(km.keymap);
    const CharacterKeyVks vks = km.Vks();
    auto translator = platform::input::CreateXkbKeyLayout(layout, variant);
    ASSERT_TRUE(translator);
    std::set<uint8_t> seen;
    for (int kc = 8; kc < 256; ++kc) {
      const uint32_t sym = km.Unshifted(static_cast<uint8_t>(kc));
      const uint32_t ch = xkb_keysym_to_utf32(sym);
      if (ch < 0x20 || ch == 0x7F || !platform::input::IsMainBlockKeycode(static_cast<uint8_t>(kc))) continue;
      ASSERT_NE(vks[kc], 0) << "key " << kc << " types U+" << std::hex << ch;
      EXPECT_TRUE(seen.insert(vks[kc]).second) << "key " << kc << " shares its virtual key";
      platform::input::KeyState none{};
      char16_t out[4] = {};
      const int n = translator->ToUnicodeEx(vks[kc], none, out, 4);
      EXPECT_EQ(n, 1) << "key " << kc;
      if (n == 1) {
        EXPECT_EQ(static_cast<uint32_t>(out[0]), ch) << "key " << kc;
      }
    }
  }
}

// A tool types a character its layout lacks on a key code it lends for the moment (xdotool does); the
// layout's own keys keep their names, and the lent key gets none, as the other end does not know it.
TEST(CharacterKeyVks, AKeyCodeLentToACharacterChangesNoKeysName) {
  Keymap us("us");
  ASSERT_TRUE(us.keymap);
  const CharacterKeyVks plain = us.Vks();
  for (uint8_t lent : {93, 120, 248, 255}) {
    const CharacterKeyVks with_lent = AssignCharacterKeyVks(
        [&](uint8_t kc) { return kc == lent ? uint32_t{XKB_KEY_udiaeresis} : us.Unshifted(kc); });
    EXPECT_EQ(with_lent, plain) << int(lent);
  }
}

// A keymap of two layouts translates in the group its source names, as a Windows thread types in its
// input language: the key named F types 'f' in the first and 'а' in the second, which is Russian.
uint32_t g_group = 0;

TEST(CharacterKeyVks, ALayoutOfTwoTranslatesInTheGroupOfTheKey) {
  auto layout = platform::input::CreateXkbKeyLayout("us,ru", ",");
  ASSERT_TRUE(layout);
  platform::input::SetKeyboardGroupSource([] { return g_group; });
  platform::input::KeyState none{};
  struct Case {
    uint32_t group;
    char16_t f;
    uint16_t language;
  } cases[] = {{0, u'f', 0x0409}, {1, u'\u0430', 0x0419}, {7, u'f', 0x0409}};  // no group 7: the first
  for (const Case& c : cases) {
    g_group = c.group;
    char16_t out[4] = {};
    EXPECT_EQ(layout->ToUnicodeEx('F', none, out, 4), 1) << c.group;
    EXPECT_EQ(out[0], c.f) << c.group;
    EXPECT_EQ(layout->LanguageId(), c.language) << c.group;
  }
  platform::input::SetKeyboardGroupSource(nullptr);
}

}  // namespace
