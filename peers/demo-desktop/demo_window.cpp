#include "peers/demo-desktop/demo_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/memory/shared_segment.h"

namespace zvdemo {

struct DemoWindow::X {
  Display* dpy = nullptr;
  Window win = 0;
  GC gc = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool shm_attached = false;
  std::vector<uint8_t> plain;  // pixels of a plain XImage when shared memory is not available

  ~X() {
    if (image) {
      if (shm_attached) XShmDetach(dpy, &shm);
      image->data = nullptr;  // the pixels are ours (shared segment or `plain`), not Xlib's
      XDestroyImage(image);
    }
    if (shm.shmaddr) shmdt(shm.shmaddr);
    if (gc) XFreeGC(dpy, gc);
    if (win) XDestroyWindow(dpy, win);
    if (dpy) XCloseDisplay(dpy);
  }
};

namespace {

int g_x_error = 0;
int RecordXError(Display*, XErrorEvent* e) {
  g_x_error = e->error_code;
  return 0;
}

// What a key press typed: its character when it makes a printable one, else the key's name.
// Modifier keys alone are not reported.
KeyInput TranslateKey(XKeyEvent* ev) {
  char latin1[16];
  KeySym sym = NoSymbol;
  XLookupString(ev, latin1, sizeof latin1, &sym, nullptr);
  KeyInput key;
  if (sym == NoSymbol || IsModifierKey(sym)) return key;
  char utf8[16] = {};
  const int n = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(sym), utf8, sizeof utf8);
  const unsigned char first = static_cast<unsigned char>(utf8[0]);
  if (n > 1 && first >= 0x20 && first != 0x7F) {
    key.text = utf8;
    return key;
  }
  if (const char* name = XKeysymToString(sym)) key.name = name;
  return key;
}

}  // namespace

std::unique_ptr<DemoWindow> DemoWindow::Open(const std::string& display_name) {
  std::unique_ptr<DemoWindow> w(new DemoWindow());
  w->x_ = std::make_unique<X>();
  X& x = *w->x_;
  x.dpy = XOpenDisplay(display_name.c_str());
  if (!x.dpy) {
    std::fprintf(stderr, "zv-demo-desktop: cannot open display %s\n", display_name.c_str());
    return nullptr;
  }
  XSetErrorHandler(RecordXError);
  const int screen = DefaultScreen(x.dpy);
  w->width_ = DisplayWidth(x.dpy, screen);
  w->height_ = DisplayHeight(x.dpy, screen);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = BlackPixel(x.dpy, screen);
  attrs.event_mask = ExposureMask | ButtonPressMask | KeyPressMask | StructureNotifyMask;
  x.win = XCreateWindow(x.dpy, RootWindow(x.dpy, screen), 0, 0, w->width_, w->height_, 0, CopyFromParent, InputOutput,
                        CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
  XStoreName(x.dpy, x.win, "zv-demo-desktop");
  x.gc = XCreateGC(x.dpy, x.win, 0, nullptr);
  if (!w->CreateImage()) return nullptr;
  XMapRaised(x.dpy, x.win);
  for (XEvent ev;;) {
    XWindowEvent(x.dpy, x.win, StructureNotifyMask, &ev);
    if (ev.type == MapNotify) break;
  }
  // No window manager hands out focus; the keyboard goes to us.
  XSetInputFocus(x.dpy, x.win, RevertToPointerRoot, CurrentTime);
  XSync(x.dpy, False);
  return w;
}

bool DemoWindow::CreateImage() {
  X& x = *x_;
  const int screen = DefaultScreen(x.dpy);
  Visual* visual = DefaultVisual(x.dpy, screen);
  const int depth = DefaultDepth(x.dpy, screen);
  if (XShmQueryExtension(x.dpy)) {
    x.image = XShmCreateImage(x.dpy, visual, depth, ZPixmap, nullptr, &x.shm, width_, height_);
    if (x.image) {
      x.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(x.image->bytes_per_line) * height_, IPC_CREAT | 0600);
      if (x.shm.shmid >= 0) {
        x.shm.shmaddr = static_cast<char*>(platform::memory::AttachSharedSegment(x.shm.shmid));
      }
      if (x.shm.shmaddr) {
        x.image->data = x.shm.shmaddr;
        x.shm.readOnly = True;
        g_x_error = 0;
        XShmAttach(x.dpy, &x.shm);
        XSync(x.dpy, False);
        x.shm_attached = g_x_error == 0;
      }
      // Removed now, so the segment goes with the last detach even if we are killed.
      if (x.shm.shmid >= 0) shmctl(x.shm.shmid, IPC_RMID, nullptr);
      if (!x.shm_attached) {
        x.image->data = nullptr;
        XDestroyImage(x.image);
        x.image = nullptr;
        if (x.shm.shmaddr) shmdt(x.shm.shmaddr);
        x.shm.shmaddr = nullptr;
      }
    }
  }
  if (!x.image) {
    x.plain.assign(static_cast<size_t>(width_) * height_ * 4, 0);
    x.image = XCreateImage(x.dpy, visual, depth, ZPixmap, 0, reinterpret_cast<char*>(x.plain.data()), width_, height_, 32,
                           width_ * 4);
  }
  if (!x.image || x.image->bits_per_pixel != 32 || x.image->red_mask != 0xFF0000 || x.image->blue_mask != 0xFF) {
    std::fprintf(stderr, "zv-demo-desktop: the screen is not 32-bit BGRA (%d bits per pixel)\n",
                 x.image ? x.image->bits_per_pixel : 0);
    return false;
  }
  return true;
}

