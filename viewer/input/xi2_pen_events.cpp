#include "viewer/input/xi2_pen_events.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace viewer {
namespace {

bool HasXi2(Display* dpy) {
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)) return false;
  int major = 2, minor = 2;
  return XIQueryVersion(dpy, &major, &minor) == Success;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Pressure as the pen-information query reports it: 0..1024.
uint32_t ScalePressure(double v, const Xi2Axis& a) {
  if (a.max <= a.min) return 0;
  const double f = std::clamp((v - a.min) / (a.max - a.min), 0.0, 1.0);
  return static_cast<uint32_t>(std::lround(f * 1024.0));
}

// Tilt in degrees: ranges within ±90 are degrees already (as libinput and the Wacom driver give
// them); wider raw ranges are spread over ±90.
int32_t ScaleTilt(double v, const Xi2Axis& a) {
  const double reach = std::max(std::fabs(a.min), std::fabs(a.max));
  const double degrees = reach <= 90.0 || reach == 0 ? v : v * 90.0 / reach;
  return static_cast<int32_t>(std::lround(std::clamp(degrees, -90.0, 90.0)));
}

static_assert(kXiButtonPress == XI_ButtonPress && kXiButtonRelease == XI_ButtonRelease && kXiMotion == XI_Motion);

}  // namespace

std::vector<Xi2PenDevice> QueryPenDevices(Display* dpy) {
  std::vector<Xi2PenDevice> pens;
  if (!dpy || !HasXi2(dpy)) return pens;
  int n = 0;
  XIDeviceInfo* info = XIQueryDevice(dpy, XIAllDevices, &n);
  if (!info) return pens;
  const Atom pressure = XInternAtom(dpy, "Abs Pressure", True);
  const Atom tilt_x = XInternAtom(dpy, "Abs Tilt X", True);
  const Atom tilt_y = XInternAtom(dpy, "Abs Tilt Y", True);
  for (int i = 0; i < n; ++i) {
    const XIDeviceInfo& d = info[i];
    if (d.use != XISlavePointer && d.use != XIFloatingSlave) continue;
    Xi2PenDevice pen;
    pen.id = d.deviceid;
    pen.name = d.name ? d.name : "";
    for (int c = 0; c < d.num_classes; ++c) {
      if (d.classes[c]->type != XIValuatorClass) continue;
      const auto* v = reinterpret_cast<const XIValuatorClassInfo*>(d.classes[c]);
      Xi2Axis axis{v->number, v->min, v->max};
      if (pressure != None && v->label == pressure) pen.pressure = axis;
      if (tilt_x != None && v->label == tilt_x) pen.tilt_x = axis;
      if (tilt_y != None && v->label == tilt_y) pen.tilt_y = axis;
    }
    if (pen.pressure.number < 0) continue;
    pen.eraser = Lower(pen.name).find("eraser") != std::string::npos;
    pens.push_back(pen);
  }
  XIFreeDeviceInfo(info);
  return pens;
}

bool SelectHierarchyEvents(Display* dpy) {
  if (!dpy || !HasXi2(dpy)) return false;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_HierarchyChanged);
  XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
  return XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1) == Success;
}

void Xi2PenTranslator::SetDevices(std::vector<Xi2PenDevice> devices) {
  devices_.clear();
  for (auto& d : devices) devices_[d.id] = std::move(d);
}

std::optional<std::pair<uint32_t, PenInfo>> Xi2PenTranslator::Translate(const Xi2PenEvent& e) {
  const auto it = devices_.find(e.source_id);
  if (it == devices_.end()) return std::nullopt;
  const Xi2PenDevice& d = it->second;
  State& s = states_[d.id];
  auto take = [&](const Xi2Axis& a, double& into) {
    if (a.number < 0) return;
    if (auto v = e.valuators.find(a.number); v != e.valuators.end()) into = v->second;
  };
  take(d.pressure, s.pressure);
  take(d.tilt_x, s.tilt_x);
  take(d.tilt_y, s.tilt_y);

  uint32_t held = e.buttons_held;
  uint32_t message = 0;
  if (e.evtype == XI_Motion) {
    message = WM_POINTERUPDATE;
  } else if (e.evtype == XI_ButtonPress || e.evtype == XI_ButtonRelease) {
    const bool press = e.evtype == XI_ButtonPress;
    if (e.button >= 1 && e.button < 32) held = press ? held | (1u << e.button) : held & ~(1u << e.button);
    // The tip is button 1; the stylus buttons only change the pen's flags.
    message = e.button == 1 ? (press ? WM_POINTERDOWN : WM_POINTERUP) : WM_POINTERUPDATE;
  } else {
    return std::nullopt;
  }
  PenInfo info;
  info.in_contact = held & (1u << 1);
  info.pressure = message == WM_POINTERUP ? 0 : ScalePressure(s.pressure, d.pressure);
  info.tilt_x = d.tilt_x.number < 0 ? 0 : ScaleTilt(s.tilt_x, d.tilt_x);
  info.tilt_y = d.tilt_y.number < 0 ? 0 : ScaleTilt(s.tilt_y, d.tilt_y);
  info.barrel = held & (1u << 2);
  // The eraser end is in range (inverted) and erases while it touches; the second stylus button is
  // the pen's eraser button.
  info.inverted = d.eraser;
  info.eraser = (d.eraser && (info.in_contact || message == WM_POINTERDOWN)) || (held & (1u << 3));
  return std::make_pair(message, info);
}

}  // namespace viewer
