#include "viewer/input/input_event_sender.h"

#include <cmath>

#include "base/clock.h"
#include "base/logger.h"
#include "platform/ui/ui.h"
#include "viewer/input/keysym_tables.h"
#include "viewer/ports/host_message_writer.h"

namespace viewer {
namespace {

using platform::input::KeyState;
using platform::input::PrimaryLanguage;

constexpr uint32_t kMetaL = 0xFFE7, kAltL = 0xFFE9, kAltR = 0xFFEA, kControlL = 0xFFE3;
constexpr uint32_t kSuperL = 0xFFEB, kSuperR = 0xFFEC, kReturn = 0xFF0D, kKpEnter = 0xFF8D, kClear = 0xFF0B;
constexpr uint32_t kDelete = 0xFFFF, kCapsLock = 0xFFE5;
constexpr uint16_t kLangGreek = 8, kLangEnglish = 9, kLangPolish = 21, kLangIrish = 60;
constexpr uint32_t kWmMouseMove = 0x0200;
constexpr uint32_t kMkLeft = 0x1, kMkRight = 0x2, kMkMiddle = 0x10, kMkX1 = 0x20, kMkX2 = 0x40;

// The process-wide counter that walks a clamped position back from the edge (never reset otherwise).
std::atomic<int> g_clamp_jitter{0};

bool Down(const KeyState& s, int vk) { return (s[static_cast<size_t>(vk)] & 0x80) != 0; }

uint32_t TimeGetTime() { return static_cast<uint32_t>(base::GetClock().NowMs()); }

class UiKeyboard final : public ILocalKeyboard {
 public:
  // The window system tracks the generic keys only; sided codes answer up.
  bool IsKeyDown(int vk) override {
    if (vk >= 160 && vk <= 165) return false;
    return (ui::GetKeyState(vk) & 0x8000) != 0;
  }
  bool IsCapsLockOn() override { return (ui::GetKeyState(0x14) & 1) != 0; }
};

}  // namespace

ILocalKeyboard& UiLocalKeyboard() {
  static UiKeyboard keyboard;
  return keyboard;
}

std::vector<char16_t> StartupDeadKeyProbe(platform::input::KeyLayout& layout) {
  // The states a character can be typed in, plainest first (Ctrl+Alt stands for AltGr).
  const std::vector<std::vector<int>> states = {{}, {16}, {17, 18}, {16, 17, 18}};
  std::vector<char16_t> found;
  for (char16_t c : {u'\x60', u'\xB4', u'\x5E', u'\xA8', u'\xB0', u'\xB8', u'\x7E'}) {
    bool typed = false;
    for (const auto& held : states) {
      KeyState state{};
      for (int vk : held) state[static_cast<size_t>(vk)] = 0x80;
      for (int vk = 1; vk < 255 && !typed; ++vk) {
        char16_t out[20] = {0};
        const int n = layout.ToUnicodeEx(static_cast<uint8_t>(vk), state, out, 19);
        if (n < 0) {
          const char16_t dead = out[0];
          layout.ToUnicodeEx(static_cast<uint8_t>(vk), state, out, 19);  // clears the dead-key memory
          if (dead != c) continue;
          WriteLog(1, "Found dead key 0x%x '%c'", static_cast<unsigned>(c), static_cast<char>(c));
          found.push_back(c);
          typed = true;
        } else if (n == 1 && out[0] == c) {
          typed = true;  // typed by a plain key: not a dead key here
        }
      }
      if (typed) break;
    }
  }
  return found;
}

InputEventSender::InputEventSender(IHostMessageWriter* handler, platform::input::KeyLayout* layout,
                                   ILocalKeyboard* keyboard)
    : handler_(handler), layout_(layout), keyboard_(keyboard) {}

void InputEventSender::SetHostInfo(int32_t build, int32_t os_code) {
  host_build_ = build;
  host_os_ = os_code;
}

bool InputEventSender::UsesNewKeyPath() const {
  return (host_build_ > 7644 && host_os_ == 1) || (host_build_ > 7630 && host_os_ == 2);
}

uint32_t InputEventSender::AltKeysym(uint32_t keysym) const {
  return (mac_host_mode_ && (keysym == kAltL || keysym == kAltR)) ? kMetaL : keysym;
}

// ---------------------------------------------------------------- senders

int InputEventSender::Write(protocol::KeyEventRecord record, bool caps_rule) {
  if (host_build_ > 7644 && host_os_ == 1) record.kind = protocol::KeyEventRecord::kKindLayout;
  if (mac_host_mode_) {
    const uint16_t lang = PrimaryLanguage(Language());
    record.kind = (lang == kLangEnglish || lang == kLangIrish) ? protocol::KeyEventRecord::kKindLayout
                                                               : protocol::KeyEventRecord::kKindMacNonEnglish;
    // A Mac host sees Caps Lock held while it is on: only the press that turns it on and the release
    // that turns it off go through.
    if (caps_rule && record.keysym == kCapsLock) {
      const bool on = CapsOn();
      if (!((on && record.down) || (!on && !record.down))) return 0;
    }
  }
  return handler_->SendKeyEvent(record);
}

int InputEventSender::SendKeyEvent(uint32_t keysym, bool down) {
  if (!handler_ || (is_view_only_ && is_view_only_())) return 0;
  return Write({protocol::KeyEventRecord::kKindKeysym, down, 0, keysym}, true);
}

int InputEventSender::SendKeyEventWithVk(uint32_t keysym, bool down, uint16_t code_hint) {
  if (!handler_ || (is_view_only_ && is_view_only_())) return 0;
  return Write({protocol::KeyEventRecord::kKindKeysym, down, code_hint, keysym}, true);
}

int InputEventSender::SendKeyEventOfKind(uint32_t keysym, bool down, uint16_t code_hint, uint8_t kind) {
  if (!handler_ || (is_view_only_ && is_view_only_())) return -1;
  return Write({kind, down, code_hint, keysym}, false);
}

int InputEventSender::SendTextAsKeys(std::u16string_view text) {
  // Each UTF-16 unit as it is, not as a keysym: the host types an unknown value as that unit, and a
  // character beyond the first plane arrives as its two halves, as Windows types it.
  int r = 0;
  for (char16_t unit : text) {
    r = SendKeyEvent(unit, true);
    if (r < 0) return r;
    r = SendKeyEvent(unit, false);
    if (r < 0) return r;
  }
  return r;
}

void InputEventSender::ReleaseHeldModifiers() {
  for (int vk : {17, 162, 163, 18, 164, 165, 16, 160, 161}) {
    if (!keyboard_) continue;
    // The window system keeps the generic keys only: a right-hand modifier is down as this sender's own
    // key messages left it, or the host would go on holding it after the window lost the keyboard.
    const bool sided_key = vk >= 160 && vk <= 165;
    if (!keyboard_->IsKeyDown(vk) && !(sided_key && Down(sided_state_, vk))) continue;
    key_state_[static_cast<size_t>(vk)] = 0;
    const uint32_t sided = ToSidedModifierVk(static_cast<uint32_t>(vk), false);
    sided_state_[sided] = 0;
    SendKeyEventWithVk(AltKeysym(*VkToKeysym(sided)), false, static_cast<uint16_t>(sided));
  }
  if (win_key_held_) {
    if (mac_host_mode_) {
      SendKeyEventWithVk(kAltL, false, kAltL & 0xFFFF);
    } else {
      SendKeyEventWithVk(kSuperL, false, kSuperL & 0xFFFF);
      SendKeyEventWithVk(kSuperR, false, kSuperR & 0xFFFF);
    }
    win_key_held_ = false;
  }
}

// ---------------------------------------------------------------- key translation

int InputEventSender::Preamble(uint32_t vk, uint32_t lparam, bool legacy, bool* down, bool* extended,
                               uint32_t* sided, Modifiers* m) {
  *down = (lparam & 0x80000000u) == 0;
  *extended = (lparam & 0x01000000u) != 0;
  key_state_[vk & 0xFF] = *down ? 0x80 : 0;
  key_state_[20] = CapsOn() ? 1 : 0;
  *sided = ToSidedModifierVk(vk, *extended);
  sided_state_[*sided & 0xFF] = *down ? 0x80 : 0;
  // The state includes this key, as the system's key state does while its message is handled.
  const auto& k = key_state_;
  const auto& s = sided_state_;
  m->left_alt = Down(s, 164);
  m->right_alt = Down(s, 165);
  if (legacy) {
    m->ctrl = Down(s, 162) || Down(s, 163);
    m->shift = Down(s, 160) || Down(s, 161);
    m->alt = m->left_alt || m->right_alt;
  } else {
    m->ctrl = Down(k, 17) || Down(s, 162) || Down(s, 163);
    m->shift = Down(k, 16) || Down(s, 160) || Down(s, 161);
    m->alt = Down(k, 18) || m->left_alt || m->right_alt;
  }
  m->alt_gr = IsAltGrDown();
  return 0;
}

int InputEventSender::CallToUnicode(const KeyState& state, uint32_t vk, char16_t* buf) {
  if (!layout_) return 0;
  const int n = layout_->ToUnicodeEx(static_cast<uint8_t>(vk), state, buf, 19);
  return n > 19 ? 19 : n;
}

InputEventSender::Chars InputEventSender::TranslateKeyToChars(uint32_t vk, bool down) {
  KeyState state = key_state_;
  if (down) {
    pressed_state_[vk] = key_state_;
  } else if (auto it = pressed_state_.find(vk); it != pressed_state_.end()) {
    state = it->second;
    pressed_state_.erase(it);
  }
  char16_t buf[20] = {0};
  int n = CallToUnicode(state, vk, buf);
  if (dead_key_active_ && !down && !process_double_char_) {
    process_char_event_ = false;
    dead_key_active_ = false;
  }
  if (n == 2 && IsDoubleDeadKey(buf[0], buf[1])) {
    if (down) {
      process_double_char_ = process_char_event_ = dead_key_active_ = true;
      CallToUnicode(state, vk, buf);  // leaves the layout's dead-key memory as it was
      return {};
    }
    if (!process_char_event_) return {};
  }
  if (n > 0) n = CallToUnicode(state, vk, buf);
  if (n == 1 && !process_char_event_) return {true, std::u16string(1, ControlCharToLetter(buf[0]))};
  if (n >= 2) {
    Chars c{true, {}};
    for (int i = 0; i < n; ++i) c.text.push_back(ControlCharToLetter(buf[i]));
    return c;
  }
  if (n == 0) {
    char16_t plain = 0;
    if (TranslateWithoutCtrlAlt(vk, &plain) == 1) return {false, std::u16string(1, plain)};
    return {};
  }
  if (n == -1 && down) process_char_event_ = true;
  return {};
}

bool InputEventSender::IsDoubleDeadKey(char16_t first, char16_t second) {
  return first == second && IsDeadKeyChar(first);
}

int InputEventSender::TranslateWithoutCtrlAlt(uint32_t vk, char16_t* out) {
  KeyState plain = key_state_;
  for (int v : {17, 18, 162, 163, 164, 165}) plain[static_cast<size_t>(v)] = 0;
  char16_t buf[20] = {0};
  const int n = CallToUnicode(plain, vk, buf);
  *out = buf[0];
  return n;
}

bool InputEventSender::IsAltGrDown() const { return Down(sided_state_, 165) && Down(sided_state_, 162); }

char16_t InputEventSender::ControlCharToLetter(char16_t c) const {
  const bool ctrl = Down(sided_state_, 162) || Down(sided_state_, 163);
  const bool alt = Down(sided_state_, 164) || Down(sided_state_, 165);
  if (!ctrl || alt) return c;
  const bool shift = Down(sided_state_, 160) || Down(sided_state_, 161);
  if (c >= 1 && c <= 26) return static_cast<char16_t>(c + (shift ? 64 : 96));
  if (c == 0 || (c >= 27 && c <= 31)) return static_cast<char16_t>(c + 64);
  return c;
}

std::optional<uint32_t> InputEventSender::GreekCharToKeysym(char16_t c) const {
  if (PrimaryLanguage(Language()) != kLangGreek) return std::nullopt;
  WriteLog(1, "Greek Keyboard");
  return GreekTableKeysym(c, CapsOn());
}

uint32_t InputEventSender::UnicodeToKeysym(char16_t c) const {
  if (auto g = GreekCharToKeysym(c)) return *g;
  return UnicodeUnitToKeysym(c);
}

int InputEventSender::ReleaseCtrlAltForChar(std::array<bool, 4>* released) {
  int r = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t vk = 162 + static_cast<uint32_t>(i);
    (*released)[static_cast<size_t>(i)] = Down(sided_state_, static_cast<int>(vk));
    if ((*released)[static_cast<size_t>(i)]) r = SendKeyEventWithVk(AltKeysym(*VkToKeysym(vk)), false, static_cast<uint16_t>(vk));
  }
  return r;
}

