#pragma once
// The per-connection key and pointer sender: turns the window procedures' key messages, characters
// and mouse messages into key records (message 4) and pointer records (message 5) for the host, with
// the dead-key, modifier and pointer bookkeeping that needs. Created by the route set-up with the
// connection's handler; a reconnection makes a new one, so all of its state starts clear.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "common/protocol/records.h"
#include "platform/input/key_layout.h"

namespace viewer {

class IHostMessageWriter;

// What the sender asks of the local keyboard, outside its own bookkeeping.
class ILocalKeyboard {
 public:
  virtual ~ILocalKeyboard() = default;
  virtual bool IsKeyDown(int vk) = 0;  // as the key messages so far left it
  virtual bool IsCapsLockOn() = 0;
};

// The local keyboard of the calling UI thread (the window system's key state).
ILocalKeyboard& UiLocalKeyboard();

// Which of the characters ` \u00b4 ^ \u00a8 \u00b0 \u00b8 ~ the local layout types with a dead key,
// each logged as it is found; the layout's dead-key memory is left clear. Run once per process, on
// the thread whose keys the layout translates.
std::vector<char16_t> StartupDeadKeyProbe(platform::input::KeyLayout& layout);

// The display's geometry and view, as the display window knows it when a mouse message arrives.
struct PointerView {
  int multiplier = 100;  // scale fraction of the view
  int divisor = 100;
  int scroll_x = 0, scroll_y = 0;
  int remote_width = 0, remote_height = 0;
  int client_width = 0, client_height = 0;    // the display window's client area
  int monitor_width = 0, monitor_height = 0;  // the monitor the display's frame is on
  bool full_screen_fit = false;
  bool original_view = false;
  int offset_x = 0, offset_y = 0;
};

class InputEventSender {
 public:
  static constexpr int kDroppedMove = 6;
  static constexpr int kMoveIntervalMs = 20;

  // `handler`, `layout` and `keyboard` may be null (nothing sent / nothing typed / all keys up).
  InputEventSender(IHostMessageWriter* handler, platform::input::KeyLayout* layout, ILocalKeyboard* keyboard);

  void SetHostInfo(int32_t build, int32_t os_code);
  void SetMacHostMode(int32_t host_platform) { mac_host_mode_ = host_platform == 2; }
  // The session's Send Key Combinations setting, handed over before each key the frame translates.
  void SetSendKeyCombinations(bool on) { send_key_combinations_.store(on); }
  bool send_key_combinations() const { return send_key_combinations_.load(); }
  void SetViewOnlyQuery(std::function<bool()> is_view_only) { is_view_only_ = std::move(is_view_only); }
  // Whether the newer translation (ProcessKeyEvent, SendLayoutCharAsKeys) applies to this host.
  bool UsesNewKeyPath() const;

  // ---- keys ----
  int ProcessKeyEvent(uint32_t vk, uint32_t lparam);
  int ProcessKeyEventLegacy(uint32_t vk, uint32_t lparam);
  int SendLayoutCharAsKeys(char16_t ch);
  int SendCharAsKeys(char16_t ch);
  int SendKeyEvent(uint32_t keysym, bool down);
  int SendKeyEventWithVk(uint32_t keysym, bool down, uint16_t code_hint);
  int SendKeyEventOfKind(uint32_t keysym, bool down, uint16_t code_hint, uint8_t kind);
  // Committed input-method text: a press and a release per UTF-16 unit, the unit itself as the value.
  int SendTextAsKeys(std::u16string_view text);
  void ReleaseHeldModifiers();
  void SetWinKeyHeld(bool held) { win_key_held_ = held; }
  bool WinKeyHeld() const { return win_key_held_; }

