#include "host/app/input_desktop.h"

#include <cctype>

#include "base/byte_order.h"

namespace host {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

InputDesktopModel::Selection InputDesktopModel::SelectInput(std::string_view input) {
  Selection s;
  if (input.empty() || EqualsIgnoreCase(input, thread_desktop_)) return s;
  thread_desktop_ = std::string(input);
  s.switched = true;
  s.winlogon = input == kWinlogonDesktop;
  return s;
}

void InputDesktopModel::ChangeDesktopState(std::string_view name) {
  thread_desktop_ = std::string(name);
  desktop_state_ = EqualsIgnoreCase(name, kWinlogonDesktop) ? 1 : 2;
}

std::array<uint8_t, InputMailslotRecord::kSize> InputMailslotRecord::Block(bool on) {
  std::array<uint8_t, kSize> r{};
  base::WriteLE32(r.data(), on ? kBlockOn : kBlockOff);
  return r;
}

std::array<uint8_t, InputMailslotRecord::kSize> InputMailslotRecord::UnicodeKey(char16_t ch, bool down) {
  std::array<uint8_t, kSize> r{};
  base::WriteLE32(r.data(), kKeyboard);
  base::WriteLE32(&r[12], 1);  // input kind: keyboard
  base::WriteLE16(&r[16], 0);
  base::WriteLE16(&r[18], static_cast<uint16_t>(ch));
  base::WriteLE32(&r[20], down ? kKeyUnicode : kKeyUp);
  return r;
}

}  // namespace host
