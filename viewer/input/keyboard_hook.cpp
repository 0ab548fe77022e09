#include "viewer/input/keyboard_hook.h"

#include "base/logger.h"
#include "platform/ui/ui.h"

namespace viewer {
namespace {

using namespace ui;

constexpr DWORD kVkSleep = 95;
constexpr DWORD kFirstBrowserKey = 166, kLastMediaKey = 180;

struct MacCommand {
  DWORD letter;
  UINT command;
};
constexpr MacCommand kMacCommands[] = {{'A', 50301}, {'C', 50302}, {'V', 50303}, {'Z', 50304},
                                       {'X', 50305}, {'S', 50306}, {'F', 50307}, {'P', 50308},
                                       {'O', 50309}, {'N', 50310}, {'W', 50311}, {'T', 50312}};

// Down commands of Sleep and keys 166-180; the up command is one more.
UINT MediaCommand(DWORD vk) {
  switch (vk) {
    case kVkSleep: return 2020;
    case 166: return 2024;
    case 167: return 2026;
    case 168: return 2028;
    case 169: return 2030;
    case 170: return 2022;
    case 171: return 2032;
    case 172: return 2034;
    case 173: return 2036;
    case 174: return 2038;
    case 175: return 2040;
    case 176: return 2042;
    case 177: return 2044;
    case 178: return 2046;
    case 179: return 2048;
    case 180: return 2050;
    default: return 0;
  }
}

HookDecision Pass() { return {}; }
HookDecision Swallow() { return {true, 0, 0, 0}; }
HookDecision PostCommand(UINT command) { return {true, WM_SYSCOMMAND, command, 0}; }
// A forwarded key: its press as the frame sees a re-posted key, and (unlike the system's hook, which
// drops it) its release, so the host is never left holding the key.
HookDecision Forward(DWORD vk, bool down) {
  return down ? HookDecision{true, WM_KEYDOWN, vk, 0} : HookDecision{true, WM_KEYUP, vk, kForwardedReleaseLParam};
}

struct HookState {
  std::atomic<HWND> target{nullptr};
  std::atomic<HWND> active_frame{nullptr};  // activation is told before the hook may be installed
  std::atomic<bool> send_key_combinations{false}, system_shortcuts{false}, remap_cmd{false}, frame_active{false};
  std::atomic<bool> print_screen_active{false}, print_screen_swallow{false};
  std::atomic<uint64_t> print_screen_keys_seen{0};
  // Modifiers as the hook saw them go by (it sees every key of the process's windows).
  HeldModifiers mods;
};
HookState& State() {
  static HookState s;
  return s;
}

bool IsCtrl(DWORD vk) { return vk == VK_CONTROL || vk == VK_LCONTROL || vk == VK_RCONTROL; }
bool IsAlt(DWORD vk) { return vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU; }
bool IsShift(DWORD vk) { return vk == VK_SHIFT || vk == VK_LSHIFT || vk == VK_RSHIFT; }

// Holds the keyboard while the frame is active and the local system keeps no shortcuts.
void UpdateHold() {
  HookState& s = State();
  const HWND frame = s.target.load();
  if (!frame) return;
  // Both calls are done in order on the frame's thread, which keeps what is held.
  if (s.frame_active && !s.system_shortcuts) HoldKeyboard(frame);
  else ReleaseKeyboard(frame);
}

bool KeyboardHookProc(UINT message, const KBDLLHOOKSTRUCT& event) {
  HookState& s = State();
  const HWND target = s.target.load();
  if (!target) return false;
  const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  const DWORD vk = event.vkCode;
  if (IsCtrl(vk)) s.mods.ctrl = down;
  if (IsAlt(vk)) s.mods.alt = down;
  if (IsShift(vk)) s.mods.shift = down;
  KeyboardHookOptions o;
  o.send_key_combinations = s.send_key_combinations;
  o.enable_system_shortcuts = s.system_shortcuts;
  o.remap_cmd_shortcuts = s.remap_cmd;
  o.frame_active = s.frame_active;
  o.print_screen_active = s.print_screen_active;
  o.print_screen_swallow = s.print_screen_swallow;
  const HookDecision d = DecideHookAction(o, s.mods, message, event);
  if (vk == VK_SNAPSHOT && o.print_screen_active) s.print_screen_keys_seen.fetch_add(1);
  if (d.post) PostMessage(target, d.post, d.wparam, d.lparam);
  return d.swallow;
}

}  // namespace

HookDecision DecideHookAction(const KeyboardHookOptions& o, const HeldModifiers& m, UINT message,
                              const KBDLLHOOKSTRUCT& event) {
  const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  const bool alt_flag = (event.flags & LLKHF_ALTDOWN) != 0;
  const DWORD vk = event.vkCode;
  const bool keys = o.send_key_combinations;
  if (vk >= 'A' && vk <= 'Z') {
    if ((m.ctrl && m.alt) || (m.ctrl && m.shift)) return down && keys ? Forward(vk, true) : Pass();
    if (alt_flag && keys) return Forward(vk, down);
    if (m.ctrl && o.remap_cmd_shortcuts && keys) {
      for (const MacCommand& c : kMacCommands) {
        // The frame sends the command's press and release together on the key-down.
        if (c.letter == vk) return down ? PostCommand(c.command) : Swallow();
      }
    }
    return Pass();
  }
  if (vk == VK_SPACE || vk == VK_TAB || vk == VK_ESCAPE) {
    const bool combination = (vk == VK_SPACE && (m.ctrl || m.alt)) || (vk == VK_TAB && m.ctrl && m.alt) ||
                             (vk == VK_ESCAPE && m.ctrl);
    if (combination) return down && keys ? Forward(vk, true) : Pass();
    if (alt_flag && keys && (vk == VK_SPACE || !o.enable_system_shortcuts)) return Forward(vk, down);
    return Pass();
  }
  switch (vk) {
    case VK_SNAPSHOT:
      if (!keys) return Pass();
      if (!o.print_screen_active) return down ? PostCommand(611) : Swallow();
      return o.print_screen_swallow ? Swallow() : Pass();
    case VK_LWIN:
      if (o.enable_system_shortcuts || !o.frame_active) return Pass();
      return PostCommand(down ? 605 : 608);
    case VK_RWIN:
      return keys ? PostCommand(down ? 606 : 609) : Pass();
    case VK_APPS:
      return PostCommand(down ? 607 : 610);
    case VK_F10:
      return keys ? PostCommand(down ? 138 : 137) : Pass();
    default:
      break;
  }
  if (vk == kVkSleep || (vk >= kFirstBrowserKey && vk <= kLastMediaKey)) {
    return keys ? PostCommand(MediaCommand(vk) + (down ? 0 : 1)) : Pass();
  }
  return Pass();
}

int InstallKeyboardHook(HWND frame) {
  WriteLog(1, "Low level hook Initialized");
  HookState& s = State();
  s.mods = HeldModifiers{};
  s.target = frame;
  if (!frame) return 0;
  s.frame_active = s.active_frame.load() == frame;
  SetLowLevelKeyboardHook(KeyboardHookProc);
  UpdateHold();
  return 1;
}

void SetHookSendKeyCombinations(bool on) { State().send_key_combinations = on; }
void ClearHookHeldModifiers() { State().mods = HeldModifiers{}; }
void SetHookSystemShortcuts(bool on) {
  State().system_shortcuts = on;
  UpdateHold();
}
void SetHookRemapCmdShortcuts(bool on) { State().remap_cmd = on; }
void SetHookFrameActive(HWND frame, bool active) {
  HookState& s = State();
  if (active) {
    s.active_frame = frame;
  } else {
    HWND was = frame;
    s.active_frame.compare_exchange_strong(was, nullptr);
  }
  if (frame != s.target.load()) return;
  s.frame_active = active;
  if (!active) s.mods = HeldModifiers{};
  UpdateHold();
}
std::atomic<bool>& SuitePrintScreenActive() { return State().print_screen_active; }
std::atomic<bool>& SuitePrintScreenSwallow() { return State().print_screen_swallow; }
uint64_t SuitePrintScreenKeysSeen() { return State().print_screen_keys_seen.load(); }
bool HookFrameActive() { return State().target.load() && State().frame_active.load(); }

}  // namespace viewer