int InputEventSender::RepressCtrlAltAfterChar(const std::array<bool, 4>& released) {
  int r = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t vk = 162 + static_cast<uint32_t>(i);
    if (released[static_cast<size_t>(i)]) r = SendKeyEventWithVk(AltKeysym(*VkToKeysym(vk)), true, static_cast<uint16_t>(vk));
  }
  return r;
}

int InputEventSender::ProcessKeyEvent(uint32_t vk, uint32_t lparam) {
  // On a Polish layout Alt is right Alt = AltGr: a Control release goes first, so the host does not
  // take the pair as Ctrl+Alt.
  if (vk == 18 && PrimaryLanguage(Language()) == kLangPolish) ProcessKeyEvent(17, 0x80000000u);
  bool down, extended;
  uint32_t sided;
  Modifiers m;
  Preamble(vk, lparam, false, &down, &extended, &sided, &m);

  if (auto ks = VkToKeysym(sided)) {
    uint32_t k = AltKeysym(*ks);
    if (k == kReturn && extended) k = kKpEnter;
    if (!extended && !mac_host_mode_) k = KeypadNavigationKeysym(k);
    if (mac_host_mode_ && k == kClear) return 1;
    return SendKeyEventWithVk(k, down, static_cast<uint16_t>(k & 0xFFFF));
  }

  const Chars chars = TranslateKeyToChars(sided, down);
  std::array<bool, 4> released{};
  const bool wrap = m.ctrl && m.right_alt && !m.alt_gr && chars.translated;
  if (wrap) ReleaseCtrlAltForChar(&released);
  uint32_t code = OemVkToAscii(sided).value_or(sided);
  const bool as_key = (m.ctrl && !m.right_alt && !m.alt_gr) || (m.shift && (m.ctrl || m.alt || win_key_held_)) ||
                      m.left_alt || (m.right_alt && (m.shift || win_key_held_) && !m.alt_gr) || win_key_held_;
  SentKeys keys;
  if (as_key) {
    if (m.ctrl && m.alt && m.shift && !chars.text.empty()) code = chars.text[0];
    if (!chars.text.empty()) keys.emplace_back(code, static_cast<uint16_t>(code));
  } else {
    for (char16_t c : chars.text) keys.emplace_back(GreekCharToKeysym(c).value_or(c), static_cast<uint16_t>(code));
  }
  ReleaseWhatThePressSent(sided, down, &keys);
  int r = 0;
  for (const auto& [ks, hint] : keys) r = SendKeyEventWithVk(ks, down, hint);
  if (wrap) RepressCtrlAltAfterChar(released);
  return r;
}

