#pragma once
// LocalKeySynthesiser on X11: XTest key events on a connection of its own to the viewer's display.
// The key goes where the server sends the user's own keys: to a client holding the keyboard or a
// grab on it, else to the focus window.
#include <memory>
#include <mutex>
#include <string>

#include "platform/input/local_keys.h"

typedef struct _XDisplay Display;

namespace platform::input {

class X11LocalKeys : public LocalKeySynthesiser {
 public:
  // Null, with a log line, when the display cannot be opened or has no XTEST.
  static std::unique_ptr<X11LocalKeys> Open(const std::string& display_name);
  ~X11LocalKeys() override;
  X11LocalKeys(const X11LocalKeys&) = delete;
  X11LocalKeys& operator=(const X11LocalKeys&) = delete;

  // Keys are placed by their US keysym (the virtual-key table); a key the keymap lacks is refused.
  bool SendLocalKey(uint8_t vk, bool down) override;
  bool IsScrollLockOn() override;

 private:
  explicit X11LocalKeys(Display* dpy) : dpy_(dpy) {}
  std::mutex mu_;
  Display* dpy_;
};

}  // namespace platform::input
