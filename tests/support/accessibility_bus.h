#pragma once
// A private session bus for one test process, on which the accessibility bus launcher is started when
// the first program asks for it. The test process's own DBUS_SESSION_BUS_ADDRESS and DISPLAY are set
// to the bus and the given display, so accessibility clients in it and the programs it starts meet
// there and nowhere else. The bus and what it started end with the object.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace zvtest {

class AccessibilityBus {
 public:
  explicit AccessibilityBus(const std::string& display);
  ~AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  bool ok() const { return !address_.empty(); }
  const std::string& address() const { return address_; }
  // The environment for a program that is to be seen on the bus.
  std::vector<std::pair<std::string, std::string>> Env() const;

 private:
  std::string display_;
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};

}  // namespace zvtest
