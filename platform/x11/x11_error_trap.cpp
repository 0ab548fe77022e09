#include "platform/x11/x11_error_trap.h"

#include <atomic>

namespace platform::x11 {
namespace {

std::mutex g_trap_mu;
std::atomic<int> g_trapped_error{0};

int TrapHandler(Display*, XErrorEvent* e) {
  // The first error is the one the caller asks about.
  int none = 0;
  g_trapped_error.compare_exchange_strong(none, e->error_code);
  return 0;
}

}  // namespace

ScopedErrorTrap::ScopedErrorTrap(Display* dpy) : dpy_(dpy), lock_(g_trap_mu) {
  XSync(dpy_, False);
  g_trapped_error.store(0);
  previous_ = XSetErrorHandler(TrapHandler);
}

ScopedErrorTrap::~ScopedErrorTrap() {
  XSync(dpy_, False);
  XSetErrorHandler(previous_);
}

int ScopedErrorTrap::Sync() {
  XSync(dpy_, False);
  return g_trapped_error.load();
}

}  // namespace platform::x11
