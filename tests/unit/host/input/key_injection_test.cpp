// Key injection against the recording fake (US layout): the events the host would inject for the
// viewer's key records, as virtual key, scan code and flags.
#include <gtest/gtest.h>

#include "host/input/keysym_tables.h"
#include "host/input/remote_keyboard.h"
#include "log_capture.h"
#include "fake_mailslot.h"
#include "platform/input/fake_input.h"

namespace host::input {
namespace {

using platform::input::FakeInput;
using platform::input::KeyboardInput;
using platform::input::KeyboardLayout;

constexpr uint32_t UP = platform::input::KEYEVENTF_KEYUP;
constexpr uint32_t EXT = platform::input::KEYEVENTF_EXTENDEDKEY;
constexpr uint32_t UNI = platform::input::KEYEVENTF_UNICODE;

// One record of the viewer: kind 5 is typed through the layout, others are plain keysym events.
struct KeyRecord {
  int kind;
  uint32_t keysym;
  bool down;
};

class KeyInjectionTest : public ::testing::Test {
 protected:
  void Run(const std::vector<KeyRecord>& records) {
    for (const auto& r : records) {
      if (r.kind == 5) {
        keyboard.ProcessKeyEventByLayout(r.keysym, r.down);
      } else {
        keyboard.ProcessKeyEvent(r.keysym, r.down);
      }
    }
  }

