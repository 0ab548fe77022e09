#pragma once
// The local pen through XInput 2: pen devices are slave pointers with an "Abs Pressure" valuator
// (tilt from "Abs Tilt X"/"Abs Tilt Y" where present); the eraser end is a device of its own whose
// name says "eraser". Their device events become the pointer messages and pen state PenCapture takes.
// Without XI2 no device is a pen, and the pen stays a mouse.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "viewer/input/pen_capture.h"

typedef struct _XDisplay Display;

namespace viewer {

// XI2 device event types (XI_ButtonPress, XI_ButtonRelease, XI_Motion).
inline constexpr int kXiButtonPress = 4, kXiButtonRelease = 5, kXiMotion = 6;

struct Xi2Axis {
  int number = -1;  // the valuator's number; -1 when the device has none
  double min = 0, max = 0;
};

struct Xi2PenDevice {
  int id = 0;
  std::string name;
  Xi2Axis pressure, tilt_x, tilt_y;
  bool eraser = false;
};

// One XI2 device event (XI_Motion, XI_ButtonPress, XI_ButtonRelease) in the terms used here.
struct Xi2PenEvent {
  int evtype = 0;
  int source_id = 0;                   // the slave device
  int button = 0;                      // press and release
  uint32_t buttons_held = 0;           // bit n: button n is down (before this event)
  std::map<int, double> valuators;     // the valuators this event carries
};

// Pen devices of the display (slave pointers with "Abs Pressure"); empty without XI2.
std::vector<Xi2PenDevice> QueryPenDevices(Display* dpy);
// Asks for hierarchy-change events on the root window (devices added or removed); false without XI2.
bool SelectHierarchyEvents(Display* dpy);

class Xi2PenTranslator {
 public:
  void SetDevices(std::vector<Xi2PenDevice> devices);
  // The pointer message and pen state for an event of a pen device; nothing for other devices and
  // events. Valuators an event does not carry keep their last value.
  std::optional<std::pair<uint32_t, PenInfo>> Translate(const Xi2PenEvent& event);

 private:
  struct State {
    double pressure = 0, tilt_x = 0, tilt_y = 0;
  };
  std::map<int, Xi2PenDevice> devices_;
  std::map<int, State> states_;
};

}  // namespace viewer
