#include "platform/input/xtest_pen.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "base/logger.h"

namespace platform::input {

std::unique_ptr<XTestPen> XTestPen::Open(const std::string& display_name) {
  Display* dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!dpy) {
    WriteLog(0, "PEN : cannot open display %s", display_name.c_str());
    return nullptr;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy, &event_base, &error_base, &major, &minor)) {
    WriteLog(0, "PEN : display %s has no XTEST extension", display_name.c_str());
    XCloseDisplay(dpy);
    return nullptr;
  }
  return std::unique_ptr<XTestPen>(new XTestPen(dpy));
}

XTestPen::~XTestPen() {
  // A pen taken away in contact must not leave the button held.
  if (button_down_) XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
  XCloseDisplay(dpy_);
}

bool XTestPen::Inject(const PenPointerInput& in) {
  if (!loss_logged_ && (in.pressure > 1 || in.tilt_x != 0 || in.tilt_y != 0 || in.pen_flags != 0)) {
    loss_logged_ = true;
    WriteLog(0, "PEN : no pen device on this desktop; the pen moves the pointer and its pressure, tilt, eraser "
                "and barrel button are lost");
  }
  bool ok = XTestFakeMotionEvent(dpy_, -1, in.x, in.y, CurrentTime) != 0;
  const bool contact = (in.pointer_flags & POINTER_FLAG_INCONTACT) && !(in.pointer_flags & POINTER_FLAG_UP);
  if (contact != button_down_) {
    ok = XTestFakeButtonEvent(dpy_, 1, contact ? True : False, CurrentTime) != 0 && ok;
    button_down_ = contact;
  }
  XFlush(dpy_);
  return ok;
}

}  // namespace platform::input
