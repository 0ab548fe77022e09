#pragma once
// The encoding object's monitor side: its table of monitors copied from the inventory, the captured
// monitor, the resolutions asked for at the start, the reaction to display changes, monitor switches,
// the encode size, and the monitor texts sent to the viewer. The capture itself is the encoding
// object's; it is reached through IDisplayEncoder so the sequences can be checked without one.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "host/app/monitor_table.h"
#include "host/app/service_sender.h"
#include "common/monitors/adapter_store.h"
#include "host/encoding/encoding_host.h"
#include "platform/display/display.h"

namespace host {

// What the monitor handling asks of the encoding object.
class IDisplayEncoder {
 public:
  virtual ~IDisplayEncoder() = default;
  virtual void PauseScreenCapture() = 0;
  virtual void ResumeScreenCapture() = 0;
  virtual void SetSwitchMonitorState(bool state) = 0;
  // Makes the full-screen capture ready again; false when there is none.
  virtual bool InitDesktopCapture() = 0;
  // Tells the active encoder's capture that the monitor changes to `monitor` (logged with the monitor it
  // leaves), before the captured area moves.
  virtual void NotifyMonitorSwitch(int monitor) = 0;
  // Moves the capture to `entry`; false when it could not.
  virtual bool SwitchCaptureArea(int monitor, const MonitorEntry& entry) = 0;
  // Records the new size as the one the last frames were made at (standard edition's display change).
  virtual void StorePreviousCaptureSize(int width, int height) = 0;
  // The frame sender writes [ReLaunch] RelaunchHostHW = "0" again once the new picture is out.
  virtual void ClearRelaunchMarker() = 0;
  virtual int GetEncodeType() = 0;
};

class HostDisplays final : public IMonitorSource {
 public:
  HostDisplays(AdapterStore& store, display::DisplaySystem* display, std::string settings_path, ServiceSender* sender);

  void SetEncoder(IDisplayEncoder* encoder) { encoder_ = encoder; }
  void SetViewer(int viewer_type, int viewer_build) {
    viewer_type_ = viewer_type;
    viewer_build_ = viewer_build;
  }
  void SetViewerSize(int width, int height) {
    viewer_width_ = width;
    viewer_height_ = height;
  }
  void SetViewerMode(int mode) { viewer_mode_ = mode; }
  int viewer_width() const { return viewer_width_.load(); }
  int viewer_height() const { return viewer_height_.load(); }
  // The receiver's stylus gets the capture size from updateParams.
  void SetCaptureSizeListener(std::function<void(int, int)> listener) { capture_size_listener_ = std::move(listener); }
  void SetDimensionsSent(bool sent) { dimensions_sent_ = sent; }
  bool dimensions_sent() const { return dimensions_sent_.load(); }
  // Set at shutdown: a display change then only updates what the viewer sees of all monitors.
  void SetClosing() { closing_ = true; }
  // The standard edition's monitor rules (host_displays_standard.cpp): no topology snapshot or detached
  // monitor keys, a change classified by the monitor count, capture and encoder re-initialised here.
  void SetStandardMonitorRules(bool on);
  bool standard_rules() const { return standard_rules_.load(); }
  // A monitor protocol held back because the first one had not gone to the viewer yet.
  bool skipped_protocol() const { return skipped_protocol_.load(); }
  void SetClock(base::Clock* clock) { clock_ = clock; }

  // IMonitorSource
  bool GetMonitor(int monitor, MonitorEntry& entry) override;
  int GetAttachedMonitorCount() override;
  bool IsHeadlessMachine() override { return store_.IsHeadlessMachine(); }
  bool IsPhysicalMonitorAttached() override;
  bool OnEncodeSizeChanged(int width, int height, bool suppress) override {
    return SetEncWidthAndHeight(width, height, suppress);
  }

  void UpdateAllMonitorsInfo();
  // False (nothing changes) for a number that names no monitor of the table.
  bool SetCurrentMonitor(int monitor);
  int GetCurrentMonitor();
  std::string current_monitor_name();
  int selected_monitor_from_cmd() const { return selected_from_cmd_.load(); }
  void GetCapturedArea(MonitorEntry& area);

