#include "host/input/pointer_injector.h"

#include <algorithm>

#include "base/logger.h"

namespace host::input {

using namespace platform::input;

bool UsesSingleButtonMasks(int32_t viewer_type, int32_t viewer_version) {
  return (viewer_type == 13 && viewer_version >= 840) || (viewer_type == 14 && viewer_version >= 585);
}

PointerButtonPlan PlanPointerButtons(uint8_t previous_mask, uint8_t mask, uint16_t x, uint16_t y,
                                     int32_t viewer_type, int32_t viewer_version) {
  const bool single = UsesSingleButtonMasks(viewer_type, viewer_version);
  auto pressed = [single](uint8_t m, uint8_t bit) { return single ? m == bit : (m & bit) != 0; };
  PointerButtonPlan plan;
  plan.flags = MOUSEEVENTF_ABSOLUTE;

  struct XButton {
    uint8_t bit;
    int32_t data;
  };
  for (const XButton& xb : {XButton{32, 1}, XButton{64, 2}}) {
    const bool now = pressed(mask, xb.bit);
    if (now != pressed(previous_mask, xb.bit)) {
      plan.flags |= now ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
      plan.immediate.push_back({plan.flags, x, y, xb.data});
    }
  }
  struct Button {
    uint8_t bit;
    uint32_t down;
    uint32_t up;
  };
  for (const Button& b : {Button{1, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
                          Button{2, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP},
                          Button{4, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP}}) {
    const bool now = pressed(mask, b.bit);
    if (now != pressed(previous_mask, b.bit)) plan.flags |= now ? b.down : b.up;
  }
  plan.flags |= MOUSEEVENTF_MOVE;

  if (single) {
    if (mask == 8 || mask == 12) {
      plan.flags |= MOUSEEVENTF_WHEEL;
      plan.wheel = WHEEL_DELTA;
    } else if (mask == 16 || mask == 20) {
      plan.flags |= MOUSEEVENTF_WHEEL;
      plan.wheel = -WHEEL_DELTA;
    } else if (mask == 5) {
      plan.flags |= MOUSEEVENTF_HWHEEL;
      plan.wheel = WHEEL_DELTA;
    } else if (mask == 3) {
      plan.flags |= MOUSEEVENTF_HWHEEL;
      plan.wheel = -WHEEL_DELTA;
    }
  } else {
    if (mask & 8) {
      plan.flags |= MOUSEEVENTF_WHEEL;
      plan.wheel = WHEEL_DELTA;
    }
    if (mask & 16) {
      plan.flags |= MOUSEEVENTF_WHEEL;
      plan.wheel = -WHEEL_DELTA;
    }
  }
  return plan;
}

PointerInjector::PointerInjector(InputTargets targets) : targets_(targets) {}

void PointerInjector::Send(const MouseInput& event, const PointerEnvironment& env) {
  if (targets_.blocked() &&
      WriteInputMailslot(targets_.mailslot,
                         MakePointerMailslotRecord(env.has_to_shift_desktop, env.desktop_state, event.dx,
                                                   event.dy, event.flags, event.data))) {
    return;
  }
  targets_.input->SendMouseInput(event);
}

void PointerInjector::InjectPointerEvent(uint8_t mask, uint16_t x, uint16_t y,
                                         const PointerEnvironment& env) {
  PointerButtonPlan plan = PlanPointerButtons(previous_mask_, mask, x, y, env.viewer_type, env.viewer_version);
  for (const MouseInput& e : plan.immediate) targets_.input->SendMouseInput(e);
  previous_mask_ = mask;

  const MonitorRect& mon = env.selected_monitor;
  if (env.attached_monitor_count == 1) {
    if (mon.width <= 0 || mon.height <= 0) {
      // Nothing to scale by: the buttons and wheel still reach the host where the pointer is.
      WriteLog(0, "MOUSE : selected monitor has no size (%dx%d), pointer not moved", mon.width, mon.height);
      Send({plan.flags & ~(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE), 0, 0, plan.wheel}, env);
      return;
    }
    // Past the edge the pointer stays on the edge.
    auto normalise = [](int64_t v, int64_t size) {
      return static_cast<int32_t>(std::clamp<int64_t>(v * kAbsoluteRange / size, 0, kAbsoluteRange));
    };
    Send({plan.flags, normalise(x, mon.width), normalise(y, mon.height), plan.wheel}, env);
    return;
  }

  const int32_t tx = x + mon.left;
  const int32_t ty = y + mon.top;
  // Relative moves are not accelerated on this desktop, so the pointer speed is left alone.
  const uint32_t flags = plan.flags & ~MOUSEEVENTF_ABSOLUTE;
  if (env.cursor_new) {
    int32_t cx = 0, cy = 0;
    targets_.input->GetCursorPos(&cx, &cy);
    Send({flags, tx - cx, ty - cy, plan.wheel}, env);
  } else {
    targets_.input->SetCursorPos(tx, ty);
    Send({flags, 0, 0, plan.wheel}, env);
  }
}

}  // namespace host::input
