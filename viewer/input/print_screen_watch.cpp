#include "viewer/input/print_screen_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "base/logger.h"

namespace viewer {

struct PrintScreenWatch::Impl {
  Display* dpy = nullptr;
  int opcode = 0;
  int wake_fd = -1;
  std::set<int> keycodes;  // every key code that types Print in the current map
  std::function<void()> on_press;

  ~Impl() {
    if (dpy) XCloseDisplay(dpy);
    if (wake_fd >= 0) ::close(wake_fd);
  }
  // One request for the whole map: a request per key code cost some 250 round trips to the server on
  // the way to the session's first picture.
  void ReadKeycodes() {
    keycodes.clear();
    int lo = 0, hi = 0;
    XDisplayKeycodes(dpy, &lo, &hi);
    if (hi < lo) return;
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(lo), hi - lo + 1, &per);
    if (!syms) return;
    if (per > 0) {
      for (int kc = lo; kc <= hi; ++kc)
        if (syms[static_cast<size_t>(kc - lo) * static_cast<size_t>(per)] == XK_Print) keycodes.insert(kc);
    }
    XFree(syms);
  }
  void Run() {
    for (;;) {
      while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == MappingNotify) {
          XRefreshKeyboardMapping(&ev.xmapping);
          ReadKeycodes();
          continue;
        }
        if (ev.type != GenericEvent || ev.xcookie.extension != opcode || !XGetEventData(dpy, &ev.xcookie)) continue;
        if (ev.xcookie.evtype == XI_RawKeyPress) {
          const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
          if (keycodes.count(raw->detail)) {
            WriteLog(1, "PrintScreen Enhancement : Print screen button enterd");
            on_press();
          }
        }
        XFreeEventData(dpy, &ev.xcookie);
      }
      pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
    }
  }
};

std::unique_ptr<PrintScreenWatch> PrintScreenWatch::Start(const std::string& display, std::function<void()> on_press) {
  auto impl = std::make_unique<Impl>();
  impl->on_press = std::move(on_press);
  impl->dpy = XOpenDisplay(display.c_str());
  if (!impl->dpy) return nullptr;
  int event = 0, error = 0;
  int major = 2, minor = 1;  // raw events reach every client from 2.1 on, grabs or not
  if (!XQueryExtension(impl->dpy, "XInputExtension", &impl->opcode, &event, &error) ||
      XIQueryVersion(impl->dpy, &major, &minor) != Success || (major == 2 && minor < 1)) {
    WriteLog(1, "PrintScreen Enhancement : no XInput 2.1 on %s", display.c_str());
    return nullptr;
  }
  unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {0};
  XISetMask(mask_bits, XI_RawKeyPress);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof mask_bits), mask_bits};
  XISelectEvents(impl->dpy, DefaultRootWindow(impl->dpy), &mask, 1);
  impl->ReadKeycodes();
  XSync(impl->dpy, False);
  impl->wake_fd = ::eventfd(0, EFD_CLOEXEC);
  if (impl->wake_fd < 0) return nullptr;
  return std::unique_ptr<PrintScreenWatch>(new PrintScreenWatch(std::move(impl)));
}

namespace {
std::mutex g_factory_mu;
PrintScreenWatchFactory g_factory;
}  // namespace

void SetPrintScreenWatchFactory(PrintScreenWatchFactory factory) {
  std::lock_guard<std::mutex> lock(g_factory_mu);
  g_factory = std::move(factory);
}

std::unique_ptr<PrintScreenWatch> StartPrintScreenWatch(std::function<void()> on_press) {
  PrintScreenWatchFactory factory;
  {
    std::lock_guard<std::mutex> lock(g_factory_mu);
    factory = g_factory;
  }
  return factory ? factory(std::move(on_press)) : nullptr;
}

PrintScreenWatch::PrintScreenWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  thread_ = std::thread([this] { impl_->Run(); });
}

PrintScreenWatch::~PrintScreenWatch() {
  const uint64_t one = 1;
  if (::write(impl_->wake_fd, &one, sizeof one) < 0) {
    // The eventfd cannot be full: one write is all it ever gets.
  }
  thread_.join();
}

}  // namespace viewer
