#pragma once
// The keystrokes of the drawing-tool switching: single taps, modifier chords, Photoshop's tool keys
// and the OneNote ribbon key tips, which only the environment variable
// ZAV_STYLUS_ALLOW_VISIBLE_SHORTCUTS allows (they show on screen).
#include <cstdint>
#include <string_view>

#include "base/clock.h"
#include "platform/input/input.h"

namespace host {

inline constexpr uint16_t kVkEscape = 0x1B;
inline constexpr uint16_t kVkMenu = 0x12;
inline constexpr int64_t kKeyTipPauseMs = 20;

// "1", "true", "yes" or "on", ignoring case.
bool IsTruthyValue(std::u16string_view text);
// Read at every use; unset, empty or 32 characters and longer: false.
bool AllowVisibleShortcuts();

class ToolSwitchKeys {
 public:
  // `input` null: every keystroke is refused.
  ToolSwitchKeys(platform::input::InputInjector* input, base::Clock& clock) : input_(input), clock_(clock) {}

  // Press and release; true when both were inserted.
  bool TapKey(uint16_t vk);
  // Modifier press, key press, key release, modifier release; true when all four were inserted.
  bool SendKeyChord(uint16_t modifier, uint16_t vk);
  bool SendAltChord(uint16_t vk) { return SendKeyChord(kVkMenu, vk); }
  bool PhotoshopToolKey(bool eraser) { return TapKey(eraser ? 'E' : 'B'); }
  // Alt, D, then G for the eraser or P for the pen, 20 ms apart; the first refused tap ends it.
  bool OneNoteKeyTipFallback(bool eraser);

 private:
  bool Send(std::initializer_list<platform::input::KeyboardInput> keys);

  platform::input::InputInjector* input_;
  base::Clock& clock_;
};

}  // namespace host
