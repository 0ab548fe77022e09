#include "tests/support/accessibility_bus.h"

#include <cstdlib>
#include <utility>

namespace zvtest {

AccessibilityBus::AccessibilityBus(const std::string& display) : display_(display) {
  ChildOptions o;
  o.env = {{"DISPLAY", display}};
  o.unset_env = {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"};
  daemon_ = StartPrivateBus(std::move(o), address_);
  if (address_.empty()) return;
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
