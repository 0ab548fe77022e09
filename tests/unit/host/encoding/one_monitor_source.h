#pragma once
// One monitor of a given size and corner for the encoding object, and the capture-reset request that leaving the
// all-monitors picture raises.
#include <atomic>
#include <string>

#include "host/encoding/encoding_host.h"

namespace zvtest {

class OneMonitorSource final : public host::IMonitorSource {
 public:
  OneMonitorSource(int width, int height, int left = 0, int top = 0)
      : width_(width), height_(height), left_(left), top_(top) {}
  bool GetMonitor(int monitor, host::MonitorEntry& entry) override {
    if (monitor != 1) return false;
    entry = host::MonitorEntry{left_, top_, width_, height_, "Fake-0"};
    return true;
  }
  int GetAttachedMonitorCount() override { return 1; }
  bool IsHeadlessMachine() override { return false; }
  bool IsPhysicalMonitorAttached() override { return true; }
  std::string FindPrimaryDisplayDevice() override { return ""; }
  bool OnEncodeSizeChanged(int, int, bool) override { return false; }
  bool IsCaptureResetRequested() override { return reset.load(); }
  void ClearCaptureResetRequest() override { reset = false; }

  std::atomic<bool> reset{false};

 private:
  const int width_, height_, left_, top_;
};

}  // namespace zvtest
