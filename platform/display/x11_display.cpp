#include "platform/display/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "base/logger.h"
#include "platform/x11/x11_error_trap.h"

namespace display {
namespace {

using ::platform::x11::ScopedErrorTrap;

template <class T, void (*Free)(T*)>
struct XFreer {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};
using ResourcesPtr = std::unique_ptr<XRRScreenResources, XFreer<XRRScreenResources, XRRFreeScreenResources>>;
using OutputPtr = std::unique_ptr<XRROutputInfo, XFreer<XRROutputInfo, XRRFreeOutputInfo>>;
using CrtcPtr = std::unique_ptr<XRRCrtcInfo, XFreer<XRRCrtcInfo, XRRFreeCrtcInfo>>;
using MonitorsPtr = std::unique_ptr<XRRMonitorInfo, XFreer<XRRMonitorInfo, XRRFreeMonitors>>;

std::string AtomName(Display* dpy, Atom atom) {
  char* name = XGetAtomName(dpy, atom);
  std::string out = name ? name : "";
  if (name) XFree(name);
  return out;
}

const XRRModeInfo* FindMode(const XRRScreenResources* res, RRMode id) {
  for (int i = 0; i < res->nmode; ++i) {
    if (res->modes[i].id == id) return &res->modes[i];
  }
  return nullptr;
}

uint32_t RefreshOf(const XRRModeInfo& m) {
  if (m.hTotal == 0 || m.vTotal == 0) return 0;
  double rate = static_cast<double>(m.dotClock) / (static_cast<double>(m.hTotal) * m.vTotal);
  if (m.modeFlags & RR_DoubleScan) rate /= 2;
  if (m.modeFlags & RR_Interlace) rate *= 2;
  return static_cast<uint32_t>(std::lround(rate));
}

uint8_t OrientationOf(Rotation r) {
  if (r & RR_Rotate_90) return 1;
  if (r & RR_Rotate_180) return 2;
  if (r & RR_Rotate_270) return 3;
  return 0;
}

bool Sideways(Rotation r) { return (r & (RR_Rotate_90 | RR_Rotate_270)) != 0; }

uint32_t BitsPerPixel(Display* dpy) {
  const int depth = DefaultDepth(dpy, DefaultScreen(dpy));
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(dpy, &count);
  uint32_t bpp = static_cast<uint32_t>(depth);
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bpp = static_cast<uint32_t>(formats[i].bits_per_pixel);
  }
  if (formats) XFree(formats);
  return bpp;
}

// Maker code, product code and product name from the output's EDID block, when it has one.
void ReadEdid(Display* dpy, RROutput output, std::string& identifier, std::string& product_name) {
  identifier = "MONITOR\\Default_Monitor";
  product_name.clear();
  Atom edid_atom = XInternAtom(dpy, RR_PROPERTY_RANDR_EDID, True);
  if (edid_atom == None) return;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XRRGetOutputProperty(dpy, output, edid_atom, 0, 64, False, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success) {
    return;
  }
  std::unique_ptr<unsigned char, int (*)(void*)> hold(data, XFree);
  static constexpr unsigned char kHeader[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  if (!data || format != 8 || count < 128 || std::memcmp(data, kHeader, 8) != 0) return;
  const unsigned maker = (static_cast<unsigned>(data[8]) << 8) | data[9];
  char code[16];
  std::snprintf(code, sizeof(code), "%c%c%c%04X", '@' + ((maker >> 10) & 0x1F), '@' + ((maker >> 5) & 0x1F),
                '@' + (maker & 0x1F), static_cast<unsigned>(data[10] | (data[11] << 8)));
  identifier = std::string("MONITOR\\") + code;
  for (int d = 0; d < 4; ++d) {
    const unsigned char* block = data + 54 + 18 * d;
    if (block[0] == 0 && block[1] == 0 && block[3] == 0xFC) {
      std::string name(reinterpret_cast<const char*>(block + 5), 13);
      const size_t end = name.find('\n');
      if (end != std::string::npos) name.resize(end);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      product_name = name;
    }
  }
}

// The output of a monitor that drives a CRTC, with both infos; false when it has none.
struct DrivenOutput {
  RROutput output = 0;
  OutputPtr info;
  CrtcPtr crtc;
};

bool FindDrivenOutput(Display* dpy, XRRScreenResources* res, const XRRMonitorInfo& mon, DrivenOutput& out) {
  for (int i = 0; i < mon.noutput; ++i) {
    OutputPtr info(XRRGetOutputInfo(dpy, res, mon.outputs[i]));
    if (!info || info->crtc == 0) continue;
    CrtcPtr crtc(XRRGetCrtcInfo(dpy, res, info->crtc));
    if (!crtc || crtc->mode == 0) continue;
    out.output = mon.outputs[i];
    out.info = std::move(info);
    out.crtc = std::move(crtc);
    return true;
  }
  return false;
}

class X11ChangeWatch final : public ChangeWatch {
 public:
  X11ChangeWatch(Display* dpy, int event_base, int stop_fd, std::function<void()> callback)
      : dpy_(dpy), event_base_(event_base), stop_fd_(stop_fd), callback_(std::move(callback)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~X11ChangeWatch() override {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stop_fd_, &one, sizeof(one));
    thread_.join();
    close(stop_fd_);
    XCloseDisplay(dpy_);
  }

 private:
  // Drains what the server sent; true when any of it was a RandR change.
  bool DrainEvents() {
    bool changed = false;
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == event_base_ + RRScreenChangeNotify || ev.type == event_base_ + RRNotify) {
        XRRUpdateConfiguration(&ev);
        changed = true;
      }
    }
    return changed;
  }