int InputEventSender::ProcessKeyEventLegacy(uint32_t vk, uint32_t lparam) {
  if (vk == 18 && PrimaryLanguage(Language()) == kLangPolish) ProcessKeyEventLegacy(17, 0x80000000u);
  bool down, extended;
  uint32_t sided;
  Modifiers m;
  Preamble(vk, lparam, true, &down, &extended, &sided, &m);

  if (auto ks = VkToKeysym(sided)) {
    uint32_t k = AltKeysym(*ks);
    if (k == kReturn && extended) k = kKpEnter;
    if (!extended) k = KeypadNavigationKeysym(k);
    const int r = SendKeyEvent(k, down);
    if (k == kDelete) {
      delete_balance_ += down ? 1 : -1;
      // A release without its press follows a local Ctrl+Alt+Del: let go of what the host may hold.
      if (delete_balance_ == -1) {
        SendKeyEvent(kAltL, true);
        SendKeyEvent(kAltL, false);
        SendKeyEvent(kControlL, true);
        SendKeyEvent(kControlL, false);
        delete_balance_ = 0;
      }
    }
    return r;
  }

  const Chars chars = TranslateKeyToChars(sided, down);
  std::array<bool, 4> released{};
  const bool wrap = m.ctrl && m.alt && !m.alt_gr && chars.translated;
  if (wrap) ReleaseCtrlAltForChar(&released);
  SentKeys keys;
  for (char16_t c : chars.text) keys.emplace_back(UnicodeToKeysym(c), 0);
  ReleaseWhatThePressSent(sided, down, &keys);
  int r = 0;
  for (const auto& [ks, hint] : keys) r = SendKeyEvent(ks, down);
  if (wrap) RepressCtrlAltAfterChar(released);
  return r;
}

