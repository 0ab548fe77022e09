#pragma once
// The text that Send Clipboard as Keystrokes types on the host: at most the first 100 UTF-16 code
// units of the clipboard (a surrogate pair is never cut in half), as UTF-8 with its terminating zero.
#include <cstdint>
#include <string>
#include <vector>

namespace viewer {

inline constexpr size_t kKeystrokeUnits = 100;

std::vector<uint8_t> KeystrokeText(const std::u16string& clipboard);

}  // namespace viewer
