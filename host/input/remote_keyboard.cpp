#include "host/input/remote_keyboard.h"

#include "base/logger.h"
#include "host/input/keysym_tables.h"

namespace host::input {

namespace {
constexpr uint32_t kCapsLockKeysym = 0xFFE5;
constexpr const char* kKeyEventFailed = "Exception while processing key event";
}  // namespace

RemoteKeyboard::RemoteKeyboard(InputTargets targets) : injector_(targets) {}

void RemoteKeyboard::ProcessKeyEvent(uint32_t keysym, bool down) {
  injector_.set_layout_mode(false);
  const bool up = !down;
  if (const VkLookup key = KeysymToVk(keysym); key.found) {
    injector_.InjectKey(key.vk, up, key.extended);
    return;
  }
  if (const UnicodeLookup unit = KeysymToUnicode(keysym); unit.found) {
    if (!injector_.InjectChar(unit.unit, up)) WriteLog(0, "%s", kKeyEventFailed);
    return;
  }
  WriteLog(0, "Unknown Keysym.Injecting as Unicode character");
  if (keysym == kCapsLockKeysym) {
    WriteLog(0, "%s", kKeyEventFailed);
    return;
  }
  platform::input::KeyboardInput key;
  key.vk = 0;
  key.scan = static_cast<uint16_t>(keysym & 0xFFFF);
  key.flags = platform::input::KEYEVENTF_UNICODE | (up ? platform::input::KEYEVENTF_KEYUP : 0);
  const InputTargets& targets = injector_.targets();
  const bool blocked = targets.blocked();
  WriteLog(0, "mBlockInput %d", blocked ? 1 : 0);
  if (blocked) {
    if (WriteInputMailslot(targets.mailslot, MakeKeyboardMailslotRecord(key))) return;
    if (!targets.input->SendKeyboardInput(key)) {
      WriteLog(0, "Error in injecting input as unicode fallback");
      WriteLog(0, "%s", kKeyEventFailed);
    }
    return;
  }
  if (!targets.input->SendKeyboardInput(key)) {
    WriteLog(0, "Error in injecting input as unicode");
    WriteLog(0, "%s", kKeyEventFailed);
  }
}

void RemoteKeyboard::ProcessKeyEventByLayout(uint32_t value, bool down) {
  injector_.set_layout_mode(true);
  const bool up = !down;
  if (const VkLookup key = KeysymToVk(value); key.found) {
    injector_.InjectKey(key.vk, up, key.extended);
    return;
  }
  if (value == kCapsLockKeysym) {
    WriteLog(0, "%s", kKeyEventFailed);
    return;
  }
  auto ch = static_cast<uint16_t>(value & 0xFFFF);
  if (const VkLookup us = UsCharToVk(value); us.found && injector_.IsModifierPressed()) ch = us.vk;
  if (!injector_.InjectChar(ch, up)) WriteLog(0, "%s", kKeyEventFailed);
}

}  // namespace host::input
