// The X11 desktop shell. Each call opens its own connection: the calls are rare (a launch, a session
// start, a restore), and a wallpaper set back must outlive the connection that made it, which means
// that connection's resources are kept by the server when it closes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "base/logger.h"
#include "platform/x11/x11_error_trap.h"
#include "platform/system/system.h"

namespace platform::system {

namespace {

using ::platform::x11::ScopedErrorTrap;

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// One 32-bit property of `window` (CARDINAL, PIXMAP, WINDOW...); false when it is not set.
bool ReadLongProperty(Display* dpy, Window window, Atom property, Atom type, unsigned long* value) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, window, property, 0, 1, False, type, &actual, &format, &count, &after, &data) != Success)
    return false;
  const bool ok = data && actual == type && format == 32 && count == 1;
  if (ok) *value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return ok;
}

unsigned Shift(unsigned long mask) {
  unsigned s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

unsigned Channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  const unsigned long v = (pixel & mask) >> Shift(mask);
  const unsigned long max = mask >> Shift(mask);
  return static_cast<unsigned>(max == 255 ? v : v * 255 / max);
}

unsigned long Pixel(unsigned r, unsigned g, unsigned b, const Visual* visual) {
  auto put = [](unsigned c, unsigned long mask) {
    const unsigned long max = mask >> Shift(mask);
    return ((max == 255 ? c : c * max / 255) << Shift(mask)) & mask;
  };
  return put(r, visual->red_mask) | put(g, visual->green_mask) | put(b, visual->blue_mask);
}

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
      png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<size_t>(y) * width * 3));
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

bool ReadPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  // A wallpaper larger than any screen is not ours: refuse before allocating for it.
  if (image.width == 0 || image.height == 0 || image.width > 32768 || image.height > 32768) {
    png_image_free(&image);
    return false;
  }
  rgb->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) return false;
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return true;
}

// The server's resource database (RESOURCE_MANAGER on the first screen's root), as "name:\tvalue" lines.
std::string ReadResources(Display* dpy) {
  Atom rm = XInternAtom(dpy, "RESOURCE_MANAGER", False);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(dpy, RootWindow(dpy, 0), rm, 0, 1 << 20, False, XA_STRING, &actual, &format, &count, &after,
                         &data) == Success &&
      data && format == 8)
    text.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return text;
}

std::optional<std::string> ResourceValue(const std::string& db, const std::string& name) {
  std::istringstream lines(db);
  std::string line;
  std::optional<std::string> value;
  while (std::getline(lines, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || line.substr(0, colon) != name) continue;
    size_t start = line.find_first_not_of(" \t", colon + 1);
    value = start == std::string::npos ? std::string() : line.substr(start);
  }
  return value;
}

bool SetResource(Display* dpy, const std::string& name, const std::string& value) {
  std::istringstream lines(ReadResources(dpy));
  std::string line, out;
  while (std::getline(lines, line)) {
    const size_t colon = line.find(':');
    if (colon != std::string::npos && line.substr(0, colon) == name) continue;
    if (!line.empty()) out += line + "\n";
  }
  out += name + ":\t" + value + "\n";
  Atom rm = XInternAtom(dpy, "RESOURCE_MANAGER", False);
  ScopedErrorTrap trap(dpy);
  XChangeProperty(dpy, RootWindow(dpy, 0), rm, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(out.data()), static_cast<int>(out.size()));
  return trap.Sync() == 0;
}

bool IsTrue(const std::string& v) { return v == "1" || v == "true" || v == "True" || v == "on" || v == "yes"; }

class X11DesktopShell final : public DesktopShell {
 public:
  explicit X11DesktopShell(std::string name) : name_(std::move(name)) {}

  DisplayPtr Open() const { return DisplayPtr(XOpenDisplay(name_.c_str())); }

  bool RaiseWindowOfProcess(int pid, bool show) override {
    DisplayPtr dpy = Open();
    if (!dpy) return false;
    Display* d = dpy.get();
    Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    ScopedErrorTrap trap(d);
    // Top-level windows are the root's children, or their children where a window manager frames them.
    Window found = FindWindowOfPid(d, DefaultRootWindow(d), wm_pid, static_cast<unsigned long>(pid), 2);
    if (!found) return false;
    if (show) XMapWindow(d, found);
    Window raise = TopLevelOf(d, found);
    XRaiseWindow(d, raise);
    return trap.Sync() == 0;
  }