  void Run() {
    pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    for (;;) {
      bool changed = DrainEvents();
      if (!changed) {
        fds[0].revents = fds[1].revents = 0;
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        if (fds[0].revents & (POLLHUP | POLLERR)) return;
        continue;
      }
      // A layout change arrives as several notifications; the picture is read once they settle.
      for (;;) {
        fds[0].revents = fds[1].revents = 0;
        const int ready = poll(fds, 2, 100);
        if (ready > 0 && fds[1].revents) return;
        if (ready <= 0 || !DrainEvents()) break;
      }
      callback_();
    }
  }

  Display* dpy_;
  int event_base_;
  int stop_fd_;
  std::function<void()> callback_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<X11DisplaySystem> X11DisplaySystem::Open(const std::string& display_name) {
  Display* dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!dpy) {
    WriteLog(0, "MONITOR : Cannot open X display %s", display_name.c_str());
    return nullptr;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(dpy, &event_base, &error_base) || !XRRQueryVersion(dpy, &major, &minor) ||
      major < 1 || (major == 1 && minor < 5)) {
    WriteLog(0, "MONITOR : X display %s lacks RandR 1.5 (version %d.%d)", display_name.c_str(), major, minor);
    XCloseDisplay(dpy);
    return nullptr;
  }
  return std::unique_ptr<X11DisplaySystem>(new X11DisplaySystem(dpy, display_name));
}

X11DisplaySystem::X11DisplaySystem(Display* dpy, std::string display_name)
    : dpy_(dpy), display_name_(std::move(display_name)) {}

X11DisplaySystem::~X11DisplaySystem() { XCloseDisplay(dpy_); }

bool X11DisplaySystem::GetTopology(DisplayTopology& out) {
  std::lock_guard<std::mutex> lock(mu_);
  return GetTopologyLocked(out);
}

