#include "viewer/commands/keystroke_text.h"

#include "base/text.h"

namespace viewer {

std::vector<uint8_t> KeystrokeText(const std::u16string& clipboard) {
  size_t n = std::min(clipboard.size(), kKeystrokeUnits);
  // A high surrogate whose partner lies beyond the cut goes with it.
  if (n > 0 && n < clipboard.size() && clipboard[n - 1] >= 0xD800 && clipboard[n - 1] <= 0xDBFF) --n;
  const std::string utf8 = base::WideToUtf8(std::u16string_view(clipboard.data(), n));
  std::vector<uint8_t> out(utf8.begin(), utf8.end());
  out.push_back(0);
  return out;
}

}  // namespace viewer