  zvtest::LogCapture log;
  FakeInput input;
  FakeMailslot mailslot;
  std::atomic<bool> blocked{false};
  RemoteKeyboard keyboard{InputTargets{&input, &mailslot, &blocked}};
};

struct Scenario {
  const char* name;
  int32_t viewer_os;
  int32_t viewer_version;
  bool caps_lock;
  std::vector<KeyRecord> records;
  std::vector<KeyboardInput> expected;
};

TEST_F(KeyInjectionTest, Scenarios) {
  const Scenario scenarios[] = {
      {"ctrl alt delete refused, releases injected", 0, 0, false,
       {{4, 0xFFE3, true}, {4, 0xFFE9, true}, {4, 0xFFFF, true}, {4, 0xFFFF, false}, {4, 0xFFE9, false},
        {4, 0xFFE3, false}},
       {{0xA2, 0x1D, 0}, {0xA4, 0x38, 0}, {0x2E, 0x53, EXT | UP}, {0xA4, 0x38, UP}, {0xA2, 0x1D, UP}}},
      {"ctrl alt delete with shift held goes through", 0, 0, false,
       {{4, 0xFFE1, true}, {4, 0xFFE3, true}, {4, 0xFFE9, true}, {4, 0xFFFF, true}},
       {{0xA0, 0x2A, 0}, {0xA2, 0x1D, 0}, {0xA4, 0x38, 0}, {0x2E, 0x53, EXT}}},
      {"ctrl alt delete with windows key held goes through", 0, 0, false,
       {{4, 0xFFEB, true}, {4, 0xFFE3, true}, {4, 0xFFE9, true}, {4, 0xFFFF, true}},
       {{0x5B, 0x5B, EXT}, {0xA2, 0x1D, 0}, {0xA4, 0x38, 0}, {0x2E, 0x53, EXT}}},
      {"viewer 12 build 7743: F14 press is Ctrl+C", 12, 7743, false,
       {{4, 0xFFCB, true}, {4, 0xFFCB, false}},
       {{0x11, 0, 0}, {0x43, 0, 0}, {0x43, 0, UP}, {0x11, 0, UP}, {0x7D, 0x65, UP}}},
      {"viewer 12 build 7742: F14 stays F14", 12, 7742, false,
       {{4, 0xFFCB, true}, {4, 0xFFCB, false}},
       {{0x7D, 0x65, 0}, {0x7D, 0x65, UP}}},
      {"viewer 12 build 7743: Select is Ctrl+A, Print is Ctrl+P", 12, 7743, false,
       {{4, 0xFF60, true}, {4, 0xFF61, true}},
       {{0x11, 0, 0}, {0x41, 0, 0}, {0x41, 0, UP}, {0x11, 0, UP},
        {0x11, 0, 0}, {0x50, 0, 0}, {0x50, 0, UP}, {0x11, 0, UP}}},
      {"'a' with Caps Lock on: Shift around the press only", 0, 0, true,
       {{4, 0x61, true}, {4, 0x61, false}},
       {{0x10, 0x2A, 0}, {0x41, 0x1E, 0}, {0x10, 0x2A, UP}, {0x41, 0x1E, UP}}},
      {"kind 5 'c' while the viewer holds Ctrl is the C key", 0, 0, false,
       {{4, 0xFFE3, true}, {5, 0x63, true}, {5, 0x63, false}},
       {{0xA2, 0x1D, 0}, {0x43, 0x2E, 0}, {0x43, 0x2E, UP}}},
      {"Caps Lock keysym of either kind injects nothing", 0, 0, false,
       {{4, 0xFFE5, true}, {5, 0xFFE5, true}, {4, 0xFFE5, false}},
       {}},
      {"dead_grave is injected as its Unicode value", 0, 0, false,
       {{4, 0xFE50, true}, {4, 0xFE50, false}},
       {{0, 0xFE50, UNI}, {0, 0xFE50, UNI | UP}}},
      {"Unicode fallback refused while Ctrl is held", 0, 0, false,
       {{4, 0xFFE3, true}, {4, 0x20AC, true}, {4, 0x20AC, false}},
       {{0xA2, 0x1D, 0}}},
      // AltGr is left Ctrl with right Alt: the character it typed on the viewer is typed as itself.
      {"Unicode fallback taken while AltGr is held", 0, 0, false,
       {{4, 0xFFE3, true}, {4, 0xFFEA, true}, {4, 0x20AC, true}, {4, 0x20AC, false}},
       {{0xA2, 0x1D, 0}, {0xA5, 0x38, EXT}, {0, 0x20AC, UNI}, {0, 0x20AC, UNI | UP}}},
      {"Unicode fallback refused while Ctrl and left Alt are held", 0, 0, false,
       {{4, 0xFFE3, true}, {4, 0xFFE9, true}, {4, 0x20AC, true}, {4, 0x20AC, false}},
       {{0xA2, 0x1D, 0}, {0xA4, 0x38, 0}}},
      {"aB and the euro sign on a US layout", 0, 0, false,
       {{4, 0x61, true}, {4, 0x61, false}, {4, 0x42, true}, {4, 0x42, false}, {4, 0x20AC, true},
        {4, 0x20AC, false}},
       {{0x41, 0x1E, 0}, {0x41, 0x1E, UP}, {0x10, 0x2A, 0}, {0x42, 0x30, 0}, {0x10, 0x2A, UP},
        {0x42, 0x30, UP}, {0, 0x20AC, UNI}, {0, 0x20AC, UNI | UP}}},
      {"typed shifted character while the viewer holds Shift adds no Shift", 0, 0, false,
       {{4, 0xFFE1, true}, {4, 0x21, true}, {4, 0x21, false}, {4, 0xFFE1, false}},
       {{0xA0, 0x2A, 0}, {0x31, 0x02, 0}, {0x31, 0x02, UP}, {0xA0, 0x2A, UP}}},
      {"lower-case letter while the viewer holds Shift lifts Shift around it", 0, 0, false,
       {{4, 0xFFE1, true}, {4, 0x61, true}},
       {{0xA0, 0x2A, 0}, {0x10, 0x2A, UP}, {0x41, 0x1E, 0}, {0x10, 0x2A, 0}}},
      {"Ctrl and a letter keysym: the letter key without Shift", 0, 0, false,
       {{4, 0xFFE3, true}, {4, 0x41, true}},
       {{0xA2, 0x1D, 0}, {0x41, 0x1E, 0}}},
      {"keypad navigation arrives as the grey keys", 0, 0, false,
       {{4, 0xFF95, true}, {4, 0xFF9D, true}},
       {{0x24, 0x47, EXT}, {0x0C, 0x4C, 0}}},
      {"Cyrillic keysym types as Unicode on a US layout", 0, 0, false,
       {{4, 0x06C1, true}},
       {{0, 0x0430, UNI}}},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    FakeInput fresh_input;
    RemoteKeyboard fresh_keyboard(InputTargets{&fresh_input, &mailslot, &blocked});
    fresh_keyboard.SetViewerOS(s.viewer_os);
    fresh_keyboard.SetViewerVersion(s.viewer_version);
    fresh_input.SetCapsLock(s.caps_lock);
    for (const auto& r : s.records) {
      if (r.kind == 5) {
        fresh_keyboard.ProcessKeyEventByLayout(r.keysym, r.down);
      } else {
        fresh_keyboard.ProcessKeyEvent(r.keysym, r.down);
      }
    }
    EXPECT_EQ(fresh_input.key_events(), s.expected);
  }
}

TEST_F(KeyInjectionTest, RefusalsAreLogged) {
  Run({{4, 0xFFE3, true}, {4, 0xFFE9, true}, {4, 0xFFFF, true}});
  EXPECT_TRUE(log.Contains("The Ctrl+Alt+Del combination is disabled. Ignore the Del key pressing"));
  Run({{4, 0xFFFF, false}, {4, 0xFFE9, false}, {4, 0x20AC, true}});
  EXPECT_TRUE(log.Contains("Can't insert the char by an unicode symbol because a modifier is pressed or unicode value is zero"));
  EXPECT_TRUE(log.Contains("Exception while processing key event"));
}

TEST_F(KeyInjectionTest, NoForegroundWindowUsesTheThreadLayout) {
  input.SetForegroundWindow(false);
  Run({{4, 0x62, true}});
  EXPECT_EQ(input.key_events(), (std::vector<KeyboardInput>{{0x42, 0x30, 0}}));
  EXPECT_TRUE(log.Contains("Error in getting Keyboard layout"));
}

TEST_F(KeyInjectionTest, BlockedInputGoesToTheMailslot) {
  blocked = true;
  Run({{4, 0x62, true}, {4, 0x62, false}, {4, 0xFF51, true}, {4, 0xFE50, true}});
  EXPECT_TRUE(input.key_events().empty());
  std::vector<InputMailslotRecord> expected = {
      MakeKeyboardMailslotRecord({0x42, 0x30, 0}),
      MakeKeyboardMailslotRecord({0x42, 0x30, UP}),
      MakeKeyboardMailslotRecord({0x25, 0x4B, EXT}),
      MakeKeyboardMailslotRecord({0, 0xFE50, UNI}),
  };
  EXPECT_EQ(mailslot.records, expected);
}

TEST_F(KeyInjectionTest, BlockedInputWithoutReaderFallsBackToDirectInjection) {
  blocked = true;
  mailslot.reader_present = false;
  Run({{4, 0x62, true}, {4, 0xFE50, true}});
  EXPECT_EQ(input.key_events(), (std::vector<KeyboardInput>{{0x42, 0x30, 0}, {0, 0xFE50, UNI}}));
  EXPECT_EQ(log.Count("CreateFile failed with error 2"), 2u);
  EXPECT_TRUE(mailslot.records.empty());
}

TEST_F(KeyInjectionTest, FailedInjectionIsLogged) {
  input.SetInjectionFails(true);
  Run({{4, 0x62, true}, {4, 0xFE50, true}});
  EXPECT_TRUE(log.Contains("SendInput() function failed"));
  EXPECT_TRUE(log.Contains("Error in injecting input as unicode"));
}

// A key event the system refused with a reason is told apart from one refused without.
TEST(KeyInjectionFailure, LineFollowsTheSystemReason) {
  struct Case {
    uint32_t error;
    const char* logged;
    const char* not_logged;
  };
  for (const Case& c : {Case{0, "SendInput() function failed", "Error in injecting input\r\n"},
                        Case{5, "Error in injecting input\r\n", "SendInput() function failed"}}) {
    zvtest::LogCapture log;
    FakeInput input;
    RemoteKeyboard keyboard{InputTargets{&input, nullptr, nullptr}};
    input.SetInjectionFails(true, c.error);
    keyboard.ProcessKeyEvent(0xFF0D, true);
    EXPECT_TRUE(log.Contains(c.logged)) << c.error;
    EXPECT_FALSE(log.Contains(c.not_logged)) << c.error;
  }
}

TEST_F(KeyInjectionTest, ReleaseModifierKeysReleasesOnlyHeldKeys) {
  input.SetKeyDown(0xA0, true);
  input.SetKeyDown(0xA1, true);
  input.SetKeyDown(0xA5, true);
  ReleaseModifierKeys(input, true);
  EXPECT_EQ(input.key_events(),
            (std::vector<KeyboardInput>{{0xA0, 0x2A, UP}, {0xA1, 0x36, UP}, {0xA5, 0x38, UP}}));
}

// A layout whose grave and circumflex keys are dead keys (as a French or German one).
class DeadAccentInput : public FakeInput {
 public:
  int ToUnicodeEx(uint8_t vk, const platform::input::KeyState& state, char16_t* out, int capacity,
                  KeyboardLayout layout) override {
    ++probes;
    const bool shift = state[platform::input::VK_SHIFT] & 0x80;
    if (vk == 0xC0 && !shift) return -1;  // grave
    if (vk == 0x36 && shift) return -1;   // circumflex
    return FakeInput::ToUnicodeEx(vk, state, out, capacity, layout);
  }
  int probes = 0;
};

TEST(KeyMapperStartUp, LogsEachDeadAccentOfTheLocalLayout) {
  zvtest::LogCapture log;
  DeadAccentInput input;
  BuildKeysymVkTables(input);
  EXPECT_TRUE(log.Contains("Found dead key 0x60 '`'\r\n"));
  EXPECT_TRUE(log.Contains("Found dead key 0x5e '^'\r\n"));
  EXPECT_EQ(log.Count("Found dead key"), 2u);
  // The tilde and the four accents the US layout has no key for are probed once or not at all; each
  // dead key once more to clear it.
  EXPECT_EQ(input.probes, 3 + 2);
  EXPECT_TRUE(input.key_events().empty());
}

TEST_F(KeyInjectionTest, SendKeysymEventReleasesWindowsKeysUnextended) {
  SendKeysymEvent(input, 0xFFEB, false);
  SendKeysymEvent(input, 0xFFEC, false);
  SetProcessInputInjector(&input);
  SendKeysymEvent(0xFFEB, true);
  SetProcessInputInjector(nullptr);
  EXPECT_EQ(input.key_events(),
            (std::vector<KeyboardInput>{{0x5B, 0x5B, UP}, {0x5C, 0x5C, UP}, {0x5B, 0x5B, 0}}));
}

// A US layout that reports another layout id, to reach the layout exceptions.
class RelabelledLayout : public FakeInput {
 public:
  explicit RelabelledLayout(uint16_t id) : id_(id) {}
  bool GetForegroundKeyboardLayout(KeyboardLayout* layout) override {
    *layout = (KeyboardLayout{id_} << 16) | id_;
    return true;
  }

