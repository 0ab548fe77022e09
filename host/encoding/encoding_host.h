#pragma once
// What the encoding object needs from the host around it: the service link for its own messages,
// and the monitor table. The host frame and the display inventory implement these.
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class IServiceLink {
 public:
  virtual ~IServiceLink() = default;
  // One whole message to the session service: the type byte, then `size` bytes of body.
  virtual bool SendMsgWithDataToService(uint8_t type, const void* data, size_t size) = 0;
};

// The message receiver's remote-input block, as the capture paths re-apply it once capture works
// again after a desktop change (the block does not follow the input to another desktop).
class IRemoteInputBlock {
 public:
  virtual ~IRemoteInputBlock() = default;
  virtual void BlockRemoteInput(bool block) = 0;
  virtual bool IsInputBlocked() = 0;
};

struct MonitorEntry {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::string device_name;
};

class IMonitorSource {
 public:
  virtual ~IMonitorSource() = default;
  // The entry of a monitor number (1-based; 0 = all monitors in one picture). False when unknown.
  virtual bool GetMonitor(int monitor, MonitorEntry& entry) = 0;
  virtual int GetAttachedMonitorCount() = 0;
  virtual bool IsHeadlessMachine() = 0;
  virtual bool IsPhysicalMonitorAttached() = 0;
  // The name of the display device that is attached to the desktop and primary; empty when none is.
  virtual std::string FindPrimaryDisplayDevice() = 0;
  // An encoder or the grabber chose the encode size: the host records it and tells the viewer when it
  // is new (unless `suppress`). The result is whether the viewer was told.
  virtual bool OnEncodeSizeChanged(int width, int height, bool suppress) = 0;
  // Raised when the all-monitors picture gives way to one monitor: the next hardware set-up makes its
  // capture afresh instead of keeping the old one.
  virtual bool IsCaptureResetRequested() { return false; }
  virtual void ClearCaptureResetRequest() {}
};

}  // namespace host