bool X11DisplaySystem::GetTopologyLocked(DisplayTopology& out) {
  out = {};
  const Window root = DefaultRootWindow(dpy_);
  ResourcesPtr res(XRRGetScreenResourcesCurrent(dpy_, root));
  if (!res) return false;

  std::vector<std::vector<RROutput>> provider_outputs;
  if (XRRProviderResources* providers = XRRGetProviderResources(dpy_, root)) {
    for (int i = 0; i < providers->nproviders; ++i) {
      XRRProviderInfo* info = XRRGetProviderInfo(dpy_, res.get(), providers->providers[i]);
      if (!info) {
        // Still an adapter of this machine, with no output known to be its own.
        out.adapters.push_back({"", static_cast<uint32_t>(providers->providers[i]), false});
        provider_outputs.emplace_back();
        continue;
      }
      out.adapters.push_back({info->name ? info->name : "", static_cast<uint32_t>(providers->providers[i])});
      provider_outputs.emplace_back(info->outputs, info->outputs + info->noutputs);
      XRRFreeProviderInfo(info);
    }
    XRRFreeProviderResources(providers);
  }

  int count = 0;
  MonitorsPtr monitors(XRRGetMonitors(dpy_, root, True, &count));
  const uint32_t bpp = BitsPerPixel(dpy_);
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& mon = monitors.get()[i];
    MonitorDesc desc;
    desc.device_name = AtomName(dpy_, mon.name);
    desc.primary = mon.primary != 0;
    desc.depth = bpp;
    desc.rect = {mon.x, mon.y, mon.width, mon.height};
    desc.identifier = "MONITOR\\Default_Monitor";
    DrivenOutput driven;
    if (FindDrivenOutput(dpy_, res.get(), mon, driven)) {
      const XRRCrtcInfo& crtc = *driven.crtc;
      // A monitor that covers only part of its CRTC (several monitors on one output) keeps its own
      // area: that is the screen the user sees and the part of the picture that is its own. Any other
      // monitor is its CRTC, whose size follows mode changes.
      const bool part_of_crtc = mon.width > 0 && mon.height > 0 && mon.x >= crtc.x && mon.y >= crtc.y &&
                                mon.x + mon.width <= crtc.x + static_cast<int>(crtc.width) &&
                                mon.y + mon.height <= crtc.y + static_cast<int>(crtc.height) &&
                                (mon.width < static_cast<int>(crtc.width) || mon.height < static_cast<int>(crtc.height));
      if (!part_of_crtc)
        desc.rect = {crtc.x, crtc.y, static_cast<int32_t>(crtc.width), static_cast<int32_t>(crtc.height)};
      desc.orientation = OrientationOf(crtc.rotation);
      if (const XRRModeInfo* current = FindMode(res.get(), crtc.mode)) desc.refresh_hz = RefreshOf(*current);
      for (int m = 0; m < driven.info->nmode; ++m) {
        if (const XRRModeInfo* mode = FindMode(res.get(), driven.info->modes[m])) {
          desc.modes.push_back({m, mode->width, mode->height, RefreshOf(*mode)});
        }
      }
      ReadEdid(dpy_, driven.output, desc.identifier, desc.friendly_name);
      for (size_t p = 0; p < provider_outputs.size(); ++p) {
        for (RROutput o : provider_outputs[p]) {
          if (o == driven.output) {
            desc.adapter_index = static_cast<int32_t>(p);
            desc.handle = driven.output;
          }
        }
      }
    }
    out.virtual_screen = Union(out.virtual_screen, desc.rect);
    out.monitors.push_back(std::move(desc));
  }
  return true;
}

bool X11DisplaySystem::GetCurrentMode(const std::string& device_name, CurrentMode& out) {
  std::lock_guard<std::mutex> lock(mu_);
  DisplayTopology topology;
  if (!GetTopologyLocked(topology)) return false;
  for (const auto& m : topology.monitors) {
    if (m.device_name == device_name) {
      out = {static_cast<uint32_t>(m.rect.width), static_cast<uint32_t>(m.rect.height), m.depth, m.refresh_hz};
      return true;
    }
  }
  return false;
}