  bool HasWallpaper() override {
    DisplayPtr dpy = Open();
    unsigned long pixmap = 0;
    return dpy && RootPixmap(dpy.get(), &pixmap);
  }

  bool SaveWallpaper(const std::string& png_path) override {
    DisplayPtr dpy = Open();
    if (!dpy) return false;
    Display* d = dpy.get();
    unsigned long pixmap = 0;
    if (!RootPixmap(d, &pixmap)) return false;
    ScopedErrorTrap trap(d);
    Window root_return;
    int x, y;
    unsigned w = 0, h = 0, border, depth;
    if (!XGetGeometry(d, pixmap, &root_return, &x, &y, &w, &h, &border, &depth) || trap.Sync() != 0) return false;
    XImage* image = XGetImage(d, pixmap, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image || trap.Sync() != 0) return false;
    const Visual* visual = DefaultVisual(d, DefaultScreen(d));
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (unsigned row = 0; row < h; ++row)
      for (unsigned col = 0; col < w; ++col) {
        const unsigned long p = XGetPixel(image, static_cast<int>(col), static_cast<int>(row));
        uint8_t* o = &rgb[(static_cast<size_t>(row) * w + col) * 3];
        o[0] = static_cast<uint8_t>(Channel(p, visual->red_mask));
        o[1] = static_cast<uint8_t>(Channel(p, visual->green_mask));
        o[2] = static_cast<uint8_t>(Channel(p, visual->blue_mask));
      }
    XDestroyImage(image);
    return WritePng(png_path, static_cast<int>(w), static_cast<int>(h), rgb);
  }

  bool RemoveWallpaper() override {
    DisplayPtr dpy = Open();
    if (!dpy) return false;
    Display* d = dpy.get();
    Window root = DefaultRootWindow(d);
    ScopedErrorTrap trap(d);
    XDeleteProperty(d, root, XInternAtom(d, "_XROOTPMAP_ID", False));
    XDeleteProperty(d, root, XInternAtom(d, "ESETROOT_PMAP_ID", False));
    XSetWindowBackground(d, root, BlackPixel(d, DefaultScreen(d)));
    XClearWindow(d, root);
    return trap.Sync() == 0;
  }

