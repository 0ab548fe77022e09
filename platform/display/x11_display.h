#pragma once
// The display system of an X server through RandR 1.5 and DPMS.
//
// Adapters are RandR providers (a server without graphics hardware, such as Xvfb, has none).
// Monitors are the server's RandR monitors, active ones only, in the server's order; the device name
// is the monitor's name. A monitor that has outputs takes its place, current mode and mode list from
// its first output that drives a CRTC, and a mode change sets that CRTC (growing or shrinking the
// screen to fit). A monitor declared without outputs (an area of the screen) has its declared
// geometry and no modes of its own, so no mode change applies to it.
#include <memory>
#include <mutex>
#include <string>

#include "platform/display/display.h"

typedef struct _XDisplay Display;

namespace display {

class X11DisplaySystem final : public DisplaySystem {
 public:
  // Connects to `display_name` (empty: $DISPLAY). Null, with a log line, when the server cannot be
  // reached or lacks RandR 1.5.
  static std::unique_ptr<X11DisplaySystem> Open(const std::string& display_name);
  ~X11DisplaySystem() override;
  X11DisplaySystem(const X11DisplaySystem&) = delete;
  X11DisplaySystem& operator=(const X11DisplaySystem&) = delete;

  bool GetTopology(DisplayTopology& out) override;
  bool GetCurrentMode(const std::string& device_name, CurrentMode& out) override;
  DisplayChangeResult ChangeMode(const std::string& device_name, const ModeRequest& request, bool test_only) override;
  std::unique_ptr<ChangeWatch> WatchChanges(std::function<void()> on_change) override;
  bool SetMonitorPower(MonitorPower power) override;
  MonitorPower GetMonitorPower() override;

 private:
  X11DisplaySystem(Display* dpy, std::string display_name);
  bool GetTopologyLocked(DisplayTopology& out);

  std::mutex mu_;  // one request stream on the connection at a time
  Display* dpy_;
  const std::string display_name_;
};

}  // namespace display
