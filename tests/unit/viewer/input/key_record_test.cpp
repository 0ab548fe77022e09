#include <gtest/gtest.h>

#include <set>

#include "platform/input/key_layout.h"
#include "tests/unit/viewer/input/recording_host.h"
#include "viewer/input/input_event_sender.h"
#include "viewer/input/keysym_tables.h"

namespace {

using viewer::InputEventSender;

// The local keyboard as the window system would report it during the scripted messages.
class ScriptKeyboard final : public viewer::ILocalKeyboard {
 public:
  bool IsKeyDown(int vk) override { return down.count(vk) > 0; }
  bool IsCapsLockOn() override { return caps; }
  std::set<int> down;
  bool caps = false;
};

struct Step {
  enum Kind { kDown, kUp, kChar } kind;
  uint32_t value;  // virtual key or character
  bool extended = false;
};
Step D(uint32_t vk, bool ext = false) { return {Step::kDown, vk, ext}; }
Step U(uint32_t vk, bool ext = false) { return {Step::kUp, vk, ext}; }
Step C(char16_t ch) { return {Step::kChar, ch, false}; }

struct Case {
  const char* name;
  const char* layout;
  int32_t os;
  int32_t build;
  int32_t platform;  // host platform of the version exchange
  bool caps;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};

// Drives the sender the way the frame window does: key messages by the host's key path, then the
// characters the system's translation would post.
std::vector<std::string> RunScript(const Case& c) {
  zvtest::RecordingHostLink link;
  auto layout = platform::input::CreateXkbKeyLayout(c.layout);
  EXPECT_TRUE(layout) << c.layout;
  ScriptKeyboard kb;
  kb.caps = c.caps;
  InputEventSender sender(&link.handler, layout.get(), &kb);
  sender.SetHostInfo(c.build, c.os);
  sender.SetMacHostMode(c.platform);
  for (const Step& s : c.steps) {
    const uint32_t lp = 0x00000001u | (s.extended ? 0x01000000u : 0) | (s.kind == Step::kUp ? 0xC0000000u : 0);
    if (s.kind == Step::kChar) {
      if (sender.UsesNewKeyPath()) sender.SendLayoutCharAsKeys(static_cast<char16_t>(s.value));
      else sender.SendCharAsKeys(static_cast<char16_t>(s.value));
      continue;
    }
    if (s.kind == Step::kDown) kb.down.insert(static_cast<int>(s.value));
    else kb.down.erase(static_cast<int>(s.value));
    if (sender.UsesNewKeyPath()) sender.ProcessKeyEvent(s.value, lp);
    else sender.ProcessKeyEventLegacy(s.value, lp);
  }
  return link.Messages();
}

constexpr uint32_t VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_CAPITAL = 0x14, VK_HOME = 0x24;
constexpr uint32_t VK_DELETE = 0x2E, VK_NUMPAD7 = 0x67, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB;

TEST(KeyRecordTest, WorkedBytesPerHost) {
  const std::vector<Case> cases = {
      {"plain a, Windows 7700: character path, layout kind",
       "us", 1, 7700, 1, false, {D('A'), C('a'), U('A')},
       {"04 05 01 41 00 00 00 00 61", "04 05 00 41 00 00 00 00 61"}},
      {"Ctrl+C, Windows 7700: sent as the key",
       "us", 1, 7700, 1, false, {D(VK_CONTROL), D('C'), C(0x03), U('C'), U(VK_CONTROL)},
       {"04 05 01 E3 FF 00 00 FF E3", "04 05 01 43 00 00 00 00 43", "04 05 00 43 00 00 00 00 43",
        "04 05 00 E3 FF 00 00 FF E3"}},
      {"Ctrl+C, Windows 7600: older path maps the control character back to c",
       "us", 1, 7600, 1, false, {D(VK_CONTROL), D('C'), U('C'), U(VK_CONTROL)},
       {"04 04 01 00 00 00 00 FF E3", "04 04 01 00 00 00 00 00 63", "04 04 00 00 00 00 00 00 63",
        "04 04 00 00 00 00 00 FF E3"}},
      {"Shift+a, Linux 4200: keysym kind, capital letter",
       "us", 6, 4200, 6, false, {D(VK_SHIFT), D('A'), U('A'), U(VK_SHIFT)},
       {"04 04 01 00 00 00 00 FF E1", "04 04 01 00 00 00 00 00 41", "04 04 00 00 00 00 00 00 41",
        "04 04 00 00 00 00 00 FF E1"}},
      {"keypad 7 without Num Lock is KP_Home; the navigation Home stays Home",
       "us", 1, 7600, 1, false, {D(VK_HOME), U(VK_HOME), D(VK_HOME, true), U(VK_HOME, true)},
       {"04 04 01 00 00 00 00 FF 95", "04 04 00 00 00 00 00 FF 95", "04 04 01 00 00 00 00 FF 50",
        "04 04 00 00 00 00 00 FF 50"}},
      {"Delete alone on an older host",
       "us", 1, 7600, 1, false, {D(VK_DELETE, true), U(VK_DELETE, true)},
       {"04 04 01 00 00 00 00 FF FF", "04 04 00 00 00 00 00 FF FF"}},
      {"a Delete release without its press lets go of Alt and Control",
       "us", 1, 7600, 1, false, {U(VK_DELETE, true)},
       {"04 04 00 00 00 00 00 FF FF", "04 04 01 00 00 00 00 FF E9", "04 04 00 00 00 00 00 FF E9",
        "04 04 01 00 00 00 00 FF E3", "04 04 00 00 00 00 00 FF E3"}},
      {"Mac host: Alt arrives as Meta_L, layout kind for an English layout",
       "us", 2, 7700, 2, false, {D(VK_MENU), U(VK_MENU)},
       {"04 05 01 E7 FF 00 00 FF E7", "04 05 00 E7 FF 00 00 FF E7"}},
      {"Mac host with a German layout: kind 6",
       "de", 2, 7700, 2, false, {D(VK_MENU), U(VK_MENU)},
       {"04 06 01 E7 FF 00 00 FF E7", "04 06 00 E7 FF 00 00 FF E7"}},
      {"Mac host: Caps Lock switched on sends only its press",
       "us", 2, 7700, 2, true, {D(VK_CAPITAL), U(VK_CAPITAL)},
       {"04 05 01 E5 FF 00 00 FF E5"}},
      {"Mac host: Caps Lock switched off sends only its release",
       "us", 2, 7700, 2, false, {D(VK_CAPITAL), U(VK_CAPITAL)},
       {"04 05 00 E5 FF 00 00 FF E5"}},
      // German: the key left of 1 is dead_circumflex; ^ then e composes to ê (0xEA).
      {"dead key then e, Windows 7700: only the composed character is sent",
       "de", 1, 7700, 1, false, {D(VK_OEM_3), U(VK_OEM_3), D('E'), C(0xEA), U('E')},
       {"04 05 01 00 00 00 00 00 EA", "04 05 00 00 00 00 00 00 EA", "04 05 00 45 00 00 00 00 65"}},
      {"dead key then e, Windows 7600: the older path sends the same character",
       "de", 1, 7600, 1, false, {D(VK_OEM_3), U(VK_OEM_3), D('E'), C(0xEA), U('E')},
       {"04 04 01 00 00 00 00 00 EA", "04 04 00 00 00 00 00 00 EA", "04 04 00 00 00 00 00 00 65"}},
      {"the same dead key twice: no key records, one pair per character message",
       "de", 1, 7700, 1, false, {D(VK_OEM_3), U(VK_OEM_3), D(VK_OEM_3), C('^'), C('^'), U(VK_OEM_3)},
       {"04 05 01 00 00 00 00 00 5E", "04 05 00 00 00 00 00 00 5E", "04 05 01 00 00 00 00 00 5E",
        "04 05 00 00 00 00 00 00 5E"}},
      // French: the key right of P is dead_circumflex as well; ^ then a composes to â (0xE2).
      {"French dead circumflex then a",
       "fr", 1, 7700, 1, false, {D(VK_OEM_4), U(VK_OEM_4), D('A'), C(0xE2), U('A')},
       {"04 05 01 00 00 00 00 00 E2", "04 05 00 00 00 00 00 00 E2", "04 05 00 41 00 00 00 00 61"}},
      // German AltGr (left Ctrl with right Alt) and 7 type '{'; AltGr let go before the 7 would translate
      // the 7's release as '7' and leave '{' held on the host.
      {"AltGr let go before its key: the release is of the character pressed",
       "de", 1, 7700, 1, false,
       {D(VK_CONTROL), D(VK_MENU, true), D('7'), U(VK_MENU, true), U(VK_CONTROL), U('7')},
       {"04 05 01 E3 FF 00 00 FF E3", "04 05 01 EA FF 00 00 FF EA", "04 05 01 37 00 00 00 00 7B",
        "04 05 00 EA FF 00 00 FF EA", "04 05 00 E3 FF 00 00 FF E3", "04 05 00 37 00 00 00 00 7B"}},
      {"the same on an older host",
       "de", 1, 7600, 1, false,
       {D(VK_CONTROL), D(VK_MENU, true), D('7'), U(VK_MENU, true), U(VK_CONTROL), U('7')},
       {"04 04 01 00 00 00 00 FF E3", "04 04 01 00 00 00 00 FF EA", "04 04 01 00 00 00 00 00 7B",
        "04 04 00 00 00 00 00 FF EA", "04 04 00 00 00 00 00 FF E3", "04 04 00 00 00 00 00 00 7B"}},
      // Russian: the key at F types а (U+0430).
      {"Cyrillic letter, Windows 7700: the character itself, layout kind",
       "ru", 1, 7700, 1, false, {D('F'), U('F')},
       {"04 05 01 46 00 00 00 04 30", "04 05 00 46 00 00 00 04 30"}},
      {"Cyrillic letter, Windows 7600: the legacy keysym Cyrillic_a",
       "ru", 1, 7600, 1, false, {D('F'), U('F')},
       {"04 04 01 00 00 00 00 06 C1", "04 04 00 00 00 00 00 06 C1"}},
      {"Cyrillic letter, Linux 4200: the legacy keysym",
       "ru", 6, 4200, 6, false, {D('F'), U('F')},
       {"04 04 01 00 00 00 00 06 C1", "04 04 00 00 00 00 00 06 C1"}},
  };
  for (const Case& c : cases) {
    InputEventSender::ResetClampJitter();
    EXPECT_EQ(RunScript(c), c.expected) << c.name;
  }
}

TEST(KeyRecordTest, InputMethodTextSendsEachUnitAsItIs) {
  zvtest::RecordingHostLink link;
  InputEventSender sender(&link.handler, nullptr, nullptr);
  sender.SetHostInfo(7700, 1);
  // 日本, then é (Latin-1) and 😀 (U+1F600) as its two halves: no keysym offset, no joining.
  sender.SendTextAsKeys(u"\u65E5\u672C\u00E9\U0001F600");
  EXPECT_EQ(link.Messages(), (std::vector<std::string>{
                                 "04 05 01 00 00 00 00 65 E5", "04 05 00 00 00 00 00 65 E5",
                                 "04 05 01 00 00 00 00 67 2C", "04 05 00 00 00 00 00 67 2C",
                                 "04 05 01 00 00 00 00 00 E9", "04 05 00 00 00 00 00 00 E9",
                                 "04 05 01 00 00 00 00 D8 3D", "04 05 00 00 00 00 00 D8 3D",
                                 "04 05 01 00 00 00 00 DE 00", "04 05 00 00 00 00 00 DE 00"}));
}

TEST(KeyRecordTest, ViewOnlyAndNoHandlerSendNothing) {
  zvtest::RecordingHostLink link;
  InputEventSender sender(&link.handler, nullptr, nullptr);
  sender.SetViewOnlyQuery([] { return true; });
  EXPECT_EQ(sender.SendKeyEvent(0x61, true), 0);
  EXPECT_EQ(sender.SendKeyEventOfKind(0x61, true, 0, 4), -1);
  InputEventSender none(nullptr, nullptr, nullptr);
  EXPECT_EQ(none.SendKeyEvent(0x61, true), 0);
  EXPECT_TRUE(link.Messages().empty());
}

TEST(KeyRecordTest, ReleaseHeldModifiersLetsGoOfWhatIsDownAndTheWindowsKey) {
  zvtest::RecordingHostLink link;
  ScriptKeyboard kb;
  kb.down = {VK_CONTROL, VK_SHIFT};
  InputEventSender sender(&link.handler, nullptr, &kb);
  sender.SetHostInfo(7600, 1);
  sender.SetWinKeyHeld(true);
  sender.ReleaseHeldModifiers();
  EXPECT_EQ(link.Messages(), (std::vector<std::string>{
                                 "04 04 00 A2 00 00 00 FF E3", "04 04 00 A0 00 00 00 FF E1",
                                 "04 04 00 EB FF 00 00 FF EB", "04 04 00 EC FF 00 00 FF EC"}));
  EXPECT_FALSE(sender.WinKeyHeld());
}

// The window system reports the generic modifier keys only: the right-hand ones held when the window
// loses the keyboard are let go of as the key messages left them, after the left-hand release the
// generic key gives.
TEST(KeyRecordTest, ReleaseHeldModifiersLetsGoOfRightHandKeysTheSystemDoesNotReport) {
  zvtest::RecordingHostLink link;
  ScriptKeyboard kb;  // answers for the generic keys, as the window system does
  InputEventSender sender(&link.handler, nullptr, &kb);
  sender.SetHostInfo(7600, 1);
  for (uint32_t vk : {VK_CONTROL, VK_MENU, VK_SHIFT}) {
    kb.down.insert(static_cast<int>(vk));
    sender.ProcessKeyEventLegacy(vk, vk == VK_SHIFT ? 0x00000001u : 0x01000001u);  // right Ctrl and Alt
  }
  const size_t pressed = link.Messages().size();
  sender.ReleaseHeldModifiers();
  const std::vector<std::string> all = link.Messages();
  ASSERT_GE(all.size(), pressed);
  EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(pressed), all.end()),
            (std::vector<std::string>{"04 04 00 A2 00 00 00 FF E3", "04 04 00 A3 00 00 00 FF E4",
                                      "04 04 00 A4 00 00 00 FF E9", "04 04 00 A5 00 00 00 FF EA",
                                      "04 04 00 A0 00 00 00 FF E1"}));
  // Once let go of, nothing is released a second time.
  sender.ReleaseHeldModifiers();
  kb.down.clear();
  sender.ReleaseHeldModifiers();
  EXPECT_EQ(link.Messages().size(), all.size() + 3);
}

