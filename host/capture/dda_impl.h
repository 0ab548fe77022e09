#pragma once
// Desktop duplication for the NVIDIA encoder: the duplication capture's output walk, waits, cursor
// overlay, black-frame check and delivery rules, handing out the captured BGRA picture itself (the
// encoder converts it to NV12 on its own). For monitor 0 the picture is the composite of every
// output at its place ("TempFrame"), not the last output's image.
#include <memory>
#include <string>
#include <vector>

#include "host/capture/duplication_capture.h"

namespace host {

class DDAImpl {
 public:
  explicit DDAImpl(DuplicationDeps deps);
  ~DDAImpl();
  DDAImpl(const DDAImpl&) = delete;
  DDAImpl& operator=(const DDAImpl&) = delete;

  // 0, or a negative value when no output could be duplicated or no device made. `record` receives
  // the monitor's row of the attached-monitor table (all zero for monitor 0).
  int InitializeDevice(int monitor, int unused, int* adapter_count, bool debug_log, AttachedMonitorRecord* record);
  int Initialize(int monitor, const std::string& monitor_name, bool draw_cursor, int connection_type, int offset_x,
                 int offset_y);
  // Chooses the device GetDevice hands out for `monitor`. One X screen is one adapter whose device
  // serves every output, so monitor 0 and every listed monitor get it; any other number gets none.
  void SetDeviceAndContext(int monitor);
  // By index: 0 every output, 1..count that output, otherwise none (logged).
  std::vector<CaptureOutputEntry> GetOutputs(int monitor);
  platform::CaptureRect GetOutputsRect();
  // Codes 0, 1, 3, 5, 6 or 7; never 2 (a picture that cannot be turned is a failed acquire).
  int AcquireFrame(CapturedFrame* frame, const CursorRecord* cursor, bool* no_new_frame, bool force, int* elapsed_ms);
  void ReleaseFrame();
  void Cleanup();
  gpu::Device* GetDevice() const;
  // TempFrame: the picture of the monitor (all monitors for 0) at its even-rounded size.
  const platform::BgraFrame* GetSharedTexture() const;

  int failure_count() const { return capture_ ? capture_->m_failureCount.load() : 0; }
  void add_failure() {
    if (capture_) ++capture_->m_failureCount;
  }
  void reset_failures() {
    if (capture_) capture_->m_failureCount = 0;
  }
  void clear_first_frame() {
    if (capture_) capture_->m_firstFrame = false;
  }
  void set_monitor_switched(bool v) {
    if (capture_) capture_->m_monitorSwitched = v;
  }
  void set_always_deliver(bool v) {
    if (capture_) capture_->m_alwaysDeliver = v;
  }

 private:
  DuplicationDeps deps_;
  std::unique_ptr<DuplicationCapture> capture_;
  gpu::Device* chosen_device_ = nullptr;  // owned by capture_
  int output_count_ = 0;
};

}  // namespace host
