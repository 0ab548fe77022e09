// Notices of several stand-ins at once (the session service's, the host's popups, the launcher's) on an
// X server without a window manager: each shows whole, none exactly over another. A notice leaves the
// keyboard with the window that has it and closes at a click on its button.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// A notice's program makes and drops windows while the test walks the tree: an X error on one that just
// went is an answer, not a reason for Xlib to end the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
[[maybe_unused]] const auto kPreviousXErrorHandler = XSetErrorHandler(IgnoreXError);

struct Shown {
  std::string name;
  int x, y, w, h;
};

// The mapped top-level windows that carry a name.
std::vector<Shown> NamedWindows(const std::string& display) {
  std::vector<Shown> out;
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return out;
  ::Window root = 0, parent = 0, *kids = nullptr;
  unsigned int n = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n)) {
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      char* name = nullptr;
      if (XGetWindowAttributes(dpy, kids[i], &a) && a.map_state == IsViewable && XFetchName(dpy, kids[i], &name) &&
          name) {
        out.push_back(Shown{name, a.x, a.y, a.width, a.height});
        XFree(name);
      }
    }
    if (kids) XFree(kids);
  }
  XCloseDisplay(dpy);
  return out;
}

// One after another, as they come on a host when each is up before the next starts, or all at once, as
// several commands of one moment make them (the service's, the host popup's and the launcher's).
class PeerNotices : public ::testing::TestWithParam<bool> {};

TEST_P(PeerNotices, NoticesOfSeveralProgramsDoNotHideEachOther) {
  const bool at_once = GetParam();
  if (!zvtest::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is missing";
  zvtest::XvfbServer xvfb(1024, 768);
  ASSERT_TRUE(xvfb.ok());
  zvtest::ChildOptions o;
  o.env = {{"DISPLAY", xvfb.display()}};
  // The same text, so every box has the same size: centred alone, each would cover the one before.
  const std::vector<std::vector<std::string>> notices = {{SESSION_SERVICE, "--notice", "Lock is not available"},
                                                         {SESSION_SERVICE, "--notice", "Lock is not available"},
                                                         {LAUNCHER, "--notice", "Lock is not available"},
                                                         {SESSION_SERVICE, "--notice", "Lock is not available"}};
  std::vector<std::unique_ptr<zvtest::ChildProcess>> shown;
  for (const auto& argv : notices) {
    shown.push_back(std::make_unique<zvtest::ChildProcess>(argv, o));
    ASSERT_TRUE(shown.back()->ok());
    if (at_once) continue;
    ASSERT_TRUE(zvtest::WaitUntil([&] { return NamedWindows(xvfb.display()).size() == shown.size(); }))
        << "notice " << shown.size() << " did not show";
  }
  ASSERT_TRUE(zvtest::WaitUntil([&] { return NamedWindows(xvfb.display()).size() == notices.size(); }));
  const auto windows = NamedWindows(xvfb.display());
  ASSERT_EQ(windows.size(), notices.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    const Shown& a = windows[i];
    EXPECT_GE(a.x, 0) << a.name;
    EXPECT_GE(a.y, 0) << a.name;
    EXPECT_LE(a.x + a.w, 1024) << a.name;
    EXPECT_LE(a.y + a.h, 768) << a.name;
    for (size_t j = i + 1; j < windows.size(); ++j) {
      const Shown& b = windows[j];
      // A box moved by less than a caption's height would still hide the other's text.
      EXPECT_TRUE(std::abs(a.x - b.x) >= 20 || std::abs(a.y - b.y) >= 20)
          << a.name << " at " << a.x << "," << a.y << " and " << b.name << " at " << b.x << "," << b.y;
    }
  }
  for (auto& c : shown) c->Stop(2'000);
}

INSTANTIATE_TEST_SUITE_P(Starts, PeerNotices, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AllAtOnce" : "OneAfterAnother"; });

// The session service's notice on a host whose user types into a window of their own: the window keeps
// the focus and its keys while the notice shows, and a click on OK closes the notice.
TEST(PeerNoticeFocus, ANoticeLeavesTheKeyboardWhereItIs) {
  if (!zvtest::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is missing";
  zvtest::XvfbServer xvfb(1024, 768);
  ASSERT_TRUE(xvfb.ok());
  Display* dpy = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  XSetWindowAttributes a{};
  a.event_mask = KeyPressMask;
  const ::Window typing = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1024, 768, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWEventMask, &a);
  XMapWindow(dpy, typing);
  XSync(dpy, False);
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    XWindowAttributes wa;
    return XGetWindowAttributes(dpy, typing, &wa) && wa.map_state == IsViewable;
  }));
  XSetInputFocus(dpy, typing, RevertToParent, CurrentTime);
  XSync(dpy, False);

  zvtest::ChildOptions o;
  o.env = {{"DISPLAY", xvfb.display()}};
  zvtest::ChildProcess notice({SESSION_SERVICE, "--notice", "Enable Remote Stylus: the host joins the channel"}, o);
  ASSERT_TRUE(notice.ok());
  std::vector<Shown> shown;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return !(shown = NamedWindows(xvfb.display())).empty(); })) << "no notice";
  ::Window focus = 0;
  int revert = 0;
  // Its buttons are made and it is drawn by now: a focus it took would be taken.
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    bool has_buttons = false;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n; ++i) {
        ::Window r2 = 0, p2 = 0, *inner = nullptr;
        unsigned int m = 0;
        if (kids[i] != typing && XQueryTree(dpy, kids[i], &r2, &p2, &inner, &m) && m > 0) has_buttons = true;
        if (inner) XFree(inner);
      }
      if (kids) XFree(kids);
    }
    return has_buttons;
  }));
  XGetInputFocus(dpy, &focus, &revert);
  EXPECT_EQ(focus, typing) << "the notice took the focus";
  const KeyCode q = XKeysymToKeycode(dpy, XK_q);
  XTestFakeKeyEvent(dpy, q, True, CurrentTime);
  XTestFakeKeyEvent(dpy, q, False, CurrentTime);
  XSync(dpy, False);
  bool typed = false;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      typed = typed || (ev.type == KeyPress && ev.xkey.window == typing);
    }
    return typed;
  })) << "the typing window had no key";

  // OK is at the box's bottom right, 14 dialog units high above a 6-unit margin.
  const Shown& box = shown.front();
  bool closed = false;
  for (int dy = 8; dy <= 24 && !closed; dy += 4) {
    XTestFakeMotionEvent(dpy, -1, box.x + box.w - 40, box.y + box.h - dy, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XSync(dpy, False);
    closed = zvtest::WaitUntil([&] { return NamedWindows(xvfb.display()).empty(); }, 1'000);
  }
  EXPECT_TRUE(closed) << "a click on OK did not close the notice";
  XCloseDisplay(dpy);
}

}  // namespace
