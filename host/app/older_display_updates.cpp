#include "host/app/older_display_updates.h"

#include "base/ini.h"
#include "base/logger.h"

namespace host {

std::string WithSwitchMarker(const std::string& stored, int monitor) {
  std::string value = stored;
  // Text after the last ";" is an entry or a marker that lost its ";": an entry is completed, a
  // marker dropped, so the new marker never runs into it.
  const size_t last_semi = value.rfind(';');
  const std::string tail = value.substr(last_semi == std::string::npos ? 0 : last_semi + 1);
  value.resize(value.size() - tail.size());
  if (tail.find('*') != std::string::npos) value += tail + ";";
  // The last entry closed by ";" is the previous marker when it has no "*".
  if (!value.empty()) {
    const size_t before = value.size() >= 2 ? value.rfind(';', value.size() - 2) : std::string::npos;
    const size_t start = before == std::string::npos ? 0 : before + 1;
    if (value.find('*', start) == std::string::npos) value.resize(start);
  }
  return value + std::to_string(monitor) + ";";
}

OlderDisplayUpdates::OlderDisplayUpdates(OlderDisplayUpdatesDeps deps) : deps_(std::move(deps)) {}

OlderDisplayUpdates::~OlderDisplayUpdates() { Stop(); }

void OlderDisplayUpdates::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> g(mu_);
    stop_ = true;
    threads.swap(deferrals_);
  }
  cv_.notify_all();
  for (auto& t : threads) t.join();
}

void OlderDisplayUpdates::SendSizeOrList(const std::string& text, const char* log_label) {
  if (deps_.viewer_type < 11) {
    int w = 0, h = 0;
    if (deps_.capture_size) deps_.capture_size(w, h);
    WriteLog(0, "MONITOR : TCP / LAN : Send Current Monitor data to Viewer");
    if (deps_.write) deps_.write(OlderMessage17(w, h));
    return;
  }
  WriteLog(0, "%s %s", log_label, text.c_str());
  if (text.empty()) return;
  WriteLog(0, "MONITOR : TCP / LAN : Send Monitors resolution list to Viewer");
  if (deps_.write) deps_.write(OlderTextMessage(18, text));
}

void OlderDisplayUpdates::SetRelaunchMark() {
  if (deps_.set_relaunch_mark)
    deps_.set_relaunch_mark();
  else
    base::WriteIniString(deps_.settings_path, "ReLaunch", "RelaunchHostHW", "1");
}

void OlderDisplayUpdates::ProcessSwitchMonitor(int monitor) {
  OlderMonitorInventory& monitors = *deps_.monitors;
  WriteLog(0, "SWITCH_MONITOR : monitor ProcessSwitchMonitor");
  // A number from the wire is a monitor only within the table.
  if (monitor < 0 || monitor > monitors.monitor_count()) {
    WriteLog(0, "SWITCH_MONITOR : monitor %d is not one of the %d monitors", monitor, monitors.monitor_count());
    return;
  }
  if (deps_.set_current_monitor) deps_.set_current_monitor(monitor);
  SetRelaunchMark();
  const std::string stored = base::ReadIniString(deps_.settings_path, "General Settings", "RemoteResolution", "", 256);
  const std::string value = WithSwitchMarker(stored, monitor);
  WriteLog(0, "SWITCH_MONITOR : monitor Saved in ini for further reference(ProcessSwitchMonitor): %s:%d", value.c_str(),
           deps_.encode_type ? deps_.encode_type() : 0);
  base::WriteIniString(deps_.settings_path, "General Settings", "RemoteResolution", value);
  {
    const std::unique_lock<std::mutex> capture = LockCapture();
    if (deps_.reinitialise) deps_.reinitialise();
  }
  int count = monitors.monitor_count();
  if (blank_host_screen_.load()) {
    WriteLog(0, "SWITCH_MONITOR : After blank nr_BKPmonitors %d  Monitor Count : %d", start_up_monitor_count_.load(), count);
    count = start_up_monitor_count_.load();
  } else {
    start_up_monitor_count_ = count;
    WriteLog(0, "SWITCH_MONITOR : Before blank nr_BKPmonitors %d  Monitor Count :  %d", count, count);
  }
  SendSizeOrList(monitors.MonitorSwitchText(monitor, count, OlderMonitorInventory::ListLogs::kSwitch),
                 "SWITCH_MONITOR : Sending string(ProcessSwitchMonitor)");
}

