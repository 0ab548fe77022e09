#include "tests/support/accessibility_bus.h"

#include <cstdlib>

namespace zvtest {

AccessibilityBus::AccessibilityBus(const std::string& display) : display_(display) {
  ChildOptions o;
  o.env = {{"DISPLAY", display}};
  o.unset_env = {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"};
  o.capture_stdout = true;
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, o);
  if (!daemon_->ok()) return;
  std::string line = daemon_->ReadLine(20'000);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) return;
  address_ = line;
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  setenv("DISPLAY", display_.c_str(), 1);
  unsetenv("AT_SPI_BUS_ADDRESS");
}

AccessibilityBus::~AccessibilityBus() {
  if (daemon_) daemon_->Stop(2'000);
}

std::vector<std::pair<std::string, std::string>> AccessibilityBus::Env() const {
  return {{"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", address_}, {"GNOME_ACCESSIBILITY", "1"}};
}

}  // namespace zvtest