 private:
  uint16_t id_;
};

TEST(SearchVirtualKeyTest, LayoutExceptions) {
  struct Case {
    uint16_t layout_id;
    std::vector<uint32_t> held;  // keysyms the viewer holds
    uint16_t ch;
    bool typed_as_key;
  } cases[] = {
      {0x0409, {}, '#', true},
      {0x041F, {}, '#', false},
      {0x041F, {}, 'i', false},
      {0x041F, {}, '3', false},
      {0x041F, {0xFFE1}, '3', true},
      {0xF014, {}, '#', false},
      {0xF014, {}, '3', false},
      {0x040A, {}, '@', false},
      {0x040A, {}, '|', false},
      {0x040A, {}, 'a', true},
      {0x0416, {}, '6', false},
      {0x0416, {0xFFE1}, '6', true},
      {0x0416, {0xFFE1}, '?', false},
      {0x0416, {}, '?', true},
      {0xF001, {}, '6', false},
      {0x0414, {}, '\\', false},
      {0x0415, {0xFFE3, 0xFFE9}, 'a', false},
      {0x0415, {0xFFE3, 0xFFE9}, '[', true},
      {0x0415, {0xFFE3}, 'a', true},
      {0x041B, {}, 'a', true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.layout_id << " ch " << c.ch);
    RelabelledLayout input(c.layout_id);
    KeyInjector injector(InputTargets{&input, nullptr, nullptr});
    for (uint32_t ks : c.held) {
      auto vk = KeysymToVk(ks);
      injector.InjectKey(vk.vk, false, vk.extended);
    }
    KeyboardLayout layout = 0;
    input.GetForegroundKeyboardLayout(&layout);
    EXPECT_EQ(injector.SearchVirtualKey(c.ch, layout).has_value(), c.typed_as_key);
  }
}

}  // namespace
}  // namespace host::input
