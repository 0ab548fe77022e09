#pragma once
// The display devices of this computer in the product's terms: graphics adapters, the monitors that
// make up the desktop with their mode lists, mode changes, change notification and monitor power.
// Product code includes only this header; a program's main picks the backend (X11 or the fake).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/monitor_rect.h"

namespace display {

// Results of a mode change, with the values the product logs.
enum DisplayChangeResult : int32_t {
  kDispChangeSuccessful = 0,
  kDispChangeRestart = 1,
  kDispChangeFailed = -1,
  kDispChangeBadMode = -2,
  kDispChangeNotUpdated = -3,
  kDispChangeBadFlags = -4,
  kDispChangeBadParam = -5,
};

// One mode a monitor offers. `index` is its position in the monitor's mode list as the system
// reports it (sizes repeat at several refresh rates).
struct DisplayMode {
  int32_t index = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t refresh_hz = 0;
  bool operator==(const DisplayMode&) const = default;
};

struct AdapterDesc {
  std::string name;
  uint32_t id = 0;
  bool described = true;  // false: the system lists the adapter but cannot tell its name or outputs
};

struct MonitorDesc {
  std::string device_name;    // stable name of the monitor on this system, at most 31 bytes are used
  std::string friendly_name;  // the monitor's own product name (UTF-8); empty when it names none
  // "MONITOR\" + maker and product code when the monitor identifies itself; a virtual or unknown
  // monitor reads "MONITOR\Default_Monitor".
  std::string identifier;
  MonitorRect rect;           // position and size of its current mode in the virtual desktop
  uint32_t depth = 0;         // bits per pixel
  uint32_t refresh_hz = 0;    // of the current mode; 0 when unknown
  uint8_t orientation = 0;    // 0 normal, 1 rotated 90°, 2 180°, 3 270°
  bool primary = false;
  uint64_t handle = 0;        // non-zero while an adapter drives it; names the monitor until the next change
  int32_t adapter_index = -1; // into DisplayTopology::adapters; -1 when no adapter drives it
  std::vector<DisplayMode> modes;  // in the system's order, unfiltered
};

struct DisplayTopology {
  std::vector<AdapterDesc> adapters;  // empty on a machine without graphics hardware
  std::vector<MonitorDesc> monitors;  // in enumeration order
  MonitorRect virtual_screen;         // bounding rectangle of every monitor
};

struct CurrentMode {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t refresh_hz = 0;
};

struct ModeRequest {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t refresh_hz = 0;  // 0: any rate the size is offered at
};

enum class MonitorPower { kOn, kStandby, kSuspend, kOff, kUnknown };

// Held while change notifications are wanted; its destruction stops them (and waits for a callback
// that is running).
class ChangeWatch {
 public:
  virtual ~ChangeWatch() = default;
};

class DisplaySystem {
 public:
  virtual ~DisplaySystem() = default;

  // False when the display system cannot be reached (nothing is filled).
  virtual bool GetTopology(DisplayTopology& out) = 0;
  // The current mode of the monitor `device_name`; false when there is no such monitor.
  virtual bool GetCurrentMode(const std::string& device_name, CurrentMode& out) = 0;
  // Switches the monitor to a size (and rate) it offers; `test_only` checks without changing.
  // A size or rate the monitor does not offer is kDispChangeBadMode.
  virtual DisplayChangeResult ChangeMode(const std::string& device_name, const ModeRequest& request,
                                         bool test_only) = 0;
  // `on_change` runs on a thread of the watch after monitors, their modes or their layout changed;
  // a burst of changes gives one call. Null when changes cannot be watched.
  virtual std::unique_ptr<ChangeWatch> WatchChanges(std::function<void()> on_change) = 0;
  // Monitor power of the whole desktop; false when the system cannot set it.
  virtual bool SetMonitorPower(MonitorPower power) = 0;
  virtual MonitorPower GetMonitorPower() = 0;
};

// The process's display system, installed by main. Null until then.
DisplaySystem* GetDisplaySystem();
void SetDisplaySystem(std::shared_ptr<DisplaySystem> system);

}  // namespace display