// The start-up probe names the local layout's dead keys and leaves no dead key pending behind it.
TEST(KeyRecordTest, StartupProbeFindsTheLayoutsDeadKeys) {
  struct Probe {
    const char* layout;
    std::set<char16_t> dead;     // must be found
    std::set<char16_t> not_dead;  // typed by plain keys (or not at all) on that layout
  } probes[] = {
      {"us", {}, {u'`', u'^', u'~', u'\xB4', u'\xA8', u'\xB0', u'\xB8'}},
      {"de", {u'^', u'\xB4', u'`'}, {u'\xB0'}},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.layout);
    auto layout = platform::input::CreateXkbKeyLayout(p.layout);
    ASSERT_TRUE(layout);
    const std::vector<char16_t> found = viewer::StartupDeadKeyProbe(*layout);
    const std::set<char16_t> got(found.begin(), found.end());
    for (char16_t c : p.dead) EXPECT_EQ(got.count(c), 1u) << std::hex << static_cast<int>(c);
    for (char16_t c : p.not_dead) EXPECT_EQ(got.count(c), 0u) << std::hex << static_cast<int>(c);
    // 'a' types itself: the probe left no dead key waiting to compose with it.
    char16_t out[20] = {0};
    EXPECT_EQ(layout->ToUnicodeEx(0x41, platform::input::KeyState{}, out, 19), 1);
    EXPECT_EQ(out[0], u'a');
  }
}

