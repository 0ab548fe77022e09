// The standard edition's monitor rules: no topology snapshot and no detached-monitor keys; a display
// change re-initialises capture and encoder here and is classified by the monitor count alone.
#include "base/logger.h"
#include "host/app/host_displays.h"
#include "host/app/resolution_info.h"

namespace host {

void HostDisplays::SetStandardMonitorRules(bool on) {
  standard_rules_ = on;
  store_.SetClassifyByCount(on);
}

bool HostDisplays::SetInitialResolutionStandard(const std::string& text, int relaunch_kind) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  table_.SetAttachedMonitorCount(store_.GetMonitorCount());
  std::vector<ResolutionRequest> requests;
  int32_t active = 1;
  // A text that does not decode captures monitor 1.
  const bool decoded = DecodeResolutionInfo(text, requests, active, 1);
  if (decoded && relaunch_kind == 0) {
    const int count = table_.GetAttachedMonitorCount();
    for (const ResolutionRequest& r : requests) {
      if (r.monitor_number == 0 || r.monitor_number > static_cast<uint32_t>(count)) {
        WriteLog(0, "MONITOR : Wrong screen number , total no of monitor : %d, Monitor No  : %d", count,
                 static_cast<int>(r.monitor_number));
        continue;
      }
      store_.SetScreenResolution(r);
    }
  }
  WriteLog(0, "MONITOR : Setting monitor at Initial.");
  table_.UpdateAllMonitorsInfo(store_);
  table_.ClearMonitorSizeList();
  SetCurrentMonitor(active);
  const int count = table_.GetAttachedMonitorCount();
  if (count < active) {
    WriteLog(0, "MONITOR : Total attached monitor %d is greater than received monitor no %d, so set current monitor to "
                "primary monitor.", count, active);
    WriteLog(0, "MONITOR : Setting monitor at Initial-2.");
    SetCurrentMonitor(1);
  }
  selected_from_cmd_ = table_.GetCurrentMonitor();
  return false;  // screen updates are never paused here
}

void HostDisplays::OnDisplayChangeStandard() {
  WriteLog(0, "RESOLUTION_CHANGE : WINDOW MESSAGE : WM_DISPLAYCHANGE");
  std::lock_guard<std::recursive_mutex> g(mu_);
  if (!closing_.load()) {
    SendResolutionChangeProtocolStandard();
    if (dimensions_sent_.load() && store_.GetMonitorCount() > 1) SendProtocol21ToViewer();
  }
  if (dimensions_sent_.load() && table_.GetCurrentMonitor() == kAllMonitorsInOne) SendProtocol20ToViewer();
}

int HostDisplays::SendResolutionChangeProtocolStandard() {
  std::lock_guard<std::recursive_mutex> g(mu_);
  SetRelaunchPending();
  store_.ClearAdapterData("System display settings changed.");
  table_.UpdateAllMonitorsInfo(store_);
  table_.ClearMonitorSizeList();
  // Capture pauses for the re-initialisation and resumes on every way out, so the encode threads never
  // wait on a paused capture (the encoder's own lock is held only while it is rebuilt).
  struct ResumeOnExit {
    IDisplayEncoder* encoder;
    ~ResumeOnExit() {
      if (encoder) encoder->ResumeScreenCapture();
    }
  } resume{encoder_};
  if (encoder_) encoder_->PauseScreenCapture();
  clock().SleepMs(200);

  int monitor = table_.GetCurrentMonitor();
  if (monitor < 0 || monitor > table_.GetAttachedMonitorCount()) {
    WriteLog(0, "MONITOR : Setting monitor at SendResolutionChange.");
    SetCurrentMonitor(1);
    monitor = table_.GetCurrentMonitor();
  }
  MonitorInfo info;
  table_.CaptureArea(monitor, info);
  captured_ = MonitorEntry{info.x, info.y, info.width, info.height, std::string(info.device_name)};
  current_name_ = info.device_name;
  WriteLog(0, "RESOLUTION_CHANGE : Monitor No : %d, Width : %d, Height : %d, OffsetX : %d, OffsetY : %d", monitor,
           captured_.width, captured_.height, captured_.left, captured_.top);
  if (store_.ConsumeResolutionApplied()) clock().SleepMs(2000);
  if (encoder_) encoder_->StorePreviousCaptureSize(captured_.width, captured_.height);
  WriteLog(0, "RESOLUTION_CHANGE : Monitor No : %d, Width : %d, Height : %d, OffsetX : %d, OffsetY : %d", monitor,
           captured_.width, captured_.height, captured_.left, captured_.top);
  // The full-screen capture first, then the software encoder at the new area.
  if (encoder_) {
    encoder_->InitDesktopCapture();
    encoder_->NotifyMonitorSwitch(monitor);
    encoder_->SwitchCaptureArea(monitor, captured_);
  }

  if (!dimensions_sent_.load()) {
    WriteLog(0, "RESOLUTION_CHANGE : Need to Send skipped protocol after initial protocol sent");
    skipped_protocol_ = true;
    return 0;
  }
  const int32_t change = store_.GetDisplayChangeType();
  if (change == kChangeAttached || change == kChangeDetached) SendProtocol19ToViewer();
  WriteLog(0, "RESOLUTION_CHANGE : updateParams");
  updateParams(captured_.width, captured_.height, viewer_width_, viewer_height_);
  return SendProtocol18ToViewer(monitor) ? 1 : 0;
}

}  // namespace host
