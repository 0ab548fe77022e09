#include <X11/Xlib.h>
#include <unistd.h>

#include "base/logger.h"
#include "platform/input/pen_input.h"
#include "platform/input/uinput_pen.h"
#include "platform/input/xtest_pen.h"

namespace platform::input {

SyntheticPenFactory SystemPenFactory(const std::string& display_name) {
  return [display_name]() -> std::unique_ptr<SyntheticPen> {
    if (::access(UinputPen::kDevicePath, W_OK) == 0) {
      // The tablet's axes span the whole X screen.
      if (Display* dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str())) {
        const int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
        XCloseDisplay(dpy);
        if (auto pen = UinputPen::Open(w, h)) return pen;
      }
    }
    WriteLog(0, "PEN : no uinput tablet; the pen is injected as the core pointer through XTest");
    return XTestPen::Open(display_name);
  };
}

}  // namespace platform::input