  // The start: resolutions the viewer asked for and the monitor to capture. True when the capture must
  // start paused (the captured monitor was the one removed).
  bool SetInitialResolution(const std::string& text, int relaunch_kind, int active_monitor);
  // A display change reported by the system (monitors plugged, unplugged, modes changed).
  void OnDisplayChange();
  int SendResolutionChangeProtocol();

  void OnSwitchMonitorRequest(int first, int second);
  // The older release tells the viewer and keeps RemoteResolution its own way: with these set, a
  // switch request and a display change go to them instead of the current host's steps. Cleared (and
  // no call left running) when SetOlderHooks returns with empty hooks.
  struct OlderHooks {
    std::function<void(int monitor)> switch_monitor;
    std::function<void()> display_change;
  };
  void SetOlderHooks(OlderHooks hooks);
  // The capture follows `monitor`'s area; the viewer is not told. False for a number outside the table.
  bool MoveCaptureTo(int monitor);
  // False when `monitor` names nothing in the table: the request is refused.
  bool ProcessSwitchMonitor(int monitor);
  void ProcessSwitchMonitorSignOut(int monitor);
  bool updateParams(int capture_width, int capture_height, int viewer_width, int viewer_height);
  bool SetEncWidthAndHeight(int width, int height, bool suppress);
  void UpdateAllMonitorsMode(int monitor);
  bool all_monitors() const { return all_monitors_.load(); }
  // Read and cleared by the grabber when it re-creates its capture.
  bool IsCaptureResetRequested() override { return capture_reset_.load(); }
  void ClearCaptureResetRequest() override { capture_reset_ = false; }
  std::string FindPrimaryDisplayDevice() override;

  // Monitor texts for the viewer.
  bool SendProtocol18ToViewer(int monitor);
  bool SendProtocol19ToViewer();
  bool SendProtocol20ToViewer();
  bool SendProtocol21ToViewer();
  bool SendDesktopInfoToViewer();

  AdapterStore& store() { return store_; }
  const std::string& settings_path() const { return ini_; }
  // [ReLaunch] RelaunchHostHW "1" with the frames-flowing mark cleared: a relaunch before frames flow
  // again starts without hardware encoding.
  void SetRelaunchPending();

 private:
  bool Send(int type, const std::string& text);
  // Pause, switch (or the refusal's line), resume; `retry` gives the texts of the second run.
  void SwitchMonitorRequestSteps(int first, int second, bool retry);
  bool SetInitialResolutionStandard(const std::string& text, int relaunch_kind);
  void OnDisplayChangeStandard();
  int SendResolutionChangeProtocolStandard();
  base::Clock& clock() { return clock_ ? *clock_ : base::GetClock(); }

  AdapterStore& store_;
  display::DisplaySystem* display_;
  const std::string ini_;
  ServiceSender* sender_;
  IDisplayEncoder* encoder_ = nullptr;
  std::function<void(int, int)> capture_size_listener_;
  OlderHooks older_;  // under mu_

  // The table and the captured monitor change on the main thread (switch requests) and the change
  // watch's thread (display changes); one switch or change runs at a time.
  std::recursive_mutex mu_;
  MonitorTable table_;
  std::string current_name_;
  MonitorEntry captured_;
  int previous_monitor_ = 0;

  std::atomic<int> selected_from_cmd_{1};
  std::atomic<int> viewer_type_{11}, viewer_build_{0};
  std::atomic<int> viewer_width_{0}, viewer_height_{0};
  std::atomic<int> viewer_mode_{4};
  std::atomic<int> enc_width_{0}, enc_height_{0};
  std::atomic<bool> dimensions_sent_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> all_monitors_{false};
  std::atomic<bool> capture_reset_{false};
  std::atomic<bool> standard_rules_{false};
  std::atomic<bool> skipped_protocol_{false};
  base::Clock* clock_ = nullptr;
};

}  // namespace host
