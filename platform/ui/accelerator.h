#pragma once
// Accelerator tables: key combinations that become WM_COMMAND before the key reaches the window.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/ui_types.h"

namespace ui {

struct ACCEL {
  uint8_t fVirt = 0;  // FVIRTKEY, FSHIFT, FCONTROL, FALT
  uint16_t key = 0;   // virtual key with FVIRTKEY, else a character
  uint16_t cmd = 0;
};

HACCEL CreateAcceleratorTable(const std::vector<ACCEL>& entries);
bool DestroyAcceleratorTable(HACCEL table);

// The command a key message makes under the given modifier state, if any. Virtual-key entries match
// key-down messages with exactly their modifiers; character entries match character messages.
std::optional<uint16_t> MatchAccelerator(const std::vector<ACCEL>& entries, UINT message, WPARAM wParam, bool shift,
                                         bool ctrl, bool alt);

// Sends WM_COMMAND (high word 1) to `hwnd` when `msg` matches; true when it did. Modifier state is
// this thread's key state (GetKeyState).
bool TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);

}  // namespace ui
