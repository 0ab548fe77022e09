#pragma once
// Which desktop input goes to. X has one desktop per display, but the service still announces the
// secure (Winlogon) desktop and the host still tells the service when the input desktop changes, so the
// desktops are kept as a model: the input desktop the system reports, and the one the receive thread
// last moved to.
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

inline constexpr std::string_view kDefaultDesktop = "Default";
inline constexpr std::string_view kWinlogonDesktop = "Winlogon";

class InputDesktopModel {
 public:
  struct Selection {
    bool switched = false;  // the thread moved to the input desktop
    bool winlogon = false;  // the input desktop is exactly "Winlogon"
  };

  // Follows the input desktop named `input`: nothing when the thread is on it already (names compared
  // ignoring case), otherwise the thread moves there.
  Selection SelectInput(std::string_view input);
  // The desktop state after a service switch notice or a pending shift (1 Winlogon, 2 Default).
  void ChangeDesktopState(std::string_view name);
  // The state alone (1 Winlogon, 2 Default), as the message engine keeps it: the thread stays where it is.
  void SetDesktopState(int state) { desktop_state_ = state; }
  const std::string& thread_desktop() const { return thread_desktop_; }
  int desktop_state() const { return desktop_state_; }

 private:
  std::string thread_desktop_{kDefaultDesktop};
  int desktop_state_ = 2;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace host
