#pragma once
// The keyboard layout a display has now: its keymap as the server holds it, read again whenever the
// server tells of a new one (setxkbmap, a desktop switching layouts), so that keys are translated in
// the layout the user types with, not the one the program found at its start.
#include <memory>
#include <string>

#include "platform/input/key_layout.h"

namespace platform::input {

// Null when the display or its keyboard description cannot be read.
std::unique_ptr<KeyLayout> CreateDisplayKeyLayout(const std::string& display_name);

}  // namespace platform::input
