#include "host/input/key_injector.h"

#include <span>

#include "base/logger.h"
#include "host/input/keysym_tables.h"

namespace host::input {

using platform::input::InputInjector;
using platform::input::KeyboardInput;
using platform::input::KeyboardLayout;
using platform::input::KeyState;
using platform::input::KEYEVENTF_EXTENDEDKEY;
using platform::input::KEYEVENTF_KEYUP;
using platform::input::KEYEVENTF_UNICODE;

std::atomic<bool> mBlockInput{false};

namespace {

std::atomic<InputInjector*> g_process_input{nullptr};

bool IsCtrlKey(uint8_t vk) { return vk == 0x11 || vk == 0xA2 || vk == 0xA3; }
bool IsAltKey(uint8_t vk) { return vk == 0x12 || vk == 0xA4 || vk == 0xA5; }
bool IsShiftKey(uint8_t vk) { return vk == 0x10 || vk == 0xA0 || vk == 0xA1; }
bool IsWinKey(uint8_t vk) { return vk == 0x5B || vk == 0x5C; }

struct CtrlRemapRow {
  uint8_t vk;
  uint8_t letter;
  const char* log;
};
constexpr CtrlRemapRow kCtrlRemap[] = {
    {0x29, 'A', "XK_Select received - Simulating Ctrl + A"},
    {0x7D, 'C', "VK_F14 received - Simulating Ctrl + C"},
    {0x7E, 'V', "VK_F15 received - Simulating Ctrl + V"},
    {0x7F, 'Z', "VK_F16 received - Simulating Ctrl + Z"},
    {0x80, 'X', "VK_F17 received - Simulating Ctrl + X"},
    {0x81, 'S', "VK_F18 received - Simulating Ctrl + S"},
    {0x82, 'F', "VK_F19 received - Simulating Ctrl + F"},
    {0x2C, 'P', "VK_SNAPSHOT received - Simulating Ctrl + P"},
    {0x83, 'O', "VK_F20 received - Simulating Ctrl + O"},
    {0x84, 'N', "VK_F21 received - Simulating Ctrl + N"},
    {0x85, 'W', "VK_F22 received - Simulating Ctrl + W"},
    {0x86, 'T', "VK_F23 received - Simulating Ctrl + T"},
};

KeyState ModifierState(uint16_t scan) {
  KeyState state{};
  if (scan & 0x100) state[0x10] = 0x80;
  if (scan & 0x200) state[0x11] = 0x80;
  if (scan & 0x400) state[0x12] = 0x80;
  return state;
}

}  // namespace

void SetProcessInputInjector(InputInjector* input) { g_process_input = input; }
InputInjector* GetProcessInputInjector() { return g_process_input; }

KeyInjector::KeyInjector(InputTargets targets) : targets_(targets) {}

void KeyInjector::InjectKey(uint8_t vk, bool up, bool extended) {
  if (IsCtrlKey(vk)) m_ctrlDown = !up;
  if (IsAltKey(vk)) m_altDown = !up;
  if (vk == 0x2E) m_deleteDown = !up;
  if (IsShiftKey(vk)) m_shiftDown = !up;
  if (IsWinKey(vk)) m_winDown = !up;

  if (m_ctrlDown && m_altDown && m_deleteDown && !m_winDown && !m_shiftDown) {
    WriteLog(0, "The Ctrl+Alt+Del combination is disabled. Ignore the Del key pressing");
    return;
  }

  if (IsCtrlRemapViewer() && !up) {
    for (const auto& row : kCtrlRemap) {
      if (row.vk == vk) {
        WriteLog(0, "%s", row.log);
        sendCtrlCombo(*targets_.input, row.letter);
        return;
      }
    }
  }

  KeyboardInput key;
  key.vk = vk;
  key.scan = targets_.input->MapVirtualKeyToScan(vk);
  key.flags = (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
  if (targets_.blocked() && WriteInputMailslot(targets_.mailslot, MakeKeyboardMailslotRecord(key))) {
    return;
  }
  if (!targets_.input->SendKeyboardInput(key)) {
    WriteLog(0, targets_.input->LastInjectionError() != 0 ? "Error in injecting input" : "SendInput() function failed");
  }
}

bool KeyInjector::IsModifierPressed() {
  const bool left_alt = targets_.input->IsKeyDown(platform::input::VK_LMENU);
  const bool right_alt = targets_.input->IsKeyDown(platform::input::VK_RMENU);
  const bool pressed = (m_ctrlDown && !right_alt) ||
                       (m_shiftDown && (m_ctrlDown || m_altDown || m_winDown)) || left_alt ||
                       (right_alt && (m_shiftDown || m_winDown)) || m_winDown;
  return pressed && !(m_ctrlDown && m_altDown && m_shiftDown);
}

bool KeyInjector::InjectChar(uint16_t ch, bool up) {
  if (IsModifierPressed() && m_layoutMode) {
    WriteLog(0, "IsModifierPressed ch =%d", ch);
    InjectKey(static_cast<uint8_t>(ch & 0xFF), up, false);
    return true;
  }
  KeyboardLayout layout = 0;
  if (!targets_.input->GetForegroundKeyboardLayout(&layout)) {
    WriteLog(0, "Error in getting Keyboard layout");
    layout = targets_.input->GetThreadKeyboardLayout();
  }
  const std::optional<uint16_t> found = SearchVirtualKey(ch, layout);
  if (!found) return UnicodeFallback(ch, up);
  const uint16_t scan = *found;
  const uint8_t vk = static_cast<uint8_t>(scan & 0xFF);

  const bool is_letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
  const bool ctrl_letter = is_letter && m_ctrlDown && !m_altDown && !m_shiftDown;
  const bool need_shift = scan & 0x100;
  const bool caps_on = targets_.input->IsCapsLockOn();
  const bool caps_invariant = IsInvariantToCapsLock(vk, layout);
  const bool shift_invariant = IsInvariantToShift(vk, layout);
  const bool want_shift = (need_shift && !caps_on) || (need_shift && caps_on && caps_invariant) ||
                          (!need_shift && caps_on && !caps_invariant);

  const bool press_shift = want_shift && !m_shiftDown && !up && !ctrl_letter;
  const bool release_shift = !want_shift && m_shiftDown && !up && !ctrl_letter && !shift_invariant;
  const bool press_ctrl = (scan & 0x200) && !m_ctrlDown && !up;
  const bool press_alt = (scan & 0x400) && !m_altDown && !up;

  if ((press_ctrl || press_alt) && (m_ctrlDown || m_altDown)) {
    WriteLog(0, "Received a control combination that we doesn't know how it can be made");
    return true;
  }
  if (press_ctrl) InjectKey(0x11, false, false);
  if (press_alt) InjectKey(0x12, false, false);
  if (press_shift) {
    InjectKey(0x10, false, false);
  } else if (release_shift) {
    InjectKey(0x10, true, false);
  }
  InjectKey(vk, up, false);
  if (press_shift) {
    InjectKey(0x10, true, false);
  } else if (release_shift) {
    InjectKey(0x10, false, false);
  }
  if (press_alt) InjectKey(0x12, true, false);
  if (press_ctrl) InjectKey(0x11, true, false);
  return true;
}

bool KeyInjector::UnicodeFallback(uint16_t ch, bool up) {
  WriteLog(0, "Can't insert the char by simulating a key press event,therefore try insert it as an unicode symbol");
  // AltGr (left Ctrl with right Alt) typed this character on the viewer, and the layout here cannot:
  // it is typed as the character. Other held modifiers would make a shortcut of it.
  const bool altgr = m_ctrlDown && m_altDown && targets_.input->IsKeyDown(platform::input::VK_RMENU) &&
                     !targets_.input->IsKeyDown(platform::input::VK_LMENU);
  if (((m_ctrlDown || m_altDown) && !altgr) || (ch == 0 && m_layoutMode)) {
    WriteLog(0, "Can't insert the char by an unicode symbol because a modifier is pressed or unicode value is zero");
    return false;
  }
  KeyboardInput key;
  key.vk = 0;
  key.scan = ch;
  key.flags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
  if (!targets_.input->SendKeyboardInput(key)) {
    WriteLog(0, "Error in injecting input as unicode");
    return false;
  }
  return true;
}

std::optional<uint16_t> KeyInjector::SearchVirtualKey(uint16_t ch, KeyboardLayout layout) {
  const bool only_ctrl = m_ctrlDown && !m_altDown && !m_shiftDown;
  const bool any_modifier = m_ctrlDown || m_altDown || m_shiftDown;
  const uint16_t layout_id = platform::input::LayoutId(layout);

  if (ch == 0 && m_layoutMode) return std::nullopt;
  const int16_t found = targets_.input->VkKeyScanEx(static_cast<char16_t>(ch), layout);
  if (found == -1) {
    if (only_ctrl && ch >= 'A' && ch <= 'Z') return ch;
    if (only_ctrl && ch >= 'a' && ch <= 'z') return static_cast<uint16_t>(ch - 32);
    WriteLog(0, "Can't translate the character to the scan code");
    return std::nullopt;
  }
  const auto scan = static_cast<uint16_t>(found);
  if (IsDeadKey(scan, layout)) {
    WriteLog(0, "Special dead symbol must be inserted only as unicode character ");
    return std::nullopt;
  }
  if (!IsOneKeyEventChar(ch, scan, layout)) {
    WriteLog(0, "Can't get the character by one keyboard event");
    return std::nullopt;
  }

  struct Exception {
    uint16_t layout_id;
    bool applies;
    const char* log;
  };
  const bool slovak_letter = ch > 0x7F;  // the accented letters of the Slovak number row
  const bool polish = m_ctrlDown && m_altDown && !m_shiftDown && !(ch >= 0x5B && ch <= 0x60);
  const bool spanish = ch == 0x23 || ch == 0x5B || ch == 0x5D || ch == 0x40 || ch == 0x7C || ch == 0x5C;
  const Exception exceptions[] = {
      {0x041B, slovak_letter, "Special case for the Slovak keyboard, alphabetic characters will be inserted as Unicode"},
      {0x0415, polish, "Special case for the Polish keyboard, alphabetic characters will be inserted as Unicode"},
      {0x040A, spanish, "Special case  the spanish keyboard, it will be inserted as an unicode"},
      {0x041F, ch == 0x23, "Special case for the '#' character on the turkish keyboard, it will be inserted as an unicode"},
      {0x041F, ch == 0x69, "Special case for the 'i' character on the turkish keyboard, it will be inserted as an unicode"},
      {0xF014, ch == 0x23, "Special case for the '#' character on the turkish F keyboard, it will be inserted as an unicode"},
      {0x0408, ch == 0x03C2, "Special case for the 'w' and 'W' character on the greek keyboard, it will be inserted as an unicode"},
      {0x0416, !any_modifier && ch == '6', "Special case for the '6' character on the brazil keyboard, it will be inserted as an unicode"},
      {0xF014, !any_modifier && ch == '3', "Special case for the '3' character on the turkish F keyboard, it will be inserted as an unicode"},
      {0x041F, !any_modifier && ch == '3', "Special case for the '3'  character on the turkish keyboard, it will be inserted as an unicode"},
      {0xF001, !any_modifier && ch == '6', "Special case for the '6' character on the USA international keyboard, it will be inserted as an unicode"},
      {0x0414, !any_modifier && ch == 0x5C, "Special case for the '\\' character on the norwegian keyboard, it will be inserted as  an unicode"},
      {0x0416, any_modifier && ch == 0x3F, "Special case for the '?' character on the brazil keyboard, it will be inserted as an unicode"},
  };
  for (const auto& e : exceptions) {
    if (m_olderRules && (e.layout_id == 0x041B || e.layout_id == 0x0415)) continue;
    if (e.layout_id == layout_id && e.applies) {
      WriteLog(0, "%s", e.log);
      return std::nullopt;
    }
  }
  return scan;
}

bool KeyInjector::IsDeadKey(uint16_t scan, KeyboardLayout layout) {
  const KeyState state = ModifierState(scan);
  char16_t buf[20];
  const auto vk = static_cast<uint8_t>(scan & 0xFF);
  const int first = targets_.input->ToUnicodeEx(vk, state, buf, 20, layout);
  // The second call clears the dead-key state the first one may have left.
  const int second = targets_.input->ToUnicodeEx(vk, state, buf, 20, layout);
  return first == -1 || second == -1;
}

bool KeyInjector::IsOneKeyEventChar(uint16_t ch, uint16_t scan, KeyboardLayout layout) {
  const KeyState state = ModifierState(scan);
  char16_t buf[20];
  const int n = targets_.input->ToUnicodeEx(static_cast<uint8_t>(scan & 0xFF), state, buf, 20, layout);
  return n == 1 && buf[0] == ch;
}

bool KeyInjector::IsInvariant(uint8_t vk, uint8_t state_vk, uint8_t state_value, KeyboardLayout layout) {
  KeyState plain{};
  KeyState changed{};
  changed[state_vk] = state_value;
  char16_t a[20], b[20];
  const int na = targets_.input->ToUnicodeEx(vk, plain, a, 20, layout);
  const int nb = targets_.input->ToUnicodeEx(vk, changed, b, 20, layout);
  if (na != nb) return false;
  for (int i = 0; i < na; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool KeyInjector::IsInvariantToCapsLock(uint8_t vk, KeyboardLayout layout) {
  return IsInvariant(vk, platform::input::VK_CAPITAL, 1, layout);
}

bool KeyInjector::IsInvariantToShift(uint8_t vk, KeyboardLayout layout) {
  return IsInvariant(vk, platform::input::VK_SHIFT, 0x80, layout);
}

void sendCtrlCombo(InputInjector& input, uint8_t letter) {
  WriteLog(0, "Inside sendCtrlCombo()");
  input.SendKeyboardInput({0x11, 0, 0});
  input.SendKeyboardInput({letter, 0, 0});
  input.SendKeyboardInput({letter, 0, KEYEVENTF_KEYUP});
  input.SendKeyboardInput({0x11, 0, KEYEVENTF_KEYUP});
}

void ReleaseModifierKeys(InputInjector& input, bool nt_platform) {
  // Only NT has the left- and right-hand codes; elsewhere the generic keys stand for both sides.
  constexpr uint8_t kSidedKeys[] = {0xA0, 0xA2, 0xA4, 0xA1, 0xA3, 0xA5};
  constexpr uint8_t kGenericKeys[] = {0x10, 0x11, 0x12};
  const std::span<const uint8_t> keys =
      nt_platform ? std::span<const uint8_t>(kSidedKeys) : std::span<const uint8_t>(kGenericKeys);
  for (uint8_t vk : keys) {
    if (input.IsKeyDown(vk)) {
      input.SendKeyboardInput({vk, input.MapVirtualKeyToScan(vk), KEYEVENTF_KEYUP});
    }
  }
}

void BuildKeysymVkTables(InputInjector& input) {
  // The mapper answers from the constant keysym tables; what is built here is the probe of the layout.
  constexpr char16_t kAccents[] = {0x60, 0xB4, 0x5E, 0xA8, 0xB0, 0xB8, 0x7E};
  const KeyboardLayout layout = input.GetThreadKeyboardLayout();
  for (char16_t ch : kAccents) {
    const int16_t found = input.VkKeyScanEx(ch, layout);
    if (found == -1) continue;
    const auto scan = static_cast<uint16_t>(found);
    const KeyState state = ModifierState(scan);
    char16_t buf[20];
    const auto vk = static_cast<uint8_t>(scan & 0xFF);
    if (input.ToUnicodeEx(vk, state, buf, 20, layout) < 0) {
      WriteLog(0, "Found dead key 0x%x '%c'", static_cast<unsigned>(ch), static_cast<int>(ch));
      // Takes back the dead key the probe left pending.
      input.ToUnicodeEx(vk, state, buf, 20, layout);
    }
  }
}

void SendKeysymEvent(InputInjector& input, uint32_t keysym, bool down) {
  const VkLookup key = KeysymToVk(keysym);
  if (!key.found) {
    WriteLog(0, "SendKeysymEvent : no key for keysym 0x%x", keysym);
    return;
  }
  input.SendKeyboardInput({key.vk, input.MapVirtualKeyToScan(key.vk), down ? 0u : KEYEVENTF_KEYUP});
}

void SendKeysymEvent(uint32_t keysym, bool down) {
  if (InputInjector* input = GetProcessInputInjector()) SendKeysymEvent(*input, keysym, down);
}

}  // namespace host::input