DisplayChangeResult X11DisplaySystem::ChangeMode(const std::string& device_name, const ModeRequest& request,
                                                 bool test_only) {
  std::lock_guard<std::mutex> lock(mu_);
  const Window root = DefaultRootWindow(dpy_);
  ResourcesPtr res(XRRGetScreenResourcesCurrent(dpy_, root));
  if (!res) return kDispChangeFailed;
  int count = 0;
  MonitorsPtr monitors(XRRGetMonitors(dpy_, root, True, &count));
  const XRRMonitorInfo* mon = nullptr;
  for (int i = 0; i < count; ++i) {
    if (AtomName(dpy_, monitors.get()[i].name) == device_name) mon = &monitors.get()[i];
  }
  if (!mon) return kDispChangeBadParam;
  DrivenOutput driven;
  if (!FindDrivenOutput(dpy_, res.get(), *mon, driven)) return kDispChangeBadMode;

  const XRRModeInfo* chosen = nullptr;
  for (int m = 0; m < driven.info->nmode && !chosen; ++m) {
    const XRRModeInfo* mode = FindMode(res.get(), driven.info->modes[m]);
    if (mode && mode->width == request.width && mode->height == request.height &&
        (request.refresh_hz == 0 || RefreshOf(*mode) == request.refresh_hz)) {
      chosen = mode;
    }
  }
  if (!chosen) return kDispChangeBadMode;

  // The screen must hold every CRTC once this one has its new size.
  const XRRCrtcInfo& crtc = *driven.crtc;
  const bool sideways = Sideways(crtc.rotation);
  const int32_t new_w = static_cast<int32_t>(sideways ? chosen->height : chosen->width);
  const int32_t new_h = static_cast<int32_t>(sideways ? chosen->width : chosen->height);
  MonitorRect screen{0, 0, crtc.x + new_w, crtc.y + new_h};
  for (int c = 0; c < res->ncrtc; ++c) {
    if (res->crtcs[c] == driven.info->crtc) continue;
    CrtcPtr other(XRRGetCrtcInfo(dpy_, res.get(), res->crtcs[c]));
    if (other && other->mode != 0) {
      screen = Union(screen, {0, 0, other->x + static_cast<int32_t>(other->width),
                              other->y + static_cast<int32_t>(other->height)});
    }
  }
  int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
  if (!XRRGetScreenSizeRange(dpy_, root, &min_w, &min_h, &max_w, &max_h) || screen.width > max_w ||
      screen.height > max_h) {
    WriteLog(0, "MONITOR : Screen of %dx%d does not fit the display's maximum %dx%d", screen.width, screen.height,
             max_w, max_h);
    return kDispChangeFailed;
  }
  if (test_only) return kDispChangeSuccessful;

  const int scr = DefaultScreen(dpy_);
  // Xlib's cached screen size follows only events this connection does not read; ask the server.
  Window unused_root;
  int unused_x = 0, unused_y = 0;
  unsigned int root_w = 0, root_h = 0, unused_border = 0, unused_depth = 0;
  if (!XGetGeometry(dpy_, root, &unused_root, &unused_x, &unused_y, &root_w, &root_h, &unused_border, &unused_depth)) {
    return kDispChangeFailed;
  }
  const int cur_w = static_cast<int>(root_w), cur_h = static_cast<int>(root_h);
  // The physical size keeps the screen's density; Xlib's cached pair is consistent with itself.
  const double mm_per_px_w = DisplayWidth(dpy_, scr) > 0 ? static_cast<double>(DisplayWidthMM(dpy_, scr)) / DisplayWidth(dpy_, scr) : 0.2646;
  const double mm_per_px_h = DisplayHeight(dpy_, scr) > 0 ? static_cast<double>(DisplayHeightMM(dpy_, scr)) / DisplayHeight(dpy_, scr) : 0.2646;
  const int target_w = std::max(screen.width, min_w), target_h = std::max(screen.height, min_h);
  const int grow_w = std::max(target_w, cur_w), grow_h = std::max(target_h, cur_h);

  ScopedErrorTrap trap(dpy_);
  XGrabServer(dpy_);
  if (grow_w != cur_w || grow_h != cur_h) {
    XRRSetScreenSize(dpy_, root, grow_w, grow_h, static_cast<int>(std::lround(grow_w * mm_per_px_w)),
                     static_cast<int>(std::lround(grow_h * mm_per_px_h)));
  }
  Status status = XRRSetCrtcConfig(dpy_, res.get(), driven.info->crtc, CurrentTime, crtc.x, crtc.y, chosen->id,
                                   crtc.rotation, crtc.outputs, crtc.noutput);
  if (status == RRSetConfigSuccess && (target_w != grow_w || target_h != grow_h)) {
    XRRSetScreenSize(dpy_, root, target_w, target_h, static_cast<int>(std::lround(target_w * mm_per_px_w)),
                     static_cast<int>(std::lround(target_h * mm_per_px_h)));
  }
  XUngrabServer(dpy_);
  const int error = trap.Sync();
  if (status != RRSetConfigSuccess || error != 0) {
    WriteLog(0, "MONITOR : Mode %ux%u on %s refused: status %d, X error %d", request.width, request.height,
             device_name.c_str(), static_cast<int>(status), error);
    return kDispChangeFailed;
  }
  return kDispChangeSuccessful;
}

