#pragma once
// Turns the viewer's pointer records into pointer input on the host: button-mask changes become
// button events, the position is placed on the selected monitor, wheel codes become wheel steps.
// While remote input is blocked the event goes to the input mailslot instead.
#include <cstdint>
#include <vector>

#include "host/input/input_targets.h"

namespace host::input {

// A monitor in desktop coordinates.
struct MonitorRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// What the video pipeline knows at the time of the event.
struct PointerEnvironment {
  int32_t viewer_type = 0;
  int32_t viewer_version = 0;
  int32_t attached_monitor_count = 1;
  MonitorRect selected_monitor;
  bool has_to_shift_desktop = false;
  uint32_t desktop_state = 2;  // 1 the Winlogon desktop, 2 the default desktop
  bool cursor_new = false;     // [General Settings] CursorNew: relative moves on a multi-monitor desktop
};

// Recent builds of viewer types 13 and 14 send one button value at a time and their own wheel codes.
bool UsesSingleButtonMasks(int32_t viewer_type, int32_t viewer_version);

struct PointerButtonPlan {
  std::vector<platform::input::MouseInput> immediate;  // X-button events sent at once
  uint32_t flags = 0;                                  // for the placement event
  int32_t wheel = 0;
};

// The button, X-button and wheel part of one record, from the previous and the new mask.
PointerButtonPlan PlanPointerButtons(uint8_t previous_mask, uint8_t mask, uint16_t x, uint16_t y,
                                     int32_t viewer_type, int32_t viewer_version);

class PointerInjector {
 public:
  explicit PointerInjector(InputTargets targets);

  // x and y in host byte order, pixels of the selected monitor.
  void InjectPointerEvent(uint8_t button_mask, uint16_t x, uint16_t y, const PointerEnvironment& env);

  uint8_t previous_mask() const { return previous_mask_; }

 private:
  void Send(const platform::input::MouseInput& event, const PointerEnvironment& env);

  InputTargets targets_;
  uint8_t previous_mask_ = 0;
};

}  // namespace host::input
