#include "tests/e2e/live/cursor_sprite.h"

#include <X11/extensions/Xfixes.h>

#include <cstdlib>
#include <sstream>

namespace zvtest {

// XFixes answers a client by the version it asked for: ask once per connection.
Display* OpenWithXFixes(const std::string& name) {
  Display* dpy = XOpenDisplay(name.c_str());
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (dpy && (!XFixesQueryExtension(dpy, &event_base, &error_base) || !XFixesQueryVersion(dpy, &major, &minor))) {
    XCloseDisplay(dpy);
    return nullptr;
  }
  return dpy;
}

// Read on a connection of its own each time: a connection kept open kept answering with the sprite it
// first saw.
std::optional<CursorSprite> ReadSprite(const std::string& display) {
  Display* dpy = OpenWithXFixes(display);
  if (!dpy) return std::nullopt;
  XFixesCursorImage* img = XFixesGetCursorImage(dpy);
  if (!img) {
    XCloseDisplay(dpy);
    return std::nullopt;
  }
  CursorSprite s{img->width, img->height, img->xhot, img->yhot, img->cursor_serial, {}};
  for (int i = 0; i < img->width * img->height; ++i) s.argb.push_back(static_cast<uint32_t>(img->pixels[i]));
  XFree(img);
  XCloseDisplay(dpy);
  return s;
}

// Same size and hotspot, and every channel within one (the shape travels un-premultiplied).
bool SameSprite(const CursorSprite& a, const CursorSprite& b, std::string* why) {
  std::ostringstream o;
  if (a.width != b.width || a.height != b.height || a.hot_x != b.hot_x || a.hot_y != b.hot_y) {
    o << a.width << "x" << a.height << " hot " << a.hot_x << "," << a.hot_y << " vs " << b.width << "x" << b.height
      << " hot " << b.hot_x << "," << b.hot_y;
    *why = o.str();
    return false;
  }
  for (size_t i = 0; i < a.argb.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int x = static_cast<int>((a.argb[i] >> shift) & 0xFF), y = static_cast<int>((b.argb[i] >> shift) & 0xFF);
      if (std::abs(x - y) > 1) {
        o << "pixel " << i << ": " << std::hex << a.argb[i] << " vs " << b.argb[i];
        *why = o.str();
        return false;
      }
    }
  }
  return true;
}

std::string CursorLines(const std::string& log) {
  std::istringstream in(log);
  std::string out;
  for (std::string line; std::getline(in, line);)
    if (line.find("Cursor") != std::string::npos) out += line + "\n";
  return out;
}

}  // namespace zvtest