std::unique_ptr<ChangeWatch> X11DisplaySystem::WatchChanges(std::function<void()> on_change) {
  // The watch reads events on a connection of its own, so it never waits behind a request here.
  Display* dpy = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
  if (!dpy) return nullptr;
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(dpy, &event_base, &error_base)) {
    XCloseDisplay(dpy);
    return nullptr;
  }
  const int stop_fd = eventfd(0, EFD_CLOEXEC);
  if (stop_fd < 0) {
    XCloseDisplay(dpy);
    return nullptr;
  }
  XRRSelectInput(dpy, DefaultRootWindow(dpy),
                 RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask |
                     RROutputPropertyNotifyMask | RRProviderChangeNotifyMask | RRResourceChangeNotifyMask);
  XSync(dpy, False);
  return std::make_unique<X11ChangeWatch>(dpy, event_base, stop_fd, std::move(on_change));
}

bool X11DisplaySystem::SetMonitorPower(MonitorPower power) {
  std::lock_guard<std::mutex> lock(mu_);
  int event_base = 0, error_base = 0;
  if (!DPMSQueryExtension(dpy_, &event_base, &error_base) || !DPMSCapable(dpy_)) {
    WriteLog(0, "MONITOR : Display power control (DPMS) is not available");
    return false;
  }
  CARD16 level = DPMSModeOn;
  switch (power) {
    case MonitorPower::kOn: level = DPMSModeOn; break;
    case MonitorPower::kStandby: level = DPMSModeStandby; break;
    case MonitorPower::kSuspend: level = DPMSModeSuspend; break;
    case MonitorPower::kOff: level = DPMSModeOff; break;
    case MonitorPower::kUnknown: return false;
  }
  ScopedErrorTrap trap(dpy_);
  DPMSEnable(dpy_);
  DPMSForceLevel(dpy_, level);
  return trap.Sync() == 0;
}

MonitorPower X11DisplaySystem::GetMonitorPower() {
  std::lock_guard<std::mutex> lock(mu_);
  int event_base = 0, error_base = 0;
  if (!DPMSQueryExtension(dpy_, &event_base, &error_base)) return MonitorPower::kUnknown;
  CARD16 level = 0;
  BOOL enabled = False;
  if (!DPMSInfo(dpy_, &level, &enabled)) return MonitorPower::kUnknown;
  if (!enabled) return MonitorPower::kOn;
  switch (level) {
    case DPMSModeOn: return MonitorPower::kOn;
    case DPMSModeStandby: return MonitorPower::kStandby;
    case DPMSModeSuspend: return MonitorPower::kSuspend;
    case DPMSModeOff: return MonitorPower::kOff;
    default: return MonitorPower::kUnknown;
  }
}

}  // namespace display
