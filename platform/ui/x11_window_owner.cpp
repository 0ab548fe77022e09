#include "platform/ui/x11_window_owner.h"

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <climits>

namespace ui {
namespace {

long PidOf(Display* dpy, ::Window w, Atom pid_atom, int depth) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  if (pid > 0 || depth == 0) return pid;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && pid <= 0; ++i) pid = PidOf(dpy, children[i], pid_atom, depth - 1);
  if (children) XFree(children);
  return pid;
}

}  // namespace

std::string X11ProgramOfWindowAt(const std::string& display, int x, int y) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return {};
  const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  long pid = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) {
    // Children come bottom to top: the first viewable one under the point from the end is on top.
    for (unsigned int i = n; i-- > 0;) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
      if (x < a.x || y < a.y || x >= a.x + a.width + 2 * a.border_width || y >= a.y + a.height + 2 * a.border_width)
        continue;
      pid = PidOf(dpy, children[i], pid_atom, 2);
      break;
    }
    if (children) XFree(children);
  }
  XCloseDisplay(dpy);
  if (pid <= 0) return {};
  char path[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t len = readlink(link.c_str(), path, sizeof path - 1);
  return len > 0 ? std::string(path, static_cast<size_t>(len)) : std::string();
}

}  // namespace ui
