#include "platform/ui/x11_keymap.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include "platform/ui/ui_constants.h"

namespace ui {

VirtualKey KeysymToVirtualKey(uint32_t ks) {
  if (ks >= XK_a && ks <= XK_z) return {static_cast<UINT>('A' + (ks - XK_a)), false};
  if (ks >= XK_A && ks <= XK_Z) return {static_cast<UINT>('A' + (ks - XK_A)), false};
  if (ks >= XK_0 && ks <= XK_9) return {static_cast<UINT>('0' + (ks - XK_0)), false};
  if (ks >= XK_F1 && ks <= XK_F24) return {static_cast<UINT>(VK_F1 + (ks - XK_F1)), false};
  if (ks >= XK_KP_0 && ks <= XK_KP_9) return {static_cast<UINT>(VK_NUMPAD0 + (ks - XK_KP_0)), false};
  switch (ks) {
    case XK_BackSpace: return {VK_BACK, false};
    case XK_Tab:
    case XK_ISO_Left_Tab: return {VK_TAB, false};
    case XK_Return: return {VK_RETURN, false};
    case XK_KP_Enter: return {VK_RETURN, true};
    case XK_Escape: return {VK_ESCAPE, false};
    case XK_space: return {VK_SPACE, false};
    case XK_Shift_L:
    case XK_Shift_R: return {VK_SHIFT, false};
    case XK_Control_L: return {VK_CONTROL, false};
    case XK_Control_R: return {VK_CONTROL, true};
    case XK_Alt_L:
    case XK_Meta_L: return {VK_MENU, false};
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift: return {VK_MENU, true};
    case XK_Super_L: return {VK_LWIN, true};
    case XK_Super_R: return {VK_RWIN, true};
    case XK_Menu: return {VK_APPS, true};
    case XK_Pause: return {VK_PAUSE, false};
    case XK_Caps_Lock: return {VK_CAPITAL, false};
    case XK_Num_Lock: return {VK_NUMLOCK, true};
    case XK_Scroll_Lock: return {VK_SCROLL, false};
    case XK_Print: return {VK_SNAPSHOT, true};
    case XK_Insert: return {VK_INSERT, true};
    case XK_Delete: return {VK_DELETE, true};
    case XK_Home: return {VK_HOME, true};
    case XK_End: return {VK_END, true};
    case XK_Prior: return {VK_PRIOR, true};
    case XK_Next: return {VK_NEXT, true};
    case XK_Left: return {VK_LEFT, true};
    case XK_Up: return {VK_UP, true};
    case XK_Right: return {VK_RIGHT, true};
    case XK_Down: return {VK_DOWN, true};
    case XK_KP_Home: return {VK_HOME, false};
    case XK_KP_End: return {VK_END, false};
    case XK_KP_Prior: return {VK_PRIOR, false};
    case XK_KP_Next: return {VK_NEXT, false};
    case XK_KP_Left: return {VK_LEFT, false};
    case XK_KP_Up: return {VK_UP, false};
    case XK_KP_Right: return {VK_RIGHT, false};
    case XK_KP_Down: return {VK_DOWN, false};
    case XK_KP_Insert: return {VK_INSERT, false};
    case XK_KP_Delete: return {VK_DELETE, false};
    case XK_KP_Begin: return {VK_CLEAR, false};
    case XK_KP_Multiply: return {VK_MULTIPLY, false};
    case XK_KP_Add: return {VK_ADD, false};
    case XK_KP_Separator: return {VK_SEPARATOR, false};
    case XK_KP_Subtract: return {VK_SUBTRACT, false};
    case XK_KP_Decimal: return {VK_DECIMAL, false};
    case XK_KP_Divide: return {VK_DIVIDE, true};
    case XK_semicolon: return {VK_OEM_1, false};
    case XK_equal: return {VK_OEM_PLUS, false};
    case XK_comma: return {VK_OEM_COMMA, false};
    case XK_minus: return {VK_OEM_MINUS, false};
    case XK_period: return {VK_OEM_PERIOD, false};
    case XK_slash: return {VK_OEM_2, false};
    case XK_grave: return {VK_OEM_3, false};
    case XK_bracketleft: return {VK_OEM_4, false};
    case XK_backslash: return {VK_OEM_5, false};
    case XK_bracketright: return {VK_OEM_6, false};
    case XK_apostrophe: return {VK_OEM_7, false};
    case XK_less: return {VK_OEM_102, false};
    // The browser and media keys, which the keyboard hook hands to the host.
    case XF86XK_Sleep: return {0x5F, false};
    case XF86XK_Back: return {0xA6, true};
    case XF86XK_Forward: return {0xA7, true};
    case XF86XK_Reload: return {0xA8, true};
    case XF86XK_Stop: return {0xA9, true};
    case XF86XK_Search: return {0xAA, true};
    case XF86XK_Favorites: return {0xAB, true};
    case XF86XK_HomePage: return {0xAC, true};
    case XF86XK_AudioMute: return {0xAD, true};
    case XF86XK_AudioLowerVolume: return {0xAE, true};
    case XF86XK_AudioRaiseVolume: return {0xAF, true};
    case XF86XK_AudioNext: return {0xB0, true};
    case XF86XK_AudioPrev: return {0xB1, true};
    case XF86XK_AudioStop: return {0xB2, true};
    case XF86XK_AudioPlay: return {0xB3, true};
    case XF86XK_Mail: return {0xB4, true};
    default: return {0, false};
  }
}

LPARAM MakeKeyLParam(uint32_t scan_code, bool extended, bool alt_down, bool was_down, bool is_up) {
  uint32_t v = 1u | ((scan_code & 0xFFu) << 16);
  if (extended) v |= 1u << 24;
  if (alt_down) v |= 1u << 29;
  if (was_down || is_up) v |= 1u << 30;
  if (is_up) v |= 1u << 31;
  return static_cast<LPARAM>(v);
}

UINT KeyMessageFor(UINT vk, bool is_up, bool alt_down, bool ctrl_down) {
  const bool sys = vk == VK_F10 || (alt_down && !ctrl_down);
  if (is_up) return sys ? WM_SYSKEYUP : WM_KEYUP;
  return sys ? WM_SYSKEYDOWN : WM_KEYDOWN;
}

}  // namespace ui
