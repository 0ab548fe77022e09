#pragma once
// In-process InputInjector for tests: records every injected event in order and answers the layout
// probes from a fixed US layout (layout 0x04090409). Key state follows the injected keys; tests can
// also hold keys, switch Caps Lock, remove the foreground window or make injection fail.
#include <mutex>
#include <set>
#include <vector>

#include "platform/input/input.h"

namespace platform::input {

struct RecordedInput {
  enum class Kind { kKey, kMouse, kSetCursor, kBlock };
  Kind kind = Kind::kKey;
  KeyboardInput key;
  MouseInput mouse;
  int32_t x = 0, y = 0;  // kSetCursor
  bool block = false;    // kBlock
};

class FakeInput : public InputInjector {
 public:
  static constexpr KeyboardLayout kUsLayout = 0x04090409;

  FakeInput() = default;

  bool SendKeyboardInput(const KeyboardInput& input) override;
  void SendMouseInput(const MouseInput& input) override;
  void SetCursorPos(int32_t x, int32_t y) override;
  bool GetCursorPos(int32_t* x, int32_t* y) override;
  uint16_t MapVirtualKeyToScan(uint8_t vk) override;
  bool IsKeyDown(uint8_t vk) override;
  bool IsCapsLockOn() override;
  bool IsScrollLockOn() override { return scroll_lock_; }
  bool GetForegroundKeyboardLayout(KeyboardLayout* layout) override;
  KeyboardLayout GetThreadKeyboardLayout() override;
  int16_t VkKeyScanEx(char16_t ch, KeyboardLayout layout) override;
  int ToUnicodeEx(uint8_t vk, const KeyState& state, char16_t* out, int capacity,
                  KeyboardLayout layout) override;
  bool BlockInput(bool block) override;
  uint32_t LastInjectionError() override;

  // What was injected, in order.
  std::vector<RecordedInput> events() const;
  std::vector<KeyboardInput> key_events() const;
  std::vector<MouseInput> mouse_events() const;
  void ClearEvents();

  void SetKeyDown(uint8_t vk, bool down);
  void SetCapsLock(bool on) { caps_lock_ = on; }
  void SetScrollLock(bool on) { scroll_lock_ = on; }
  void SetForegroundWindow(bool present) { foreground_ = present; }
  // `error`: the reason a failed key event reports.
  void SetInjectionFails(bool fails, uint32_t error = 0) {
    injection_fails_ = fails;
    injection_error_ = error;
  }
  // Desktop size used to turn absolute moves into a cursor position.
  void SetDesktopSize(int32_t width, int32_t height) { desktop_w_ = width; desktop_h_ = height; }

 private:
  mutable std::mutex mu_;
  std::vector<RecordedInput> events_;
  std::set<uint8_t> held_;
  bool caps_lock_ = false;
  bool scroll_lock_ = false;
  bool foreground_ = true;
  bool injection_fails_ = false;
  uint32_t injection_error_ = 0;
  int32_t cursor_x_ = 0, cursor_y_ = 0;
  int32_t desktop_w_ = 1920, desktop_h_ = 1080;
};

}  // namespace platform::input
