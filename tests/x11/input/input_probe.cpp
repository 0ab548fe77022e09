// A plain X client for the injection tests: a window over the whole screen that reports, one line
// each on standard output, every button press with its root coordinates ("button B X Y") and every
// key press as the character it types ("key U+XXXX"; "key none KEYSYM" when it types none).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::printf("error no display\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.event_mask = KeyPressMask | ButtonPressMask | StructureNotifyMask;
  Window win = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, DisplayWidth(dpy, screen),
                             DisplayHeight(dpy, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWEventMask, &attrs);
  XMapRaised(dpy, win);
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == MapNotify) break;
  }
  XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
  XSync(dpy, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == MappingNotify) {
      XRefreshKeyboardMapping(&ev.xmapping);
    } else if (ev.type == ButtonPress) {
      std::printf("button %u %d %d\n", ev.xbutton.button, ev.xbutton.x_root, ev.xbutton.y_root);
    } else if (ev.type == KeyPress) {
      char text[32];
      KeySym keysym = NoSymbol;
      XLookupString(&ev.xkey, text, sizeof text, &keysym, nullptr);
      if (keysym == NoSymbol) {
        // Xlib may still hold the mapping from before a change it has not fetched yet; ask the
        // server what the key carries now.
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(ev.xkey.keycode), 1, &per);
        if (syms && per > 0) keysym = syms[0];
        if (syms) XFree(syms);
      }
      const uint32_t ch = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
      if (ch) {
        std::printf("key U+%04X\n", ch);
      } else {
        std::printf("key none %#lx\n", keysym);
      }
    }
    std::fflush(stdout);
  }
}
