#pragma once
// Xlib reports protocol errors through one process-wide handler. Requests that may fail (a window or
// pixmap that vanished, a refused mode) run between a trap's construction and its Sync, so a failure
// is a result, not the default handler's exit. Every trap in the process shares one lock, so traps on
// several threads never put the handler back under one another.
#include <X11/Xlib.h>

#include <mutex>

namespace platform::x11 {

class ScopedErrorTrap {
 public:
  explicit ScopedErrorTrap(Display* dpy);
  ~ScopedErrorTrap();
  ScopedErrorTrap(const ScopedErrorTrap&) = delete;
  ScopedErrorTrap& operator=(const ScopedErrorTrap&) = delete;

  // Error code of the first failed request since construction; 0 when none.
  int Sync();

 private:
  Display* dpy_;
  std::unique_lock<std::mutex> lock_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

}  // namespace platform::x11
