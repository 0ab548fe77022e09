// Waiting on an X connection: an event Xlib already holds must wake the wait, not only the socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "platform/x11/x11_event_wait.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using platform::x11::WaitForEvents;
using platform::x11::WaitResult;

// Long enough that a wait which misses what is queued fails the test rather than passing by luck.
constexpr int kLong = 20'000;

bool SocketReadable(Display* d) {
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

struct WaitRig {
  zvtest::XvfbServer x;
  Display* waiter = nullptr;  // the connection that waits, hearing its window's property changes
  Display* other = nullptr;   // another client, changing them
  Window w = None;
  Atom prop = None;
  int pipe_fds[2] = {-1, -1};

  WaitRig() {
    if (!x.ok()) return;
    waiter = XOpenDisplay(x.display().c_str());
    other = XOpenDisplay(x.display().c_str());
    if (!waiter || !other || ::pipe(pipe_fds) != 0) return;
    w = XCreateSimpleWindow(waiter, DefaultRootWindow(waiter), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(waiter, w, PropertyChangeMask);
    prop = XInternAtom(waiter, "ZV_WAIT_TEST", False);
    XSync(waiter, False);
  }
  ~WaitRig() {
    if (waiter) XCloseDisplay(waiter);
    if (other) XCloseDisplay(other);
    for (int fd : pipe_fds)
      if (fd >= 0) ::close(fd);
  }
  bool ok() const { return waiter && other && w != None && pipe_fds[0] >= 0; }
  // The other client changes the waiter's window: one PropertyNotify on its way to the waiter.
  void Poke() {
    const unsigned char byte = 'x';
    XChangeProperty(other, w, prop, XA_STRING, 8, PropModeReplace, &byte, 1);
    XSync(other, False);
  }
};

// How an INCR owner stalled: its flush after the event loop read a requestor's delete off the socket
// into Xlib's queue, and its poll() on the then quiet socket slept for good.
TEST(X11EventWait, AnEventAFlushPulledIntoXlibsQueueEndsTheWait) {
  WaitRig r;
  ASSERT_TRUE(r.x.ok());
  ASSERT_TRUE(r.ok());
  r.Poke();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return SocketReadable(r.waiter); }));
  XFlush(r.waiter);
  // The fixture holds: the event sits in Xlib's queue and nothing is left to read on the socket.
  ASSERT_GT(QLength(r.waiter), 0);
  ASSERT_FALSE(SocketReadable(r.waiter));

  EXPECT_EQ(WaitForEvents(r.waiter, r.pipe_fds[0], kLong), WaitResult::kEvents);
  XEvent ev;
  XNextEvent(r.waiter, &ev);
  EXPECT_EQ(ev.type, PropertyNotify);
  EXPECT_EQ(ev.xproperty.atom, r.prop);
}

TEST(X11EventWait, TellsEventsTheOtherDescriptorAndTimeOutApart) {
  WaitRig r;
  ASSERT_TRUE(r.x.ok());
  ASSERT_TRUE(r.ok());
  // Nothing anywhere: the wait ends on its time-out.
  EXPECT_EQ(WaitForEvents(r.waiter, r.pipe_fds[0], 50), WaitResult::kTimeout);
  EXPECT_EQ(WaitForEvents(r.waiter, -1, 0), WaitResult::kTimeout);

  ASSERT_EQ(::write(r.pipe_fds[1], "w", 1), 1);
  EXPECT_EQ(WaitForEvents(r.waiter, r.pipe_fds[0], kLong), WaitResult::kOther);
  char c;
  ASSERT_EQ(::read(r.pipe_fds[0], &c, 1), 1);

  // An event still on the socket, not yet read by Xlib.
  r.Poke();
  EXPECT_EQ(WaitForEvents(r.waiter, -1, kLong), WaitResult::kEvents);
  EXPECT_GT(XPending(r.waiter), 0);
}

}  // namespace