int DemoWindow::fd() const { return ConnectionNumber(x_->dpy); }

bool DemoWindow::Present(const ui::Surface& frame, const std::vector<ui::RECT>& rects) {
  X& x = *x_;
  if (frame.width() != width_ || frame.height() != height_) return false;
  for (const ui::RECT& asked : rects) {
    const ui::RECT r = ui::ClipToSurface(frame, asked);
    if (r.Empty()) continue;
    for (int y = r.top; y < r.bottom; ++y)
      std::memcpy(x.image->data + static_cast<size_t>(y) * x.image->bytes_per_line + static_cast<size_t>(r.left) * 4,
                  frame.Row(y) + static_cast<size_t>(r.left) * 4, static_cast<size_t>(r.Width()) * 4);
    if (x.shm_attached)
      XShmPutImage(x.dpy, x.win, x.gc, x.image, r.left, r.top, r.left, r.top, r.Width(), r.Height(), False);
    else
      XPutImage(x.dpy, x.win, x.gc, x.image, r.left, r.top, r.left, r.top, r.Width(), r.Height());
  }
  // The server reads the shared image while it handles the request; after the round trip the frame is
  // on screen and the image may be written again.
  XSync(x.dpy, False);
  return true;
}

bool DemoWindow::NextInput(DemoInput& input) {
  X& x = *x_;
  while (XPending(x.dpy) > 0) {
    XEvent ev;
    XNextEvent(x.dpy, &ev);
    input = DemoInput{};
    switch (ev.type) {
      case ButtonPress:
        if (ev.xbutton.button >= 1 && ev.xbutton.button <= 3) {
          input.kind = DemoInput::Kind::kClick;
          input.x = ev.xbutton.x;
          input.y = ev.xbutton.y;
          input.button = static_cast<int>(ev.xbutton.button);
          return true;
        }
        if (ev.xbutton.button == 4 || ev.xbutton.button == 5) {
          input.kind = DemoInput::Kind::kWheel;
          input.direction = ev.xbutton.button == 4 ? 1 : -1;
          return true;
        }
        break;
      case KeyPress:
        input.key = TranslateKey(&ev.xkey);
        if (input.key.text.empty() && input.key.name.empty()) break;
        input.kind = DemoInput::Kind::kKey;
        return true;
      case Expose:
        if (ev.xexpose.count == 0) {
          input.kind = DemoInput::Kind::kExpose;
          return true;
        }
        break;
      case MappingNotify:
        // xdotool remaps spare key codes to type characters the layout lacks.
        XRefreshKeyboardMapping(&ev.xmapping);
        break;
      default:
        break;
    }
  }
  return false;
}

DemoWindow::~DemoWindow() = default;

}  // namespace zvdemo