void InputEventSender::ReleaseWhatThePressSent(uint32_t sided, bool down, SentKeys* keys) {
  if (down) {
    if (keys->empty()) pressed_.erase(sided);
    else pressed_[sided] = *keys;
    return;
  }
  auto it = pressed_.find(sided);
  if (it == pressed_.end()) return;
  if (it->second != *keys) {
    WriteLog(1, "ZAV : key 0x%x released as it was pressed (the modifiers changed while it was down)", sided);
    *keys = it->second;
  }
  pressed_.erase(it);
}

int InputEventSender::SendLayoutCharAsKeys(char16_t ch) {
  if (!process_char_event_) return 0;
  if (process_double_char_) {
    process_double_char_ = false;
    const bool ctrl = Down(sided_state_, 162) || Down(sided_state_, 163);
    const bool alt = Down(sided_state_, 164) || Down(sided_state_, 165);
    const bool alt_gr = IsAltGrDown();
    std::array<bool, 4> released{};
    if (ctrl && alt && !alt_gr) ReleaseCtrlAltForChar(&released);
  } else {
    process_char_event_ = false;
  }
  const uint32_t ks = GreekCharToKeysym(ch).value_or(ch);
  const int r = SendKeyEvent(ks, true);
  if (r < 0) return r;
  return SendKeyEvent(ks, false);
}

