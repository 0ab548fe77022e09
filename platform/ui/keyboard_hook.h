#pragma once
// The low-level keyboard hook and the input-method results of the window system. A hook sees every key
// event of the process's windows before it becomes a window message and may swallow it; while a
// window holds the keyboard, keys that the desktop (the window manager's shortcuts, media keys) would
// take first come to the process instead. Committed input-method text reaches a window as
// WM_IME_COMPOSITION with GCS_RESULTSTR; the window reads it with ImmTakeResultString.
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/ui_types.h"

namespace ui {

struct KBDLLHOOKSTRUCT {
  DWORD vkCode = 0;
  DWORD scanCode = 0;
  DWORD flags = 0;
  DWORD time = 0;
};
inline constexpr DWORD LLKHF_EXTENDED = 0x01, LLKHF_ALTDOWN = 0x20, LLKHF_UP = 0x80;
inline constexpr UINT WM_IME_COMPOSITION = 0x010F;
inline constexpr LPARAM GCS_RESULTSTR = 0x800;

// `message` is WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP; true swallows the event. The hook
// runs on the UI thread that receives the key, before the message is queued.
using LowLevelKeyboardProc = std::function<bool(UINT message, const KBDLLHOOKSTRUCT& event)>;
// One hook for the process; an empty function removes it.
void SetLowLevelKeyboardHook(LowLevelKeyboardProc proc);
// Called by the window system for each key event; true when the hook swallowed it.
bool RunLowLevelKeyboardHook(UINT message, WPARAM vk, LPARAM lparam);

// The low-level mouse hook: it sees every mouse event of the process's windows, with the pointer in
// screen coordinates, before it becomes a window message, and may swallow it. `message` is one of
// WM_MOUSEMOVE to WM_MOUSEHWHEEL; `mouseData` holds the wheel delta of the wheel messages.
struct MSLLHOOKSTRUCT {
  POINT pt{};
  DWORD mouseData = 0;
  DWORD flags = 0;
  DWORD time = 0;
};
using LowLevelMouseProc = std::function<bool(UINT message, const MSLLHOOKSTRUCT& event)>;
// One hook for the process; an empty function removes it.
void SetLowLevelMouseHook(LowLevelMouseProc proc);
bool HasLowLevelMouseHook();
// Called by the window system for each mouse event; true when the hook swallowed it.
bool RunLowLevelMouseHook(UINT message, WPARAM wparam, POINT screen_pt);

// Every key of the display reported to `hwnd`'s top-level window until ReleaseKeyboard, whatever
// the desktop grabs for itself (done on the window's own thread); false when the display refused.
bool HoldKeyboard(HWND hwnd);
void ReleaseKeyboard(HWND hwnd);

// The text the input method committed to `hwnd` since the last call, in UTF-16; empty when none.
std::optional<std::u16string> ImmTakeResultString(HWND hwnd);
// For backends: the committed text (UTF-8) for the focus window, followed by the composition message.
void NotifyImeResult(HWND hwnd, const std::string& utf8);

}  // namespace ui
