// One connection only waits for cursor-notify events, so a read on the cursor thread never takes an
// event the wait is polling for; each read opens a connection of its own.
#include <X11/Xlib.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "base/logger.h"
#include "platform/capture/cursor_watch.h"

namespace platform {
namespace {

class X11CursorWatch final : public ICursorWatch {
 public:
  X11CursorWatch(Display* events, int event_base, std::string display_name)
      : events_(events), event_base_(event_base), display_name_(std::move(display_name)), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    XFixesSelectCursorInput(events_, DefaultRootWindow(events_), XFixesDisplayCursorNotifyMask);
    XFlush(events_);
  }
  ~X11CursorWatch() override {
    XCloseDisplay(events_);
    if (wake_fd_ >= 0) close(wake_fd_);
  }

  bool WaitForChange(int timeout_ms, uint32_t& serial) override {
    if (TakeEvent(serial)) return true;
    pollfd fds[2] = {{ConnectionNumber(events_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, wake_fd_ >= 0 ? 2 : 1, timeout_ms) <= 0) return false;
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      if (read(wake_fd_, &v, sizeof v) < 0) {}
      return false;
    }
    return TakeEvent(serial);
  }

  void Wake() override {
    const uint64_t one = 1;
    if (wake_fd_ >= 0 && write(wake_fd_, &one, sizeof one) < 0) {}
  }

  bool GetShape(CursorPicture& shape) override {
    std::lock_guard<std::mutex> g(read_mu_);
    // A connection kept open was seen answering with the sprite it first read (Xvfb), so each read,
    // which comes only after a change notice, has a connection of its own.
    Display* dpy = XOpenDisplay(display_name_.c_str());
    if (!dpy) return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    XFixesCursorImage* img = XFixesQueryExtension(dpy, &event_base, &error_base) &&
                                     XFixesQueryVersion(dpy, &major, &minor)
                                 ? XFixesGetCursorImage(dpy)
                                 : nullptr;
    if (!img) {
      XCloseDisplay(dpy);
      return false;
    }
    CursorImage& c = shape.image;
    c.width = img->width;
    c.height = img->height;
    c.hot_x = img->xhot;
    c.hot_y = img->yhot;
    c.x = img->x;
    c.y = img->y;
    c.serial = static_cast<uint32_t>(img->cursor_serial);
    c.argb.resize(static_cast<size_t>(img->width) * img->height);
    // XFixes hands the pixels over as longs, one 32-bit pixel each.
    for (size_t i = 0; i < c.argb.size(); ++i) c.argb[i] = static_cast<uint32_t>(img->pixels[i]);
    shape.name = img->name ? img->name : "";
    XFree(img);
    XCloseDisplay(dpy);
    return true;
  }

  // Read once a session: a connection kept for it held its buffers and resources all session long.
  int SystemCursorSize() override {
    std::lock_guard<std::mutex> g(read_mu_);
    Display* dpy = XOpenDisplay(display_name_.c_str());
    if (!dpy) return 32;
    const int size = XcursorGetDefaultSize(dpy);
    XCloseDisplay(dpy);
    return std::max(32, size);
  }

 private:
  // The newest of the queued notices.
  bool TakeEvent(uint32_t& serial) {
    bool got = false;
    while (XPending(events_) > 0) {
      XEvent ev;
      XNextEvent(events_, &ev);
      if (ev.type == event_base_ + XFixesCursorNotify) {
        serial = static_cast<uint32_t>(reinterpret_cast<XFixesCursorNotifyEvent*>(&ev)->cursor_serial);
        got = true;
      }
    }
    return got;
  }

  Display* events_;
  int event_base_;
  std::string display_name_;
  int wake_fd_;
  std::mutex read_mu_;
};

}  // namespace

std::unique_ptr<ICursorWatch> CreateX11CursorWatch(const std::string& display_name) {
  const char* name = display_name.empty() ? nullptr : display_name.c_str();
  Display* events = XOpenDisplay(name);
  if (!events) return nullptr;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XFixesQueryExtension(events, &event_base, &error_base) || !XFixesQueryVersion(events, &major, &minor) ||
      major < 2) {
    WriteLog(0, "CAPTURE : XFixes 2 missing: no cursor watch");
    XCloseDisplay(events);
    return nullptr;
  }
  return std::make_unique<X11CursorWatch>(events, event_base, DisplayString(events));
}

}  // namespace platform
