#pragma once
// The session's low-level keyboard hook: while a viewer window has the keyboard, keys the local
// desktop would act on (the Windows and menu keys, Alt+Tab, Ctrl+Esc, browser and media keys,
// PrintScreen, F10) are swallowed and handed to the frame window as posted messages, which turns them
// into key records for the host. The keyboard is held for the frame while it is active and system
// shortcuts are off, so that the desktop's own grabs do not take those keys first.
#include <atomic>
#include <cstdint>

#include "platform/ui/keyboard_hook.h"
#include "platform/ui/ui_types.h"

namespace viewer {

// Process-wide, as the frame's commands and the PrintScreen hand-off write them.
struct KeyboardHookOptions {
  bool send_key_combinations = false;   // 40086 "Send Key Combinations"
  bool enable_system_shortcuts = false; // 51012 "Enable System Shortcuts"
  bool remap_cmd_shortcuts = false;     // 51014 "Remap Cmd Key in Shortcuts"
  bool frame_active = false;
  bool print_screen_active = false;     // SuitePrintScreenActive
  bool print_screen_swallow = false;    // SuitePrintScreenSwallow
};

// Modifiers as the hook reads them (any of the generic, left or right keys).
struct HeldModifiers {
  bool ctrl = false, alt = false, shift = false;
};

// What the hook does with one key event: pass it on, or swallow it and maybe post a message to the
// frame (WM_KEYDOWN / WM_KEYUP with the virtual key, or WM_SYSCOMMAND with a command code).
struct HookDecision {
  bool swallow = false;
  ui::UINT post = 0;
  ui::WPARAM wparam = 0;
  ui::LPARAM lparam = 0;
  bool operator==(const HookDecision&) const = default;
};

// The lParam of a forwarded release: previous state down, transition up.
inline constexpr ui::LPARAM kForwardedReleaseLParam = static_cast<ui::LPARAM>(0xC0000001u);

HookDecision DecideHookAction(const KeyboardHookOptions& options, const HeldModifiers& mods, ui::UINT message,
                              const ui::KBDLLHOOKSTRUCT& event);

// Installs the hook for `frame` (log "Low level hook Initialized"); 1 when installed.
int InstallKeyboardHook(ui::HWND frame);
// Options and flags the hook reads; the frame's activation also holds or releases the keyboard (on the
// frame's thread).
void SetHookSendKeyCombinations(bool on);
// Forgets the modifiers the hook saw held, so a combination begun before a change of option is not
// finished under the new one.
void ClearHookHeldModifiers();
void SetHookSystemShortcuts(bool on);
void SetHookRemapCmdShortcuts(bool on);
void SetHookFrameActive(ui::HWND frame, bool active);
std::atomic<bool>& SuitePrintScreenActive();
std::atomic<bool>& SuitePrintScreenSwallow();
// PrintScreen events that reached the hook while the hand-off was active. Keys made on the local
// display reach the hook later, on the frame's thread: the hand-off waits for its own to have passed
// before lowering its flags, else the hook would take them for the user's and post 611.
uint64_t SuitePrintScreenKeysSeen();
// Whether the session's frame is active, so that keys made on the local display come to the hook.
bool HookFrameActive();

}  // namespace viewer
