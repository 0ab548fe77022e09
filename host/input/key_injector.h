#pragma once
// Injects the viewer's key events: remembers the modifiers the viewer holds, refuses
// Ctrl+Alt+Delete, turns the shortcut keys of one viewer type into Ctrl+letter, types characters
// through the foreground keyboard layout and falls back to Unicode input where the layout cannot.
#include <cstdint>
#include <optional>

#include "host/input/input_targets.h"

namespace host::input {

class KeyInjector {
 public:
  explicit KeyInjector(InputTargets targets);

  // One virtual-key event (through the mailslot while input is blocked).
  void InjectKey(uint8_t vk, bool up, bool extended);
  // Types one UTF-16 code unit. False when it could not be typed (already logged).
  bool InjectChar(uint16_t ch, bool up);
  // The key for `ch` in the VkKeyScan form (low byte key, bit 8 Shift, 9 Ctrl, 10 Alt), or nothing
  // when the character must be typed as Unicode.
  std::optional<uint16_t> SearchVirtualKey(uint16_t ch, platform::input::KeyboardLayout layout);
  bool IsModifierPressed();

  void set_layout_mode(bool on) { m_layoutMode = on; }
  bool layout_mode() const { return m_layoutMode; }
  void set_viewer_os(int32_t os) { m_viewerOS = os; }
  void set_viewer_version(int32_t version) { m_viewerVersion = version; }
  // The older release: no Ctrl-letter shortcuts for any viewer, and no Slovak or Polish exception.
  void set_older_rules(bool on) { m_olderRules = on; }

  bool ctrl_down() const { return m_ctrlDown; }
  bool alt_down() const { return m_altDown; }
  bool shift_down() const { return m_shiftDown; }
  bool win_down() const { return m_winDown; }
  bool delete_down() const { return m_deleteDown; }

  const InputTargets& targets() const { return targets_; }

 private:
  bool IsCtrlRemapViewer() const { return !m_olderRules && m_viewerOS == 12 && m_viewerVersion > 7742; }
  bool IsDeadKey(uint16_t scan, platform::input::KeyboardLayout layout);
  bool IsOneKeyEventChar(uint16_t ch, uint16_t scan, platform::input::KeyboardLayout layout);
  bool IsInvariantToCapsLock(uint8_t vk, platform::input::KeyboardLayout layout);
  bool IsInvariantToShift(uint8_t vk, platform::input::KeyboardLayout layout);
  bool IsInvariant(uint8_t vk, uint8_t state_vk, uint8_t state_value,
                   platform::input::KeyboardLayout layout);
  bool UnicodeFallback(uint16_t ch, bool up);

  InputTargets targets_;
  bool m_ctrlDown = false;
  bool m_altDown = false;
  bool m_deleteDown = false;
  bool m_shiftDown = false;
  bool m_winDown = false;
  bool m_layoutMode = false;
  int32_t m_viewerOS = 0;
  int32_t m_viewerVersion = 0;
  bool m_olderRules = false;
};

// Ctrl down, letter down, letter up, Ctrl up: four separate events, straight to the desktop.
void sendCtrlCombo(platform::input::InputInjector& input, uint8_t letter);

// Releases the Shift, Ctrl and Alt keys that are down on the host: the left and right ones on an NT
// platform, the generic ones on any other.
void ReleaseModifierKeys(platform::input::InputInjector& input, bool nt_platform);

// Builds the host's key mapper once at start-up: the keysym tables, and a log line "Found dead key"
// for each accent character that is a dead key on the local layout.
void BuildKeysymVkTables(platform::input::InputInjector& input);

// One key event for a keysym through the host's key mapper (Super_L and Super_R are the Windows keys,
// not extended).
void SendKeysymEvent(platform::input::InputInjector& input, uint32_t keysym, bool down);
void SendKeysymEvent(uint32_t keysym, bool down);  // through the process's injector

}  // namespace host::input
