#pragma once
// The small icon a host window shows, as the X server has it, and what the host's own icon of that
// number gives: compared, they say a window carries the icon it should.
#include <cstdint>
#include <string>
#include <vector>

#include "host/app/host_resources.h"
#include "platform/ui/image_resources.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
// Last: its macros would rename words of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace host {

// _NET_WM_ICON of the native window as its CARDINALs: width, height, then ARGB pixels.
inline std::vector<uint32_t> IconProperty(const std::string& display, ui::HWND hwnd) {
  std::vector<uint32_t> out;
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return out;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, static_cast<::Window>(ui::GetNativeWindow(hwnd)), XInternAtom(dpy, "_NET_WM_ICON", False),
                         0, 1 << 16, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<uint32_t>(longs[i]));
  }
  if (data) XFree(data);
  XCloseDisplay(dpy);
  return out;
}

// The icon as the window manager is given it, pixel for pixel.
inline std::vector<uint32_t> ExpectedIcon(uint32_t id) {
  std::vector<uint32_t> want;
  const auto picture = ui::LoadPngResource(id, "ICON", HostResources());
  if (!picture) return want;
  want = {static_cast<uint32_t>(picture->width()), static_cast<uint32_t>(picture->height())};
  for (int y = 0; y < picture->height(); ++y)
    for (int x = 0; x < picture->width(); ++x) {
      const uint8_t* p = picture->Row(y) + x * 4;
      want.push_back((uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]);
    }
  return want;
}

}  // namespace host
