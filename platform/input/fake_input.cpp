#include "platform/input/fake_input.h"

#include "platform/input/vk_keys.h"

namespace platform::input {
namespace {

// What a US key types in a shift state, as the layout's character (0 when nothing).
char16_t UsCharacter(const VkKey& key, bool shift, bool caps) {
  if (!key.is_character) {
    switch (key.vk) {
      case 0x08: return u'\b';
      case 0x09: return u'\t';
      case 0x0D: return u'\r';
      case 0x1B: return 0x1B;
      default: return 0;
    }
  }
  const bool letter = key.vk >= 'A' && key.vk <= 'Z';
  const bool use_shifted = letter ? (shift != caps) : shift;
  return static_cast<char16_t>(use_shifted ? key.shifted : key.keysym);
}

}  // namespace

uint32_t FakeInput::LastInjectionError() {
  std::lock_guard lock(mu_);
  return injection_fails_ ? injection_error_ : 0;
}

bool FakeInput::SendKeyboardInput(const KeyboardInput& input) {
  std::lock_guard lock(mu_);
  if (injection_fails_) return false;
  RecordedInput e;
  e.kind = RecordedInput::Kind::kKey;
  e.key = input;
  events_.push_back(e);
  if (!(input.flags & KEYEVENTF_UNICODE)) {
    const auto vk = static_cast<uint8_t>(input.vk);
    if (input.flags & KEYEVENTF_KEYUP) {
      held_.erase(vk);
    } else {
      held_.insert(vk);
    }
  }
  return true;
}

void FakeInput::SendMouseInput(const MouseInput& input) {
  std::lock_guard lock(mu_);
  RecordedInput e;
  e.kind = RecordedInput::Kind::kMouse;
  e.mouse = input;
  events_.push_back(e);
  if (input.flags & MOUSEEVENTF_MOVE) {
    if (input.flags & MOUSEEVENTF_ABSOLUTE) {
      cursor_x_ = static_cast<int32_t>((int64_t{input.dx} * desktop_w_ + kAbsoluteRange / 2) / kAbsoluteRange);
      cursor_y_ = static_cast<int32_t>((int64_t{input.dy} * desktop_h_ + kAbsoluteRange / 2) / kAbsoluteRange);
    } else {
      cursor_x_ += input.dx;
      cursor_y_ += input.dy;
    }
  }
}

void FakeInput::SetCursorPos(int32_t x, int32_t y) {
  std::lock_guard lock(mu_);
  RecordedInput e;
  e.kind = RecordedInput::Kind::kSetCursor;
  e.x = x;
  e.y = y;
  events_.push_back(e);
  cursor_x_ = x;
  cursor_y_ = y;
}

bool FakeInput::GetCursorPos(int32_t* x, int32_t* y) {
  std::lock_guard lock(mu_);
  *x = cursor_x_;
  *y = cursor_y_;
  return true;
}

uint16_t FakeInput::MapVirtualKeyToScan(uint8_t vk) {
  const VkKey* key = FindVkKey(vk);
  return key ? key->scan : 0;
}

bool FakeInput::IsKeyDown(uint8_t vk) {
  std::lock_guard lock(mu_);
  auto held = [&](uint8_t v) { return held_.count(v) != 0; };
  switch (vk) {
    case VK_SHIFT: return held(VK_SHIFT) || held(VK_LSHIFT) || held(VK_RSHIFT);
    case VK_CONTROL: return held(VK_CONTROL) || held(VK_LCONTROL) || held(VK_RCONTROL);
    case VK_MENU: return held(VK_MENU) || held(VK_LMENU) || held(VK_RMENU);
    default: return held(vk);
  }
}

bool FakeInput::IsCapsLockOn() { return caps_lock_; }

bool FakeInput::GetForegroundKeyboardLayout(KeyboardLayout* layout) {
  if (!foreground_) return false;
  *layout = kUsLayout;
  return true;
}

KeyboardLayout FakeInput::GetThreadKeyboardLayout() { return kUsLayout; }

int16_t FakeInput::VkKeyScanEx(char16_t ch, KeyboardLayout /*layout*/) {
  // Unshifted keys first, then shifted; the 105th key last, as on the US layout.
  for (bool extra : {false, true}) {
    for (int shift = 0; shift < 2; ++shift) {
      for (const auto& key : UsVkKeys()) {
        if ((key.vk == VK_OEM_102) != extra) continue;
        if (UsCharacter(key, shift != 0, false) == ch) {
          return static_cast<int16_t>(key.vk | (shift ? 0x100 : 0));
        }
      }
    }
  }
  // Control characters come from Ctrl and a letter.
  if (ch >= 1 && ch <= 26) return static_cast<int16_t>(('A' + ch - 1) | 0x200);
  return -1;
}

int FakeInput::ToUnicodeEx(uint8_t vk, const KeyState& state, char16_t* out, int capacity,
                           KeyboardLayout /*layout*/) {
  const VkKey* key = FindVkKey(vk);
  if (!key || capacity < 1) return 0;
  const bool shift = (state[VK_SHIFT] | state[VK_LSHIFT] | state[VK_RSHIFT]) & 0x80;
  const bool ctrl = (state[VK_CONTROL] | state[VK_LCONTROL] | state[VK_RCONTROL]) & 0x80;
  const bool alt = (state[VK_MENU] | state[VK_LMENU] | state[VK_RMENU]) & 0x80;
  const bool caps = state[VK_CAPITAL] & 1;
  if (ctrl && alt) return 0;  // the US layout has no AltGr characters
  if (ctrl) {
    if (vk >= 'A' && vk <= 'Z') {
      out[0] = static_cast<char16_t>(vk - 'A' + 1);
      return 1;
    }
    return 0;
  }
  const char16_t ch = UsCharacter(*key, shift, caps);
  if (ch == 0) return 0;
  out[0] = ch;
  return 1;
}

bool FakeInput::BlockInput(bool block) {
  std::lock_guard lock(mu_);
  RecordedInput e;
  e.kind = RecordedInput::Kind::kBlock;
  e.block = block;
  events_.push_back(e);
  return true;
}

std::vector<RecordedInput> FakeInput::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<KeyboardInput> FakeInput::key_events() const {
  std::lock_guard lock(mu_);
  std::vector<KeyboardInput> out;
  for (const auto& e : events_) {
    if (e.kind == RecordedInput::Kind::kKey) out.push_back(e.key);
  }
  return out;
}

std::vector<MouseInput> FakeInput::mouse_events() const {
  std::lock_guard lock(mu_);
  std::vector<MouseInput> out;
  for (const auto& e : events_) {
    if (e.kind == RecordedInput::Kind::kMouse) out.push_back(e.mouse);
  }
  return out;
}

void FakeInput::ClearEvents() {
  std::lock_guard lock(mu_);
  events_.clear();
}

void FakeInput::SetKeyDown(uint8_t vk, bool down) {
  std::lock_guard lock(mu_);
  if (down) {
    held_.insert(vk);
  } else {
    held_.erase(vk);
  }
}

}  // namespace platform::input
