#pragma once
// Paints a known picture on the root window of a test display: soft gradients with a grid of
// blocks whose edges sit on even pixels, the kind of content a desktop shows.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace zvtest {

inline uint32_t TestPixel(int x, int y, int w, int h) {
  uint32_t r = static_cast<uint32_t>(x * 255 / w);
  uint32_t g = static_cast<uint32_t>(y * 255 / h);
  uint32_t b = ((x / 32 + y / 32) % 2) ? 200 : 60;
  return (r << 16) | (g << 8) | b;
}

// True when the picture is on the root window.
inline bool PaintTestScreen(Display* dpy, int w, int h) {
  int screen = DefaultScreen(dpy);
  Window root = RootWindow(dpy, screen);
  Pixmap pm = XCreatePixmap(dpy, root, w, h, DefaultDepth(dpy, screen));
  XImage* img = XCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, 0, nullptr, w, h,
                             32, 0);
  if (!img) return false;
  img->data = static_cast<char*>(malloc(static_cast<size_t>(img->bytes_per_line) * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) XPutPixel(img, x, y, TestPixel(x, y, w, h));
  GC gc = XCreateGC(dpy, pm, 0, nullptr);
  XPutImage(dpy, pm, gc, img, 0, 0, 0, 0, w, h);
  XFreeGC(dpy, gc);
  XDestroyImage(img);
  XSetWindowBackgroundPixmap(dpy, root, pm);
  XClearWindow(dpy, root);
  XFreePixmap(dpy, pm);
  XSync(dpy, False);
  return true;
}

}  // namespace zvtest
