#include "platform/x11/x11_event_wait.h"

#include <poll.h>

namespace platform::x11 {

WaitResult WaitForEvents(Display* dpy, int other_fd, int timeout_ms) {
  // XPending flushes first, and counts what a flush or reply already pulled off the socket.
  if (XPending(dpy) > 0) return WaitResult::kEvents;
  pollfd p[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {other_fd, POLLIN, 0}};
  if (::poll(p, other_fd >= 0 ? 2 : 1, timeout_ms) <= 0) return WaitResult::kTimeout;
  if (other_fd >= 0 && (p[1].revents & POLLIN)) return WaitResult::kOther;
  return WaitResult::kEvents;
}

}  // namespace platform::x11
