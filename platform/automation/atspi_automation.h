#pragma once
// Automation on the AT-SPI accessibility tree. The foreground window's element is the top-level
// window (frame) of the foreground process's accessible application that bears the window's title.
// Every call to the application has a short method time-out, so an application that hangs fails the
// step instead of holding pen injection.
#include <optional>
#include <string>

#include "platform/automation/automation.h"

namespace platform::automation {

struct ForegroundWindow {
  long pid = 0;
  std::string title;  // UTF-8
};
// Where the foreground window is; nothing when no window is in front.
using ForegroundWindowLocator = std::function<std::optional<ForegroundWindow>()>;

inline constexpr int kAtspiMethodTimeoutMs = 1'000;

// A factory of sessions on the accessibility bus of this user's session; each made session is null
// when the bus cannot be reached.
AutomationFactory AtspiAutomationFactory(ForegroundWindowLocator locate, int method_timeout_ms = kAtspiMethodTimeoutMs);

}  // namespace platform::automation
