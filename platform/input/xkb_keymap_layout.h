#pragma once
// A KeyLayout over a keymap already compiled (from names, or read from a display), for the backends.
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/input/key_layout.h"

namespace platform::input {

// Takes its own reference to `keymap`; `languages` are the language ids of its groups in order.
std::unique_ptr<KeyLayout> CreateKeyLayoutFromKeymap(xkb_keymap* keymap, std::vector<uint16_t> languages);

}  // namespace platform::input