int InputEventSender::SendCharAsKeys(char16_t ch) {
  if (!process_char_event_) return 0;
  if (process_double_char_) {
    process_double_char_ = false;
    const bool ctrl = Down(sided_state_, 162) || Down(sided_state_, 163);
    const bool alt = Down(sided_state_, 164) || Down(sided_state_, 165);
    const bool alt_gr = IsAltGrDown();
    std::array<bool, 4> released{};
    if (ctrl && alt && !alt_gr) ReleaseCtrlAltForChar(&released);
  } else {
    process_char_event_ = false;
  }
  const uint32_t ks = UnicodeToKeysym(ch);
  const int r = SendKeyEvent(ks, true);
  if (r < 0) return r;
  return SendKeyEvent(ks, false);
}

// ---------------------------------------------------------------- pointer

void InputEventSender::SetRemoteCursorHotspot(int hotspot_x, int hotspot_y, int width, int height) {
  hotspot_x_ = hotspot_x;
  hotspot_y_ = hotspot_y;
  cursor_width_ = width;
  cursor_height_ = height;
}

void InputEventSender::SetRemoteMachineRect(int width, int height) {
  remote_machine_width_ = width;
  remote_machine_height_ = height;
}

void InputEventSender::ResetClampJitter() { g_clamp_jitter = 0; }

int InputEventSender::ProcessPointerEvent(int x, int y, uint32_t key_state, uint32_t message, const PointerView& view,
                                          bool send) {
  if (message != kWmMouseMove) return MapAndSendPointer(x, y, key_state, view, send);
  if (TimeGetTime() - last_move_time_ <= kMoveIntervalMs) return kDroppedMove;
  const int r = MapAndSendPointer(x, y, key_state, view, send);
  last_move_time_ = TimeGetTime();
  return r;
}

