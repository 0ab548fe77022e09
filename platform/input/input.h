#pragma once
// Keyboard and pointer injection into the interactive desktop, in the terms the host's input code
// speaks: Windows virtual keys, set-1 scan codes and the key and mouse flags of the product's wire
// and mailslot records. Backends: X11Input (XTest, libxkbcommon layouts) and FakeInput (records
// events, fixed US layout).
#include <array>
#include <cstdint>

namespace platform::input {

// Key event flags (the values the mailslot record carries).
inline constexpr uint32_t KEYEVENTF_EXTENDEDKEY = 0x0001;
inline constexpr uint32_t KEYEVENTF_KEYUP = 0x0002;
inline constexpr uint32_t KEYEVENTF_UNICODE = 0x0004;

// Mouse event flags.
inline constexpr uint32_t MOUSEEVENTF_MOVE = 0x0001;
inline constexpr uint32_t MOUSEEVENTF_LEFTDOWN = 0x0002;
inline constexpr uint32_t MOUSEEVENTF_LEFTUP = 0x0004;
inline constexpr uint32_t MOUSEEVENTF_RIGHTDOWN = 0x0008;
inline constexpr uint32_t MOUSEEVENTF_RIGHTUP = 0x0010;
inline constexpr uint32_t MOUSEEVENTF_MIDDLEDOWN = 0x0020;
inline constexpr uint32_t MOUSEEVENTF_MIDDLEUP = 0x0040;
inline constexpr uint32_t MOUSEEVENTF_XDOWN = 0x0080;
inline constexpr uint32_t MOUSEEVENTF_XUP = 0x0100;
inline constexpr uint32_t MOUSEEVENTF_WHEEL = 0x0800;
inline constexpr uint32_t MOUSEEVENTF_HWHEEL = 0x1000;
inline constexpr uint32_t MOUSEEVENTF_ABSOLUTE = 0x8000;
inline constexpr int32_t WHEEL_DELTA = 120;
// Absolute coordinates are normalised to 0..65535 across the desktop.
inline constexpr int32_t kAbsoluteRange = 65535;

// Virtual keys the input code names.
inline constexpr uint8_t VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_CAPITAL = 0x14;
inline constexpr uint8_t VK_DELETE = 0x2E, VK_LWIN = 0x5B, VK_RWIN = 0x5C;
inline constexpr uint8_t VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3;
inline constexpr uint8_t VK_LMENU = 0xA4, VK_RMENU = 0xA5;

struct KeyboardInput {
  uint16_t vk = 0;
  uint16_t scan = 0;  // the UTF-16 code unit when KEYEVENTF_UNICODE is set
  uint32_t flags = 0;
  bool operator==(const KeyboardInput&) const = default;
};

struct MouseInput {
  uint32_t flags = 0;
  int32_t dx = 0;
  int32_t dy = 0;
  int32_t data = 0;  // wheel delta, or the X button (1 or 2)
  bool operator==(const MouseInput&) const = default;
};

// A keyboard layout: high 16 bits the layout id (0x0409 US, 0x041B Slovak, 0xF014 Turkish F ...),
// low 16 bits the backend's own index of the layout.
using KeyboardLayout = uint32_t;
inline constexpr uint16_t LayoutId(KeyboardLayout layout) { return static_cast<uint16_t>(layout >> 16); }

// Key state for the layout probes: index by virtual key; 0x80 = held, bit 0 of VK_CAPITAL = toggled.
using KeyState = std::array<uint8_t, 256>;

class InputInjector {
 public:
  virtual ~InputInjector() = default;

  // Injects one key event. False when nothing was injected.
  virtual bool SendKeyboardInput(const KeyboardInput& input) = 0;
  // The system's reason the last key event injected nothing; 0 when it gave none (a layout without
  // the key is no system error).
  virtual uint32_t LastInjectionError() { return 0; }
  // Moves, presses buttons and turns the wheel as `input.flags` say, in that order. Absolute moves
  // are normalised over the whole desktop; relative moves are in pixels and never accelerated.
  virtual void SendMouseInput(const MouseInput& input) = 0;
  virtual void SetCursorPos(int32_t x, int32_t y) = 0;
  virtual bool GetCursorPos(int32_t* x, int32_t* y) = 0;

  // Set-1 scan code of a virtual key (0 when the key has none).
  virtual uint16_t MapVirtualKeyToScan(uint8_t vk) = 0;
  // Whether the key is down on the desktop now (the generic Shift/Ctrl/Alt keys answer for either side).
  virtual bool IsKeyDown(uint8_t vk) = 0;
  virtual bool IsCapsLockOn() = 0;
  // The Scroll Lock light; a backend without one answers false.
  virtual bool IsScrollLockOn() { return false; }

  // The layout that typing into the window in front uses; false when there is no such window.
  virtual bool GetForegroundKeyboardLayout(KeyboardLayout* layout) = 0;
  virtual KeyboardLayout GetThreadKeyboardLayout() = 0;
  // Key and modifiers that type `ch`: low byte the virtual key, bit 8 Shift, bit 9 Ctrl, bit 10 Alt;
  // -1 when the layout has no such key.
  virtual int16_t VkKeyScanEx(char16_t ch, KeyboardLayout layout) = 0;
  // What the key types in the given key state: the number of code units written to `out`, 0 for
  // none, -1 for a dead key.
  virtual int ToUnicodeEx(uint8_t vk, const KeyState& state, char16_t* out, int capacity,
                          KeyboardLayout layout) = 0;

  // Blocks (true) or unblocks the local user's keyboard and pointer; injected input still passes.
  virtual bool BlockInput(bool block) = 0;
};

}  // namespace platform::input
