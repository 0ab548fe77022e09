#pragma once
// Keeps the machine from sleeping and the desktop from going idle while held, as a session asks while it
// has switched the host's monitor off: nobody sits at the host, so its idle timers would otherwise put
// it to sleep under the remote user. On Linux this is a logind lock on "sleep:idle" in block mode; logind
// holds both back until the lock's descriptor is closed, and closes it for us if the process dies.
#include <memory>
#include <string>

namespace platform::system {

class KeepAwake {
 public:
  virtual ~KeepAwake() = default;
  // True when the machine is kept awake (already, or from now on).
  virtual bool Hold() = 0;
  // The machine may sleep and idle again; nothing when not held.
  virtual void Release() = 0;
  virtual bool held() const = 0;
};

struct KeepAwakeOptions {
  std::string bus_address;  // empty: the system bus
};
// The bus is reached at each Hold, not before: a session that never blanks the monitor never asks.
std::unique_ptr<KeepAwake> OpenLogindKeepAwake(const KeepAwakeOptions& options = {});

}  // namespace platform::system
