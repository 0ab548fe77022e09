#include "host/input/tool_switch_keys.h"

#include <cstdlib>

#include "base/text.h"
#include "host/app/os_facts.h"

namespace host {

using platform::input::KEYEVENTF_KEYUP;
using platform::input::KeyboardInput;

bool IsTruthyValue(std::u16string_view text) {
  return EqualsIgnoreCaseW(text, u"1") || EqualsIgnoreCaseW(text, u"true") || EqualsIgnoreCaseW(text, u"yes") ||
         EqualsIgnoreCaseW(text, u"on");
}

bool AllowVisibleShortcuts() {
  // The value is read into 32 units with room for the terminator: longer values count as unset.
  constexpr size_t kBufferUnits = 32;
  const char* raw = std::getenv("ZAV_STYLUS_ALLOW_VISIBLE_SHORTCUTS");
  if (!raw) return false;
  const std::u16string value = base::Utf8ToWide(raw);
  if (value.empty() || value.size() >= kBufferUnits) return false;
  return IsTruthyValue(value);
}

bool ToolSwitchKeys::Send(std::initializer_list<KeyboardInput> keys) {
  if (!input_) return false;
  size_t inserted = 0;
  for (const auto& k : keys) {
    if (!input_->SendKeyboardInput(k)) break;
    ++inserted;
  }
  return inserted == keys.size();
}

bool ToolSwitchKeys::TapKey(uint16_t vk) { return Send({{vk, 0, 0}, {vk, 0, KEYEVENTF_KEYUP}}); }

bool ToolSwitchKeys::SendKeyChord(uint16_t modifier, uint16_t vk) {
  return Send({{modifier, 0, 0}, {vk, 0, 0}, {vk, 0, KEYEVENTF_KEYUP}, {modifier, 0, KEYEVENTF_KEYUP}});
}

bool ToolSwitchKeys::OneNoteKeyTipFallback(bool eraser) {
  if (!TapKey(kVkMenu)) return false;
  clock_.SleepMs(kKeyTipPauseMs);
  if (!TapKey('D')) return false;
  clock_.SleepMs(kKeyTipPauseMs);
  return TapKey(eraser ? 'G' : 'P');
}

}  // namespace host