  bool RestoreWallpaper(const std::string& png_path) override {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    if (!ReadPng(png_path, &w, &h, &rgb)) return false;
    DisplayPtr dpy = Open();
    if (!dpy) return false;
    Display* d = dpy.get();
    const int screen = DefaultScreen(d);
    Window root = RootWindow(d, screen);
    Visual* visual = DefaultVisual(d, screen);
    const int depth = DefaultDepth(d, screen);
    ScopedErrorTrap trap(d);
    Pixmap pixmap = XCreatePixmap(d, root, static_cast<unsigned>(w), static_cast<unsigned>(h), static_cast<unsigned>(depth));
    XImage* image = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr, static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), 32, 0);
    if (!image) return false;
    image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * h));
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) {
        const uint8_t* p = &rgb[(static_cast<size_t>(row) * w + col) * 3];
        XPutPixel(image, col, row, Pixel(p[0], p[1], p[2], visual));
      }
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(d, gc);
    XDestroyImage(image);
    // The root pixmap convention: both properties name it, and the pixmap outlives this connection.
    const Atom ids[] = {XInternAtom(d, "_XROOTPMAP_ID", False), XInternAtom(d, "ESETROOT_PMAP_ID", False)};
    for (Atom a : ids)
      XChangeProperty(d, root, a, XA_PIXMAP, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pixmap), 1);
    XSetWindowBackgroundPixmap(d, root, pixmap);
    XClearWindow(d, root);
    XSetCloseDownMode(d, RetainPermanent);
    return trap.Sync() == 0;
  }

  std::optional<bool> FontSmoothing() override {
    DisplayPtr dpy = Open();
    if (!dpy) return std::nullopt;
    auto v = ResourceValue(ReadResources(dpy.get()), "Xft.antialias");
    return v ? IsTrue(*v) : true;  // Xft smooths unless told not to
  }

  std::optional<bool> ClearType() override {
    DisplayPtr dpy = Open();
    if (!dpy) return std::nullopt;
    auto v = ResourceValue(ReadResources(dpy.get()), "Xft.rgba");
    return v && *v != "none" && *v != "unknown";
  }

  bool SetFontSmoothing(bool on) override {
    DisplayPtr dpy = Open();
    return dpy && SetResource(dpy.get(), "Xft.antialias", on ? "1" : "0");
  }

  bool SetClearType(bool on) override {
    DisplayPtr dpy = Open();
    return dpy && SetResource(dpy.get(), "Xft.rgba", on ? "rgb" : "none");
  }

  std::optional<bool> CompositionEnabled() override {
    DisplayPtr dpy = Open();
    if (!dpy) return std::nullopt;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy.get()));
    return XGetSelectionOwner(dpy.get(), XInternAtom(dpy.get(), name.c_str(), False)) != None;
  }

  bool DisableComposition() override { return false; }

  std::optional<bool> ScreenSaverOn() override {
    DisplayPtr dpy = Open();
    if (!dpy) return std::nullopt;
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(dpy.get(), &timeout, &interval, &blanking, &exposures);
    return timeout != 0;
  }

  bool SetScreenSaverOn(bool on) override {
    DisplayPtr dpy = Open();
    if (!dpy) return false;
    Display* d = dpy.get();
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(d, &timeout, &interval, &blanking, &exposures);
    ScopedErrorTrap trap(d);
    // -1 is the server's default time-out: the value the user had is not kept by the server once 0.
    XSetScreenSaver(d, on ? -1 : 0, interval, blanking, exposures);
    return trap.Sync() == 0;
  }

  std::optional<bool> MouseButtonsSwapped() override {
    DisplayPtr dpy = Open();
    if (!dpy) return std::nullopt;
    unsigned char map[256];
    const int n = XGetPointerMapping(dpy.get(), map, sizeof map);
    if (n < 3) return false;
    return map[0] == 3 && map[2] == 1;
  }

  bool SetMouseButtonsSwapped(bool swapped) override {
    DisplayPtr dpy = Open();
    if (!dpy) return false;
    Display* d = dpy.get();
    unsigned char map[256];
    const int n = XGetPointerMapping(d, map, sizeof map);
    if (n < 3) return false;
    map[0] = swapped ? 3 : 1;
    map[2] = swapped ? 1 : 3;
    // A button held down makes the server refuse the map (MappingBusy); the caller sees false.
    return XSetPointerMapping(d, map, n) == MappingSuccess;
  }

 private:
  bool RootPixmap(Display* d, unsigned long* pixmap) {
    return ReadLongProperty(d, DefaultRootWindow(d), XInternAtom(d, "_XROOTPMAP_ID", False), XA_PIXMAP, pixmap) &&
           *pixmap != 0;
  }

  // Stacking order bottom to top, so the first match is the lowest; any match is the process's.
  Window FindWindowOfPid(Display* d, Window parent, Atom wm_pid, unsigned long pid, int levels) {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      unsigned long value = 0;
      if (ReadLongProperty(d, children[i], wm_pid, XA_CARDINAL, &value) && value == pid) found = children[i];
    }
    for (unsigned i = 0; i < count && !found && levels > 1; ++i)
      found = FindWindowOfPid(d, children[i], wm_pid, pid, levels - 1);
    if (children) XFree(children);
    return found;
  }

  // The root's child that holds `w` (a window manager's frame, or `w` itself).
  Window TopLevelOf(Display* d, Window w) {
    Window root = DefaultRootWindow(d);
    for (;;) {
      Window r, parent, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(d, w, &r, &parent, &children, &count)) return w;
      if (children) XFree(children);
      if (parent == root || parent == 0) return w;
      w = parent;
    }
  }

  std::string name_;
};

}  // namespace

std::unique_ptr<DesktopShell> OpenX11DesktopShell(const std::string& display_name) {
  Display* probe = XOpenDisplay(display_name.c_str());
  if (!probe) return nullptr;
  XCloseDisplay(probe);
  return std::make_unique<X11DesktopShell>(display_name);
}

}  // namespace platform::system
