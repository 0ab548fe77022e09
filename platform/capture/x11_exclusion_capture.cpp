#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/logger.h"
#include "platform/capture/exclusion_capture.h"
#include "platform/capture/x11_errors.h"

namespace platform {
namespace {

struct Box {
  int x0, y0, x1, y1;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Box Clip(const Box& a, const Box& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

class X11ExclusionCapture final : public IExclusionCapture {
 public:
  explicit X11ExclusionCapture(Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)) {
    RegisterCaptureDisplay(dpy_);
    XCompositeRedirectSubwindows(dpy_, root_, CompositeRedirectAutomatic);
    XSync(dpy_, False);
  }
  ~X11ExclusionCapture() override {
    XCompositeUnredirectSubwindows(dpy_, root_, CompositeRedirectAutomatic);
    XSync(dpy_, False);
    XCloseDisplay(dpy_);
    UnregisterCaptureDisplay(dpy_);
  }

  bool GetVirtualScreen(CaptureRect& rect) override {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy_, root_, &attrs)) return false;
    rect = {0, 0, attrs.width, attrs.height};
    return true;
  }

  bool Capture(const std::string& window_class, BgraFrame& frame, int* excluded) override {
    if (excluded) *excluded = 0;
    CaptureRect screen;
    if (!GetVirtualScreen(screen) || screen.width <= 0 || screen.height <= 0) return false;
    ClearLastXError();
    XImage* whole = XGetImage(dpy_, root_, 0, 0, screen.width, screen.height, AllPlanes, ZPixmap);
    if (!whole) return false;
    const bool ok = Put(whole, frame, 0, 0, true);
    XDestroyImage(whole);
    if (!ok) return false;

    Window root_ret = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy_, root_, &root_ret, &parent, &children, &count)) return true;
    struct Top {
      Window id;
      Box box;
      bool left_out;
    };
    std::vector<Top> tops;  // bottom to top
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      ClearLastXError();
      if (!XGetWindowAttributes(dpy_, children[i], &a) || LastXError()) continue;
      if (a.map_state != IsViewable || a.c_class != InputOutput) continue;
      const Box box{a.x, a.y, a.x + a.width + 2 * a.border_width, a.y + a.height + 2 * a.border_width};
      tops.push_back({children[i], box, HasClass(children[i], window_class, 2)});
    }
    if (children) XFree(children);
    const Box screen_box{0, 0, screen.width, screen.height};
    for (const Top& t : tops) {
      if (!t.left_out) continue;
      if (excluded) ++*excluded;
      const Box area = Clip(t.box, screen_box);
      if (area.empty()) continue;
      PaintBackground(frame, area);
      for (const Top& w : tops) {
        if (w.left_out) continue;
        const Box part = Clip(area, w.box);
        if (!part.empty()) PaintWindow(frame, w.id, w.box, part);
      }
    }
    return true;
  }

 private:
  // The window's WM_CLASS (name or class), or that of a child within `depth` levels: a window
  // manager puts the client inside a frame of its own.
  bool HasClass(Window w, const std::string& wanted, int depth) {
    XClassHint hint{};
    ClearLastXError();
    if (XGetClassHint(dpy_, w, &hint) && !LastXError()) {
      const bool match = (hint.res_class && wanted == hint.res_class) || (hint.res_name && wanted == hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      if (hint.res_name) XFree(hint.res_name);
      if (match) return true;
    }
    if (depth <= 0) return false;
    Window root_ret = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy_, w, &root_ret, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) found = HasClass(children[i], wanted, depth - 1);
    if (children) XFree(children);
    return found;
  }

  void PaintBackground(BgraFrame& frame, const Box& area) {
    for (int y = area.y0; y < area.y1; ++y)
      std::memset(frame.pixels.data() + static_cast<size_t>(frame.stride) * y + static_cast<size_t>(area.x0) * 4, 0,
                  static_cast<size_t>(area.x1 - area.x0) * 4);
    Pixmap background = RootBackground();
    if (!background) return;
    ClearLastXError();
    XImage* img = XGetImage(dpy_, background, area.x0, area.y0, static_cast<unsigned>(area.x1 - area.x0),
                            static_cast<unsigned>(area.y1 - area.y0), AllPlanes, ZPixmap);
    XSync(dpy_, False);
    if (img && !LastXError()) Put(img, frame, area.x0, area.y0, false);
    if (img) XDestroyImage(img);
  }

  Pixmap RootBackground() {
    const Atom prop = XInternAtom(dpy_, "_XROOTPMAP_ID", True);
    if (prop == None) return 0;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    Pixmap pm = 0;
    if (XGetWindowProperty(dpy_, root_, prop, 0, 1, False, XA_PIXMAP, &type, &format, &items, &after, &data) ==
            Success &&
        data && items == 1 && format == 32)
      pm = *reinterpret_cast<Pixmap*>(data);
    if (data) XFree(data);
    return pm;
  }

  void PaintWindow(BgraFrame& frame, Window w, const Box& box, const Box& part) {
    ClearLastXError();
    Pixmap pm = XCompositeNameWindowPixmap(dpy_, w);
    XSync(dpy_, False);
    if (!pm || LastXError()) return;
    XImage* img = XGetImage(dpy_, pm, part.x0 - box.x0, part.y0 - box.y0, static_cast<unsigned>(part.x1 - part.x0),
                            static_cast<unsigned>(part.y1 - part.y0), AllPlanes, ZPixmap);
    XSync(dpy_, False);
    if (img && !LastXError()) Put(img, frame, part.x0, part.y0, false);
    if (img) XDestroyImage(img);
    XFreePixmap(dpy_, pm);
  }

  // Copies a 32-bit image into the frame at (x, y); `resize` makes the frame the image's size first.
  static bool Put(XImage* img, BgraFrame& frame, int x, int y, bool resize) {
    if (img->bits_per_pixel != 32) {
      WriteLog(0, "CAPTURE : unsupported screen format: %d bits per pixel", img->bits_per_pixel);
      return false;
    }
    if (resize) frame.Resize(img->width, img->height);
    const int w = std::min(img->width, frame.width - x), h = std::min(img->height, frame.height - y);
    for (int r = 0; r < h; ++r)
      std::memcpy(frame.pixels.data() + static_cast<size_t>(frame.stride) * (y + r) + static_cast<size_t>(x) * 4,
                  img->data + static_cast<size_t>(img->bytes_per_line) * r, static_cast<size_t>(w) * 4);
    return true;
  }

  Display* dpy_;
  Window root_;
};

}  // namespace

std::unique_ptr<IExclusionCapture> CreateX11ExclusionCapture(const std::string& display_name) {
  Display* dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!dpy) return nullptr;
  int event_base = 0, error_base = 0, major = 0, minor = 2;
  if (!XCompositeQueryExtension(dpy, &event_base, &error_base) || !XCompositeQueryVersion(dpy, &major, &minor) ||
      (major == 0 && minor < 2)) {
    WriteLog(0, "CAPTURE : no XComposite 0.2 on %s", display_name.c_str());
    XCloseDisplay(dpy);
    return nullptr;
  }
  return std::make_unique<X11ExclusionCapture>(dpy);
}

}  // namespace platform
