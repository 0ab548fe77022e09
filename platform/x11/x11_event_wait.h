#pragma once
// Sleeping until an X connection has something to hand out. Xlib reads the socket whenever it flushes
// or waits for a reply, so an event can sit in Xlib's queue while the socket stays quiet: a poll() on
// the socket alone would then sleep past it.
#include <X11/Xlib.h>

namespace platform::x11 {

enum class WaitResult { kEvents, kOther, kTimeout };

// Flushes `dpy`, then waits until it has events (queued or on the socket), `other_fd` is readable
// (-1 for none), or `timeout_ms` passes (-1 waits without end). kEvents may be a reply or error
// rather than an event; the caller drains with XPending.
WaitResult WaitForEvents(Display* dpy, int other_fd, int timeout_ms);

}  // namespace platform::x11
