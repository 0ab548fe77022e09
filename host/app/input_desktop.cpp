#include "host/app/input_desktop.h"

#include <cctype>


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

}  // namespace host
