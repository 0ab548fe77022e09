#pragma once
// The local pen over the session's display window, read through XInput 2 on a connection of its own.
// Device events of every slave pointer are selected on the window, so the reader knows which device
// moved the pointer last; a pen's events become pointer messages and pen state for the stylus. The
// core events of the same input still reach the window as mouse messages: before sending one, the
// window asks PenOwnsPointer(), which first reads every event the server sent ahead of it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/ui_thread.h"
#include "viewer/input/xi2_pen_events.h"

union _XEvent;

namespace viewer {

class Xi2PenReader {
 public:
  struct PenMessage {
    uint32_t message = 0;  // WM_POINTERUPDATE, WM_POINTERDOWN, WM_POINTERUP
    int x = 0, y = 0;      // window pixels
    PenInfo info;
  };
  using DeviceQuery = std::function<std::vector<Xi2PenDevice>(Display*)>;

  // `on_pen` and `on_devices_changed` run on the reader's thread or in PenOwnsPointer's caller, never
  // both at once. `query` finds the pen devices (QueryPenDevices when empty).
  Xi2PenReader(std::string display, uint64_t window, std::function<void(const PenMessage&)> on_pen,
               std::function<void()> on_devices_changed = {}, DeviceQuery query = {});
  ~Xi2PenReader();
  Xi2PenReader(const Xi2PenReader&) = delete;
  Xi2PenReader& operator=(const Xi2PenReader&) = delete;

  // False when the display cannot be opened or has no XI2.
  bool Start();
  // The pointer's latest event came from a pen.
  bool PenOwnsPointer();
  // A pen device is attached, as of the last device list read (at start and at each hierarchy change).
  bool IsPenDevicePresent() const { return has_pen_.load(); }

 private:
  void Run();
  void SelectDevices();  // the callers hold mu_
  void Drain();
  void Handle(::_XEvent& ev);

  const std::string display_name_;
  const uint64_t window_;
  std::function<void(const PenMessage&)> on_pen_;
  std::function<void()> on_devices_changed_;
  DeviceQuery query_;
  std::mutex mu_;  // every use of dpy_
  Display* dpy_ = nullptr;
  int opcode_ = 0;
  Xi2PenTranslator translator_;
  std::set<int> pens_;
  std::atomic<bool> has_pen_{false};
  bool last_from_pen_ = false;
  int wake_fd_ = -1;
  ui::WorkerThread thread_;
};

}  // namespace viewer
