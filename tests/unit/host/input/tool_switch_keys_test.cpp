#include "host/input/tool_switch_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/unit/host/input/tool_switch_rig.h"

namespace host {
namespace {

using zvtest::Log;
using zvtest::SwitchRig;

constexpr const char* kVariable = "ZAV_STYLUS_ALLOW_VISIBLE_SHORTCUTS";

class VariableScope {
 public:
  VariableScope() = default;
  ~VariableScope() { unsetenv(kVariable); }
  void Set(const char* value) {
    if (value) {
      setenv(kVariable, value, 1);
    } else {
      unsetenv(kVariable);
    }
  }
};

TEST(ToolSwitchKeysTest, VisibleShortcutsVariable) {
  struct Case {
    const char* value;
    bool allowed;
  };
  const std::string long32(32, '1');
  const std::string true_then_blanks = "true" + std::string(28, ' ');
  const std::vector<Case> cases = {
      {"TRUE", true},  {"Yes", true},   {"On", true},       {"1", true},   {"0", false},
      {"false", false}, {"2", false},   {nullptr, false},   {"", false},   {long32.c_str(), false},
      {true_then_blanks.c_str(), false}, {" on", false},
  };
  VariableScope scope;
  for (const auto& c : cases) {
    scope.Set(c.value);
    EXPECT_EQ(AllowVisibleShortcuts(), c.allowed) << (c.value ? c.value : "(unset)");
  }
}

// Read at every use: the host never keeps an earlier answer.
TEST(ToolSwitchKeysTest, VariableIsReadAgainEachTime) {
  VariableScope scope;
  scope.Set("on");
  EXPECT_TRUE(AllowVisibleShortcuts());
  scope.Set("off");
  EXPECT_FALSE(AllowVisibleShortcuts());
  scope.Set("yes");
  EXPECT_TRUE(AllowVisibleShortcuts());
}

TEST(ToolSwitchKeysTest, TapsChordsAndToolKeys) {
  SwitchRig rig;
  EXPECT_TRUE(rig.keys.TapKey(kVkEscape));
  EXPECT_TRUE(rig.keys.SendAltChord('X'));
  EXPECT_TRUE(rig.keys.PhotoshopToolKey(true));
  EXPECT_TRUE(rig.keys.PhotoshopToolKey(false));
  EXPECT_EQ(rig.log, Log({"+Esc", "-Esc", "+Alt", "+X", "-X", "-Alt", "+E", "-E", "+B", "-B"}));
  // The injector's own records: virtual key, no scan code, press without flags, release with key-up.
  const auto keys = rig.input.key_events();
  ASSERT_EQ(keys.size(), 10u);
  EXPECT_EQ(keys[0], (platform::input::KeyboardInput{0x1B, 0, 0}));
  EXPECT_EQ(keys[1], (platform::input::KeyboardInput{0x1B, 0, platform::input::KEYEVENTF_KEYUP}));
}

TEST(ToolSwitchKeysTest, KeyTipSequence) {
  for (bool eraser : {true, false}) {
    SwitchRig rig;
    EXPECT_TRUE(rig.keys.OneNoteKeyTipFallback(eraser));
    const std::string tool = eraser ? "G" : "P";
    EXPECT_EQ(rig.log, Log({"+Alt", "-Alt", "wait 20", "+D", "-D", "wait 20", "+" + tool, "-" + tool}));
  }
}

// A refused tap ends the sequence: nothing after it is sent.
TEST(ToolSwitchKeysTest, RefusedTapStopsTheKeyTips) {
  struct Case {
    uint16_t refused;
    Log log;
  };
  const std::vector<Case> cases = {
      {kVkMenu, {"refused Alt"}},
      {'D', {"+Alt", "-Alt", "wait 20", "refused D"}},
      {'G', {"+Alt", "-Alt", "wait 20", "+D", "-D", "wait 20", "refused G"}},
  };
  for (const auto& c : cases) {
    SwitchRig rig;
    rig.input.refused = {c.refused};
    EXPECT_FALSE(rig.keys.OneNoteKeyTipFallback(true));
    EXPECT_EQ(rig.log, c.log);
  }
  SwitchRig rig;
  rig.input.refused = {'X'};
  EXPECT_FALSE(rig.keys.SendAltChord('X'));
  ToolSwitchKeys no_input(nullptr, rig.clock);
  EXPECT_FALSE(no_input.TapKey(kVkEscape));
}

}  // namespace
}  // namespace host