void OlderDisplayUpdates::ProcessSwitchMonitorSignOut(int monitor) {
  OlderMonitorInventory& monitors = *deps_.monitors;
  const int count = monitors.monitor_count();
  if (monitor < 0 || monitor > count) {
    WriteLog(0, "SWITCH_MONITOR : monitor %d is not one of the %d monitors", monitor, count);
    return;
  }
  if (deps_.set_current_monitor) deps_.set_current_monitor(monitor);
  if (deps_.reinitialise) deps_.reinitialise();
  const std::string text = monitors.MonitorSwitchText(monitor, count, OlderMonitorInventory::ListLogs::kSignOut);
  WriteLog(0, "Sending string(ProcessSwitchMonitorSignOut) %s", text.c_str());
  if (text.empty()) return;
  WriteLog(0, "MONITOR : TCP / LAN : Send Monitors resolution list to Viewer");
  if (deps_.write) deps_.write(OlderTextMessage(18, text));
}

void OlderDisplayUpdates::SendMonitorInfoToViewer() {
  const std::string text = deps_.monitors->MonitorInfoText();
  if (text.empty()) return;
  WriteLog(0, "MONITOR : Resolution Data : %s", text.c_str());
  WriteLog(0, "MONITOR : TCP / LAN : Send Monitor info to viewer.");
  if (deps_.write) deps_.write(OlderTextMessage(20, text));
}

void OlderSignOutStartUp(OlderDisplayUpdates& updates, bool relaunch_state, int launch_type, int selected_monitor) {
  if (launch_type == 2) {
    WriteLog(0, "ZAV : Desktop INIT: signout case,monitor1");
    updates.ProcessSwitchMonitorSignOut(1);
  } else if (relaunch_state) {
    WriteLog(0, "ZAV : Desktop INIT : signout case,monitor");
    updates.ProcessSwitchMonitorSignOut(selected_monitor);
  }
  if (selected_monitor == 0 && launch_type != 2) {
    WriteLog(0, "ZAV : Desktop INIT:===================== 3");
    updates.SendMonitorInfoToViewer();
  }
}

void OlderDisplayUpdates::OnDisplayChange() {
  if (start_up_in_progress_.load()) return;
  if (blank_host_screen_.exchange(false)) {
    deferred_update_ = true;
    std::lock_guard<std::mutex> g(mu_);
    if (stop_) return;
    const int64_t deadline = clock().NowMs() + kBlankedDeferralMs;
    ++pending_;
    deferrals_.emplace_back(&OlderDisplayUpdates::ZAVBlankHost_skip_resolution_thread, this, deadline);
    WriteLog(0, "Resolution auto change inside");
    return;
  }
  deferred_update_ = false;
  ZAVDisplayChangeUpdation();
  if (deps_.current_monitor && deps_.current_monitor() == 0) SendMonitorInfoToViewer();
}

void OlderDisplayUpdates::ZAVBlankHost_skip_resolution_thread(int64_t deadline) {
  bool stopped = false;
  {
    std::unique_lock<std::mutex> lock(mu_);
    while (!stop_ && clock().NowMs() < deadline) clock().WaitUntil(cv_, lock, deadline);
    stopped = stop_;
  }
  if (!stopped) {
    if (deferred_update_.exchange(false)) {
      ZAVDisplayChangeUpdation();
      WriteLog(0, "ZAVBlankHost_skip_resolution_thread");
    } else {
      blank_host_screen_ = false;
    }
  }
  --pending_;
}

void OlderDisplayUpdates::ZAVDisplayChangeUpdation() {
  OlderMonitorInventory& monitors = *deps_.monitors;
  SetRelaunchMark();
  monitors.UpdateAllMonitorsInfo();
  std::unique_lock<std::mutex> capture = LockCapture();
  if (deps_.pause_capture) deps_.pause_capture();
  // The system settles the new mode before the capture is made again.
  clock().SleepMs(kDisplayChangeSettleMs);
  WriteLog(0, "Resolution auto change happening");
  int current = deps_.current_monitor ? deps_.current_monitor() : 1;
  if (current < 0 || current > monitors.monitor_count()) {
    current = 1;
    if (deps_.set_current_monitor) deps_.set_current_monitor(1);
    WriteLog(0, "MONITOR : NO : set to : %d", 1);
  }
  if (deps_.reinitialise) deps_.reinitialise();
  SendSizeOrList(monitors.MonitorSwitchText(current, monitors.monitor_count(), OlderMonitorInventory::ListLogs::kDisplayChange),
                 "Sending string(ZAVDisplayChangeUpdation)");
  int width = 0, height = 0;
  if (deps_.capture_size) deps_.capture_size(width, height);
  WriteLog(0, "ZAV : Desktop : Sent Changed Resolution to Viewer %d*%d", width, height);
  if (deps_.resume_capture) deps_.resume_capture();
  if (capture.owns_lock()) capture.unlock();
  ++updates_;
}

}  // namespace host
