#include "platform/input/x11_local_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "base/logger.h"
#include "platform/input/vk_keys.h"

namespace platform::input {

std::unique_ptr<X11LocalKeys> X11LocalKeys::Open(const std::string& display_name) {
  Display* dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!dpy) {
    base::WriteLog(0, "INPUT : cannot open display %s for local keys", display_name.c_str());
    return nullptr;
  }
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor)) {
    base::WriteLog(0, "INPUT : display %s has no XTEST extension for local keys", display_name.c_str());
    XCloseDisplay(dpy);
    return nullptr;
  }
  return std::unique_ptr<X11LocalKeys>(new X11LocalKeys(dpy));
}

X11LocalKeys::~X11LocalKeys() { XCloseDisplay(dpy_); }

bool X11LocalKeys::SendLocalKey(uint8_t vk, bool down) {
  const VkKey* key = FindVkKey(vk);
  std::lock_guard lock(mu_);
  const KeyCode code = key ? XKeysymToKeycode(dpy_, key->keysym) : 0;
  if (!code) {
    base::WriteLog(0, "INPUT : no local key for virtual key 0x%x", vk);
    return false;
  }
  XTestFakeKeyEvent(dpy_, code, down ? True : False, CurrentTime);
  // Made by the server before we return, so that what follows comes after it.
  XSync(dpy_, False);
  return true;
}

bool X11LocalKeys::IsScrollLockOn() {
  std::lock_guard lock(mu_);
  Bool on = False;
  const Atom name = XInternAtom(dpy_, "Scroll Lock", False);
  if (!XkbGetNamedIndicator(dpy_, name, nullptr, &on, nullptr, nullptr)) return false;
  return on;
}

}  // namespace platform::input