// A dead key whose Shift is let go before the key: the character typed next composes with the dead
// key the press chose (Shift+´ is the dead grave on German keys, Shift+^ the dead diaeresis on French
// ones), whatever the release's translation sees.
TEST(KeyRecordTest, ADeadKeyReleasedAfterItsShiftKeepsTheAccentItWasPressedFor) {
  struct Probe {
    const char* layout;
    char16_t unshifted_dead;  // the spacing character of the key's own dead key
    char16_t letter;          // the character typed after it
    char16_t want;
  } probes[] = {{"de", u'\xB4', u'a', u'\xE0'}, {"fr", u'^', u'u', u'\xFC'}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.layout);
    auto layout = platform::input::CreateXkbKeyLayout(p.layout);
    ASSERT_TRUE(layout);
    auto type = [&](uint8_t vk, const platform::input::KeyState& state, char16_t* out) {
      return layout->ToUnicodeEx(vk, state, out, 19);
    };
    // The key of the dead key, and the key of the letter, as the layout names them.
    uint8_t dead_vk = 0, letter_vk = 0;
    for (int vk = 1; vk < 255; ++vk) {
      char16_t out[20] = {0};
      const int n = type(static_cast<uint8_t>(vk), platform::input::KeyState{}, out);
      if (n < 0) type(static_cast<uint8_t>(vk), platform::input::KeyState{}, out);  // clears it again
      if (n < 0 && out[0] == p.unshifted_dead) dead_vk = static_cast<uint8_t>(vk);
      if (n == 1 && out[0] == p.letter) letter_vk = static_cast<uint8_t>(vk);
    }
    ASSERT_NE(dead_vk, 0);
    ASSERT_NE(letter_vk, 0);
    zvtest::RecordingHostLink link;
    ScriptKeyboard kb;
    InputEventSender sender(&link.handler, layout.get(), &kb);
    sender.SetHostInfo(7700, 1);
    kb.down = {VK_SHIFT};
    sender.ProcessKeyEvent(VK_SHIFT, 0x00000001u);
    kb.down.insert(dead_vk);
    sender.ProcessKeyEvent(dead_vk, 0x00000001u);
    kb.down.erase(VK_SHIFT);
    sender.ProcessKeyEvent(VK_SHIFT, 0xC0000001u);
    kb.down.erase(dead_vk);
    sender.ProcessKeyEvent(dead_vk, 0xC0000001u);
    // The window system's translation of the letter's key, which shares the dead-key memory.
    char16_t out[20] = {0};
    EXPECT_EQ(type(letter_vk, platform::input::KeyState{}, out), 1);
    EXPECT_EQ(out[0], p.want) << std::hex << static_cast<int>(out[0]);
  }
}

TEST(KeysymTablesTest, UnicodeAndGreek) {
  EXPECT_EQ(viewer::UnicodeUnitToKeysym(0x4E2D), 0x01004E2Du);
  EXPECT_EQ(viewer::UnicodeUnitToKeysym(0x0104), 0x01A1u);
  EXPECT_EQ(viewer::UnicodeUnitToKeysym(0x20AC), 0x20ACu);
  EXPECT_EQ(viewer::UnicodeUnitToKeysym(0xE9), 0xE9u);
  EXPECT_EQ(viewer::GreekTableKeysym(0xE1, false), std::nullopt);
  EXPECT_EQ(viewer::GreekTableKeysym(0xE2, false), 0x03B2u);  // β
  EXPECT_EQ(viewer::GreekTableKeysym(0xC2, true), 0x0392u);   // Β
  EXPECT_EQ(viewer::CharacterKeysym(0x1F600), 0x0101F600u);
}

}  // namespace
