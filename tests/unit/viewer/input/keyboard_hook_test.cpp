#include "viewer/input/keyboard_hook.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/ui_constants.h"

namespace viewer {
namespace {

using namespace ui;

struct Case {
  std::string name;
  KeyboardHookOptions options;
  HeldModifiers mods;
  UINT message;
  DWORD vk;
  DWORD flags;
  HookDecision want;
};

KeyboardHookOptions Keys(bool system_shortcuts = false, bool remap = false, bool active = true) {
  KeyboardHookOptions o;
  o.send_key_combinations = true;
  o.enable_system_shortcuts = system_shortcuts;
  o.remap_cmd_shortcuts = remap;
  o.frame_active = active;
  return o;
}
constexpr HookDecision kPass{};
constexpr HookDecision kSwallow{true, 0, 0, 0};
HookDecision Command(UINT c) { return {true, WM_SYSCOMMAND, c, 0}; }
HookDecision Press(DWORD vk) { return {true, WM_KEYDOWN, vk, 0}; }
HookDecision Release(DWORD vk) { return {true, WM_KEYUP, vk, kForwardedReleaseLParam}; }

TEST(KeyboardHook, DecidesEachKeyAsTheTableSays) {
  const HeldModifiers none, alt{false, true, false}, ctrl{true, false, false}, ctrl_alt{true, true, false},
      ctrl_shift{true, false, true};
  const Case cases[] = {
      // Alt+Tab: forwarded with its release while the system keeps no shortcuts; the system's otherwise.
      {"alt tab down", Keys(), alt, WM_SYSKEYDOWN, VK_TAB, LLKHF_ALTDOWN, Press(VK_TAB)},
      {"alt tab up", Keys(), alt, WM_SYSKEYUP, VK_TAB, LLKHF_ALTDOWN | LLKHF_UP, Release(VK_TAB)},
      {"alt tab, system shortcuts", Keys(true), alt, WM_SYSKEYDOWN, VK_TAB, LLKHF_ALTDOWN, kPass},
      {"alt tab, no key combinations", KeyboardHookOptions{}, alt, WM_SYSKEYDOWN, VK_TAB, LLKHF_ALTDOWN, kPass},
      {"alt space, system shortcuts", Keys(true), alt, WM_SYSKEYDOWN, VK_SPACE, LLKHF_ALTDOWN, Press(VK_SPACE)},
      {"alt esc", Keys(), alt, WM_SYSKEYDOWN, VK_ESCAPE, LLKHF_ALTDOWN, Press(VK_ESCAPE)},
      // The Ctrl combinations: the press is re-posted, the release reaches the window itself.
      {"ctrl esc down", Keys(), ctrl, WM_KEYDOWN, VK_ESCAPE, 0, Press(VK_ESCAPE)},
      {"ctrl esc up", Keys(), ctrl, WM_KEYUP, VK_ESCAPE, LLKHF_UP, kPass},
      {"ctrl alt tab", Keys(), ctrl_alt, WM_SYSKEYDOWN, VK_TAB, LLKHF_ALTDOWN, Press(VK_TAB)},
      {"ctrl tab", Keys(), ctrl, WM_KEYDOWN, VK_TAB, 0, kPass},
      {"plain tab", Keys(), none, WM_KEYDOWN, VK_TAB, 0, kPass},
      {"ctrl shift letter", Keys(), ctrl_shift, WM_KEYDOWN, 'K', 0, Press('K')},
      {"ctrl shift letter up", Keys(), ctrl_shift, WM_KEYUP, 'K', LLKHF_UP, kPass},
      {"alt letter", Keys(), alt, WM_SYSKEYDOWN, 'F', LLKHF_ALTDOWN, Press('F')},
      {"alt letter up", Keys(), alt, WM_SYSKEYUP, 'F', LLKHF_ALTDOWN | LLKHF_UP, Release('F')},
      {"plain letter", Keys(), none, WM_KEYDOWN, 'F', 0, kPass},
      // Mac commands: one command on the press, the release swallowed.
      {"ctrl c remapped", Keys(false, true), ctrl, WM_KEYDOWN, 'C', 0, Command(50302)},
      {"ctrl c remapped up", Keys(false, true), ctrl, WM_KEYUP, 'C', LLKHF_UP, kSwallow},
      {"ctrl t remapped", Keys(false, true), ctrl, WM_KEYDOWN, 'T', 0, Command(50312)},
      {"ctrl b remapped", Keys(false, true), ctrl, WM_KEYDOWN, 'B', 0, kPass},
      {"ctrl c not remapped", Keys(), ctrl, WM_KEYDOWN, 'C', 0, kPass},
      // The Windows keys, the menu key, F10, PrintScreen and the media keys.
      {"left win", Keys(), none, WM_KEYDOWN, VK_LWIN, 0, Command(605)},
      {"left win up", Keys(), none, WM_KEYUP, VK_LWIN, LLKHF_UP, Command(608)},
      {"left win, frame inactive", Keys(false, false, false), none, WM_KEYDOWN, VK_LWIN, 0, kPass},
      {"left win, system shortcuts", Keys(true), none, WM_KEYDOWN, VK_LWIN, 0, kPass},
      {"right win", Keys(), none, WM_KEYDOWN, VK_RWIN, 0, Command(606)},
      {"right win up", Keys(), none, WM_KEYUP, VK_RWIN, LLKHF_UP, Command(609)},
      // Without Send Key Combinations the right Windows key and F10 stay the system's; the left one
      // still goes to the host while the frame is active.
      {"right win, no key combinations", KeyboardHookOptions{}, none, WM_KEYDOWN, VK_RWIN, 0, kPass},
      {"left win, no key combinations", KeyboardHookOptions{false, false, false, true},
       none, WM_KEYDOWN, VK_LWIN, 0, Command(605)},
      {"f10, no key combinations", KeyboardHookOptions{}, none, WM_SYSKEYDOWN, VK_F10, 0, kPass},
      {"apps, no key combinations", KeyboardHookOptions{}, none, WM_KEYDOWN, VK_APPS, 0, Command(607)},
      {"apps up", Keys(), none, WM_KEYUP, VK_APPS, LLKHF_UP, Command(610)},
      {"f10", Keys(), none, WM_SYSKEYDOWN, VK_F10, 0, Command(138)},
      {"f10 up", Keys(), none, WM_SYSKEYUP, VK_F10, LLKHF_UP, Command(137)},
      {"print screen", Keys(), none, WM_KEYDOWN, VK_SNAPSHOT, 0, Command(611)},
      {"print screen up", Keys(), none, WM_KEYUP, VK_SNAPSHOT, LLKHF_UP, kSwallow},
      {"print screen, no key combinations", KeyboardHookOptions{}, none, WM_KEYDOWN, VK_SNAPSHOT, 0, kPass},
      {"sleep", Keys(), none, WM_KEYDOWN, 95, 0, Command(2020)},
      {"browser search up", Keys(), none, WM_KEYUP, 170, LLKHF_UP, Command(2023)},
      {"browser back", Keys(), none, WM_KEYDOWN, 166, 0, Command(2024)},
      {"volume mute", Keys(), none, WM_KEYDOWN, 173, 0, Command(2036)},
      {"launch mail up", Keys(), none, WM_KEYUP, 180, LLKHF_UP, Command(2051)},
      {"media, no key combinations", KeyboardHookOptions{}, none, WM_KEYDOWN, 179, 0, kPass},
      {"scroll lock", Keys(), none, WM_KEYDOWN, VK_SCROLL, 0, kPass},
  };
  for (const Case& c : cases) {
    ui::KBDLLHOOKSTRUCT e;
    e.vkCode = c.vk;
    e.flags = c.flags;
    const HookDecision got = DecideHookAction(c.options, c.mods, c.message, e);
    EXPECT_EQ(got.swallow, c.want.swallow) << c.name;
    EXPECT_EQ(got.post, c.want.post) << c.name;
    EXPECT_EQ(got.wparam, c.want.wparam) << c.name;
    EXPECT_EQ(got.lparam, c.want.lparam) << c.name;
  }
}

TEST(KeyboardHook, PrintScreenDuringTheSuitesHandOffIsSwallowedOnlyWhenAsked) {
  KeyboardHookOptions o = Keys();
  o.print_screen_active = true;
  ui::KBDLLHOOKSTRUCT e;
  e.vkCode = VK_SNAPSHOT;
  EXPECT_EQ(DecideHookAction(o, {}, WM_KEYDOWN, e), kPass);
  o.print_screen_swallow = true;
  EXPECT_EQ(DecideHookAction(o, {}, WM_KEYDOWN, e), kSwallow);
}

}  // namespace
}  // namespace viewer