int InputEventSender::MapAndSendPointer(int x, int y, uint32_t key_state, const PointerView& v, bool send) {
  uint8_t mask = 0;
  if (key_state & kMkLeft) mask |= 1;
  if (key_state & kMkMiddle) mask |= 2;
  if (key_state & kMkRight) mask |= 4;
  if (key_state & kMkX1) mask |= 32;
  if (key_state & kMkX2) mask |= 64;
  const int16_t wheel = static_cast<int16_t>((key_state >> 16) & 0xFFFF);
  if (wheel > 0) mask += 8;
  if (wheel < 0) mask += 16;

  if (handler_) {
    // Non-zero only while a drag cursor the host drew for local files is shown.
    const auto drag = handler_->DragCursorMetrics();
    SetRemoteCursorHotspot(drag.hot_x, drag.hot_y, drag.width, drag.height);
  }
  int hx = 0, hy = 0;
  if (!MapToHost(x, y, v, &hx, &hy)) return 0;
  int r = SendPointerEvent(hx, hy, mask, send);
  if (wheel != 0 && r >= 0) r = SendPointerEvent(hx, hy, 0, send);
  return r;
}

bool InputEventSender::MapToHost(int x, int y, const PointerView& v, int* host_x, int* host_y) const {
  const int mon_w = v.monitor_width;
  const int mon_h = v.monitor_height - 20;
  if (v.original_view && v.remote_width % 8 != 0 && !v.full_screen_fit) x = x + x / 120;
  const int cx = x + v.scroll_x + hotspot_x_ - cursor_width_ / 2;
  const int cy = y + v.scroll_y + hotspot_y_ - cursor_height_ / 2;
  long long X = 0, Y = 0;
  if (v.full_screen_fit) {
    if (mon_w <= 0 || mon_h <= 0) return false;
    X = std::lroundf(static_cast<float>(cx) / static_cast<float>(mon_w) * static_cast<float>(v.remote_width));
    Y = std::lroundf(static_cast<float>(cy) / static_cast<float>(mon_h) * static_cast<float>(v.remote_height));
  } else {
    if (v.divisor == 0) return false;
    X = static_cast<long long>(cx) * v.multiplier / v.divisor;
    Y = static_cast<long long>(cy) * v.multiplier / v.divisor;
  }
  if (!v.original_view || host_os_ == 4) {
    if (v.client_width <= 0 || v.client_height <= 0) return false;
    X = static_cast<long long>(x + hotspot_x_ - cursor_width_ / 2) * v.remote_width / v.client_width;
    Y = static_cast<long long>(y + hotspot_y_ - cursor_height_ / 2) * v.remote_height / v.client_height;
  }
  *host_x = static_cast<int>(X + v.offset_x);
  *host_y = static_cast<int>(Y + v.offset_y);
  return true;
}

int InputEventSender::SendWheel(int delta) {
  uint8_t bit = 8;
  if (delta < 0) {
    bit = 16;
    delta = -delta;
  }
  int r = 0;
  for (int n = delta; n > 0; n -= 120) {
    const int x = last_raw_x_, y = last_raw_y_;
    const uint8_t mask = last_raw_mask_;
    r = SendPointerEvent(x, y, static_cast<uint8_t>(mask | bit), true);
    if (r < 0) return r;
    r = SendPointerEvent(x, y, static_cast<uint8_t>(mask & ~bit), true);
    if (r < 0) return r;
  }
  return r;
}

int InputEventSender::SendPointerEvent(int x, int y, uint8_t mask, bool send) {
  last_raw_x_ = x;
  last_raw_y_ = y;
  last_raw_mask_ = mask;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  int jitter = g_clamp_jitter.load();
  if (jitter > 5) jitter = 0;
  if (x > remote_machine_width_) x = remote_machine_width_ - jitter;
  if (y > remote_machine_height_) y = remote_machine_height_ - jitter;
  g_clamp_jitter = jitter + 1;
  last_host_x_ = x;
  last_host_y_ = y;
  protocol::PointerEventRecord rec;
  rec.button_mask = mask;
  rec.x = static_cast<uint16_t>(x);
  rec.y = static_cast<uint16_t>(y);
  if (handler_ && send) return handler_->SendPointerEvent(rec);
  return 0;
}

}  // namespace viewer
