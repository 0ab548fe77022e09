#pragma once
// Tooltip windows: a tool (a window) registered with a tooltip shows its text in a small window near
// the pointer once the pointer has rested on it for the hover delay; moving off, pressing a button or
// leaving hides it. Tools are watched by subclassing, so their own procedures need not relay anything.
// The delay runs on the window system's timers (base::Clock), so tests drive it with a fake clock.
#include <string>

#include "platform/ui/ui_types.h"

namespace ui {

inline constexpr char kToolTipClass[] = "tooltips_class32";
inline constexpr UINT TTM_ADDTOOL = 0x0432, TTM_DELTOOL = 0x0433, TTM_UPDATETIPTEXT = 0x0439, TTM_GETTEXT = 0x0438;
inline constexpr UINT TTF_IDISHWND = 0x1, TTF_SUBCLASS = 0x10;
inline constexpr DWORD TTS_ALWAYSTIP = 0x1, TTS_NOPREFIX = 0x2;
inline constexpr UINT kToolTipDelayMs = 500;

struct TOOLINFO {
  UINT uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  HWND hwnd = nullptr;   // the tool's owner
  UINT_PTR uId = 0;      // the tool window (TTF_IDISHWND)
  std::string text;      // UTF-8
};

// A tooltip window owned by `owner`: above everything, never focused, hidden until a tool asks.
// TTM_ADDTOOL registers (or re-registers, replacing the text) a tool; TTM_UPDATETIPTEXT changes its
// text; TTM_DELTOOL forgets it; TTM_GETTEXT copies a tool's text into the TOOLINFO.
HWND CreateToolTipWindow(HWND owner, DWORD style = TTS_ALWAYSTIP);

}  // namespace ui