  // ---- pointer ----
  int ProcessPointerEvent(int x, int y, uint32_t key_state, uint32_t message, const PointerView& view, bool send);
  // The host pixel under display-window pixel x, y, as pointer events are placed; false when the view
  // has no size yet.
  bool MapToHost(int x, int y, const PointerView& view, int* host_x, int* host_y) const;
  int SendWheel(int delta);
  int SendPointerEvent(int x, int y, uint8_t mask, bool send);
  std::pair<int, int> GetLastPointerPos() const { return {last_host_x_, last_host_y_}; }
  void SetRemoteCursorHotspot(int hotspot_x, int hotspot_y, int width, int height);
  void SetRemoteMachineRect(int width, int height);
  // The process-wide clamp counter back to its start (a fresh process).
  static void ResetClampJitter();

 private:
  struct Modifiers {
    bool ctrl = false, shift = false, alt = false, left_alt = false, right_alt = false, alt_gr = false;
  };
  struct Chars {
    bool translated = false;
    std::u16string text;
  };

  int Preamble(uint32_t vk, uint32_t lparam, bool legacy, bool* down, bool* extended, uint32_t* sided,
               Modifiers* mods);
  Chars TranslateKeyToChars(uint32_t vk, bool down);
  static bool IsDoubleDeadKey(char16_t first, char16_t second);
  // What the key types with Ctrl and Alt let go; the first unit in `out`.
  int TranslateWithoutCtrlAlt(uint32_t vk, char16_t* out);
  // Right Alt with Left Control, as Windows reports AltGr.
  bool IsAltGrDown() const;
  int CallToUnicode(const platform::input::KeyState& state, uint32_t vk, char16_t* buf);
  char16_t ControlCharToLetter(char16_t c) const;
  std::optional<uint32_t> GreekCharToKeysym(char16_t c) const;
  uint32_t UnicodeToKeysym(char16_t c) const;
  uint32_t AltKeysym(uint32_t keysym) const;  // Meta_L for Alt in Mac-host mode
  int ReleaseCtrlAltForChar(std::array<bool, 4>* released);
  int RepressCtrlAltAfterChar(const std::array<bool, 4>& released);
  int Write(protocol::KeyEventRecord record, bool caps_rule);
  // What a character key's press sent (keysym and code hint), so that its release lets go of the same
  // even when a modifier was let go first (AltGr before the key): the host would hold the key for ever.
  using SentKeys = std::vector<std::pair<uint32_t, uint16_t>>;
  void ReleaseWhatThePressSent(uint32_t sided, bool down, SentKeys* keys);
  uint16_t Language() const { return layout_ ? layout_->LanguageId() : 0x0409; }
  bool CapsOn() const { return keyboard_ && keyboard_->IsCapsLockOn(); }
  int MapAndSendPointer(int x, int y, uint32_t key_state, const PointerView& view, bool send);

  IHostMessageWriter* handler_;
  platform::input::KeyLayout* layout_;
  ILocalKeyboard* keyboard_;
  std::function<bool()> is_view_only_;
  int32_t host_build_ = 0;
  int32_t host_os_ = 1;
  bool mac_host_mode_ = false;
  std::atomic<bool> send_key_combinations_{false};

  platform::input::KeyState key_state_{};
  platform::input::KeyState sided_state_{};
  bool dead_key_active_ = false;
  bool process_double_char_ = false;
  bool process_char_event_ = false;
  int delete_balance_ = 0;
  bool win_key_held_ = false;
  std::map<uint32_t, SentKeys> pressed_;  // by sided virtual key
  // The key state each held key was pressed in: its release is translated in it, so that a modifier
  // let go first does not turn a pending dead key into another.
  std::map<uint32_t, platform::input::KeyState> pressed_state_;

  int last_raw_x_ = 0, last_raw_y_ = 0;
  uint8_t last_raw_mask_ = 0;
  int last_host_x_ = 0, last_host_y_ = 0;
  uint32_t last_move_time_ = 0;
  int hotspot_x_ = 0, hotspot_y_ = 0, cursor_width_ = 0, cursor_height_ = 0;
  int remote_machine_width_ = 0, remote_machine_height_ = 0;
};

}  // namespace viewer
