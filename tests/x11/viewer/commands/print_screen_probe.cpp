#include "tests/x11/viewer/commands/print_screen_probe.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace zvtest {

struct PrintScreenProbe::Impl {
  Display* dpy = nullptr;
  KeyCode print = 0;
};

PrintScreenProbe::PrintScreenProbe(const std::string& display) : impl_(std::make_unique<Impl>()) {
  impl_->dpy = XOpenDisplay(display.c_str());
  if (!impl_->dpy) return;
  Display* d = impl_->dpy;
  impl_->print = XKeysymToKeycode(d, XK_Print);
  XSelectInput(d, DefaultRootWindow(d), KeyPressMask | KeyReleaseMask);
  XSetInputFocus(d, DefaultRootWindow(d), RevertToPointerRoot, CurrentTime);
  XSync(d, False);
}

PrintScreenProbe::~PrintScreenProbe() {
  if (impl_->dpy) XCloseDisplay(impl_->dpy);
}

bool PrintScreenProbe::ok() const { return impl_->dpy && impl_->print; }

void PrintScreenProbe::UserKey(bool down) {
  XTestFakeKeyEvent(impl_->dpy, impl_->print, down ? True : False, CurrentTime);
  XSync(impl_->dpy, False);
}

std::vector<std::string> PrintScreenProbe::Take() {
  Display* d = impl_->dpy;
  XSync(d, False);
  std::vector<std::string> out;
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    if ((ev.type == KeyPress || ev.type == KeyRelease) && ev.xkey.keycode == impl_->print)
      out.push_back(ev.type == KeyPress ? "down" : "up");
  }
  return out;
}

}  // namespace zvtest
