#pragma once
// Translation of X keysyms (of the unshifted key) into the virtual keys the window procedures expect,
// with the extended-key flag of the original keyboard model.
#include <cstdint>

#include "platform/ui/ui_types.h"

namespace ui {

struct VirtualKey {
  UINT vk = 0;  // 0: no virtual key for this keysym
  bool extended = false;
};

VirtualKey KeysymToVirtualKey(uint32_t keysym);

// lParam of a key message: repeat count 1, scan code, extended bit, context (Alt) bit, previous
// state and transition bits.
LPARAM MakeKeyLParam(uint32_t scan_code, bool extended, bool alt_down, bool was_down, bool is_up);

// Which key message a key produces: the system form while Alt is held without Ctrl, and for F10.
UINT KeyMessageFor(UINT vk, bool is_up, bool alt_down, bool ctrl_down);

}  // namespace ui
