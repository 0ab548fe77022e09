#include "host/app/host_displays.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>

#include "base/ini.h"
#include "base/logger.h"
#include "base/process_exit.h"
#include "host/app/encode_size.h"
#include "host/app/resolution_info.h"
#include "common/monitors/monitor_texts.h"

namespace host {
namespace {

constexpr const char* kGeneral = "General Settings";
constexpr int kEncodeTypeIntel = 1;

void DeleteKey(const std::string& ini, const char* key) { base::WritePrivateProfileString(kGeneral, key, nullptr, ini); }

int DecimalOrZero(const std::string& text) { return text.empty() ? 0 : std::atoi(text.c_str()); }

MonitorEntry EntryOf(const MonitorInfo& info) {
  return MonitorEntry{info.x, info.y, info.width, info.height, std::string(info.device_name)};
}

}  // namespace

HostDisplays::HostDisplays(AdapterStore& store, display::DisplaySystem* display, std::string settings_path,
                           ServiceSender* sender)
    : store_(store), display_(display), ini_(std::move(settings_path)), sender_(sender) {}

bool HostDisplays::GetMonitor(int monitor, MonitorEntry& entry) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  MonitorInfo info;
  if (!table_.CaptureArea(monitor, info)) return false;
  entry = EntryOf(info);
  return true;
}

int HostDisplays::GetAttachedMonitorCount() {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return table_.GetAttachedMonitorCount();
}

int HostDisplays::GetCurrentMonitor() {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return table_.GetCurrentMonitor();
}

std::string HostDisplays::current_monitor_name() {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return current_name_;
}

void HostDisplays::GetCapturedArea(MonitorEntry& area) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  area = captured_;
}

void HostDisplays::UpdateAllMonitorsInfo() {
  std::lock_guard<std::recursive_mutex> g(mu_);
  // The size list describes the monitors as they are now; a refill after a change replaces it.
  table_.ClearMonitorSizeList();
  table_.UpdateAllMonitorsInfo(store_);
}

bool HostDisplays::SetCurrentMonitor(int monitor) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  if (!table_.IsSelectable(monitor)) {
    WriteLog(0, "MONITOR : Refusing monitor No : %d, attached monitors : %d", monitor,
             table_.GetAttachedMonitorCount());
    return false;
  }
  table_.SetCurrentMonitor(monitor);
  MonitorInfo info;
  if (table_.CaptureArea(table_.GetCurrentMonitor(), info)) {
    current_name_ = info.device_name;
    captured_ = EntryOf(info);
  }
  return true;
}

bool HostDisplays::SetInitialResolution(const std::string& text_in, int relaunch_kind, int active_monitor) {
  if (standard_rules_.load()) return SetInitialResolutionStandard(text_in, relaunch_kind);
  std::lock_guard<std::recursive_mutex> g(mu_);
  table_.SetAttachedMonitorCount(store_.GetMonitorCount());
  std::string text = text_in;
  const std::string saved = base::ReadIniString(ini_, kGeneral, "RemoteResolution", "", kRemoteResolutionBuffer);
  if (!saved.empty() && saved != text) {
    WriteLog(0, "MONITOR : Changes in resolution or monitor res from ini : %s and received from client : %s",
             saved.c_str(), text.c_str());
    text = saved;
  }
  WriteLog(0, "LMA: doing activeMonitor = %d", active_monitor);
  std::vector<ResolutionRequest> requests;
  int32_t active = active_monitor;
  const bool decoded = DecodeResolutionInfo(text, requests, active, active_monitor);
  if (decoded && relaunch_kind == 0) {
    const int count = table_.GetAttachedMonitorCount();
    for (const ResolutionRequest& r : requests) {
      if (r.monitor_number == 0 || r.monitor_number > static_cast<uint32_t>(count)) {
        WriteLog(0, "MONITOR : Wrong screen number , total no of monitor : %d, Monitor No  : %d", count,
                 static_cast<int>(r.monitor_number));
        continue;
      }
      store_.m_isMonitorAttached = true;
      store_.SetScreenResolution(r);
    }
  }
  WriteLog(0, "MONITOR : Setting monitor at Initial.");
  table_.UpdateAllMonitorsInfo(store_);
  const int count = table_.GetAttachedMonitorCount();
  // The number as the table would take it; one beyond the table is kept only for the checks below.
  const int current = (count == 1 && (active == kAllMonitorsInOne || active == kAllMonitorsSeparate)) ? 1 : active;
  SetCurrentMonitor(active);

  const std::string detached_name = base::ReadIniString(ini_, kGeneral, "LMADetachedMonitor", "", 500);
  const std::string detached_text = base::ReadIniString(ini_, kGeneral, "LMADetachedMonitorNo", "", 50);
  // An empty value matches no monitor.
  const int detached = detached_text.empty() ? -1 : std::atoi(detached_text.c_str());
  WriteLog(0,
           "LMA: SetInitialResolution(): CurrentMonitor Number: %d and AttachedMonitorCount: %d and currentMonitorName: "
           "%s and detached Monitor name: %s and detachedmonitorNumber in string: %s and detached monitor Number in "
           "int: %d",
           current, count, current_name_.c_str(), detached_name.c_str(), detached_text.c_str(), detached);
  bool pause = false;
  if (count < current) {
    WriteLog(0, "MONITOR : Total attached monitor %d is greater than received monitor no %d, so set current monitor to "
                "primary monitor.", count, current);
    WriteLog(0, "MONITOR : Setting monitor at Initial-2.");
    if (current == detached) {
      WriteLog(0, "LMA: SetInitialResolution(): 1: GetCurrentMonitor() == detachedMonitorNumber");
      pause = true;
    } else {
      WriteLog(0, "LMA: SetInitialResolution(): 1.1: GetCurrentMonitor() != detachedMonitorNumber");
      if (count > 1) WriteLog(0, "LMA: SetInitialResolution(): 1.1: GetAttachedMonitorCount() > 1");
    }
    SetCurrentMonitor(1);
  } else if (current == count) {
    WriteLog(0, "LMA: SetInitialResolution(): 2: GetCurrentMonitor() == GetAttachedMonitorCount()");
    if (current == detached) {
      WriteLog(0, "LMA: SetInitialResolution(): 2.1: GetCurrentMonitor() == detachedMonitorNumber");
      SetCurrentMonitor(1);
      pause = true;
    }
  }
  selected_from_cmd_ = table_.GetCurrentMonitor();
  return pause;
}

void HostDisplays::SetRelaunchPending() {
  base::WriteIniString(ini_, "ReLaunch", "RelaunchHostHW", "1");
  if (encoder_) encoder_->ClearRelaunchMarker();
}

int HostDisplays::SendResolutionChangeProtocol() {
  if (standard_rules_.load()) return SendResolutionChangeProtocolStandard();
  std::lock_guard<std::recursive_mutex> g(mu_);
  SetRelaunchPending();
  store_.ClearAdapterData("System display settings changed.");
  UpdateAllMonitorsInfo();
  if (store_.m_isCurrentMonitorDetached.load()) {
    const std::string name = base::ReadIniString(ini_, kGeneral, "LMARemovedMonitor", "", 100);
    const int number = DecimalOrZero(base::ReadIniString(ini_, kGeneral, "LMARemovedMonitorNo", "", 10));
    WriteLog(0, "LMA: SendResolutionChangeProtocol(): MONITOR DETACHED : strprevMonitorName: %s", name.c_str());
    WriteLog(0, "LMA: SendResolutionChangeProtocol(): MONITOR DETACHED : prevMonitorNumber: %d", number);
    WriteLog(0, "LMA: SendResolutionChangeProtocol(): MONITOR DETACHED : GetCurrentMonitor() : %d",
             table_.GetCurrentMonitor());
    WriteLog(0, "LMA: SendResolutionChangeProtocol(): MONITOR DETACHED : Currm_MonitorName : %s",
             current_name_.c_str());
    WriteLog(0, "LMA: SendResolutionChangeProtocol(): MONITOR DETACHED : m_current_selected_monitor_from_cmd : %d",
             selected_from_cmd_.load());
    // The session service starts a new host for the monitors as they are now.
    if (current_name_ != name) base::ProcessExit::Exit(0);
    store_.m_isCurrentMonitorDetached = false;
  }
  if (store_.m_isMonitorDetached.exchange(false) && encoder_) encoder_->PauseScreenCapture();
  return 0;
}

void HostDisplays::SetOlderHooks(OlderHooks hooks) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  older_ = std::move(hooks);
}

bool HostDisplays::MoveCaptureTo(int monitor) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  MonitorInfo info;
  if (!table_.IsSelectable(monitor) || !table_.CaptureArea(monitor, info)) {
    WriteLog(0, "SWITCH_MONITOR : Refusing switch to monitor %d, attached monitors : %d", monitor,
             table_.GetAttachedMonitorCount());
    return false;
  }
  if (encoder_) encoder_->SetSwitchMonitorState(true);
  previous_monitor_ = table_.GetCurrentMonitor();
  SetCurrentMonitor(monitor);
  selected_from_cmd_ = monitor;
  if (encoder_) encoder_->NotifyMonitorSwitch(table_.GetCurrentMonitor());
  captured_ = EntryOf(info);
  current_name_ = info.device_name;
  UpdateAllMonitorsMode(table_.GetCurrentMonitor());
  WriteLog(0, "SWITCH_MONITOR : Desktop : Switched Desktop to %d(WxH) : %dx%d", monitor, captured_.width,
           captured_.height);
  if (encoder_) encoder_->SwitchCaptureArea(table_.GetCurrentMonitor(), captured_);
  if (capture_size_listener_) capture_size_listener_(captured_.width, captured_.height);
  return true;
}

void HostDisplays::OnDisplayChange() {
  {
    std::lock_guard<std::recursive_mutex> g(mu_);
    if (older_.display_change) {
      WriteLog(0, "RESOLUTION_CHANGE : WINDOW MESSAGE : WM_DISPLAYCHANGE");
      // The capture table follows the monitors as they are now; the older tables refresh themselves.
      store_.ClearAdapterData("System display settings changed.");
      UpdateAllMonitorsInfo();
      older_.display_change();
      return;
    }
  }
  if (standard_rules_.load()) return OnDisplayChangeStandard();
  WriteLog(0, "RESOLUTION_CHANGE : WINDOW MESSAGE : WM_DISPLAYCHANGE");
  std::lock_guard<std::recursive_mutex> g(mu_);
  if (!closing_.load()) {
    WriteLog(0, "LMA: DISPLAYCHANGE: GetCurrentMonitor: %d", table_.GetCurrentMonitor());
    store_.SaveTopologySnapshot(current_name_, ini_, table_.GetCurrentMonitor());
    SendResolutionChangeProtocol();
    if (store_.m_isMonitorAttached.exchange(false)) {
      WriteLog(0, "LMA: DISPLAYCHANGE: MONITOR ATTACHED");
      const std::string name = base::ReadIniString(ini_, kGeneral, "LMARemovedMonitor", "", 100);
      const int number = DecimalOrZero(base::ReadIniString(ini_, kGeneral, "LMARemovedMonitorNo", "", 10));
      WriteLog(0, "LMA: DISPLAYCHANGE: MONITOR ATTACHED : strprevMonitorName: %s", name.c_str());
      WriteLog(0, "LMA: DISPLAYCHANGE: MONITOR ATTACHED : prevMonitorNumber: %d", number);
      WriteLog(0, "LMA: DISPLAYCHANGE: MONITOR ATTACHED : GetCurrentMonitor() : %d", table_.GetCurrentMonitor());
      WriteLog(0, "LMA: DISPLAYCHANGE: MONITOR ATTACHED : Currm_MonitorName : %s", current_name_.c_str());
      WriteLog(0, "LMA: DISPLAYCHANGE: MONITOR ATTACHED : m_current_selected_monitor_from_cmd : %d",
               selected_from_cmd_.load());
      if (table_.GetCurrentMonitor() == number && current_name_ != name) ProcessSwitchMonitor(selected_from_cmd_);
      DeleteKey(ini_, "LMARemovedMonitor");
      DeleteKey(ini_, "LMARemovedMonitorNo");
    }
    if (store_.ConsumeDetachedMonitorMatched()) {
      WriteLog(0, "MONITOR_INFO : Resuming screen updates as attached monitor matched LMADetachedMonitor.");
      if (encoder_) encoder_->ResumeScreenCapture();
      WriteLog(0, "LMA: m_current_selected_monitor_from_cmd: %d", selected_from_cmd_.load());
      ProcessSwitchMonitor(selected_from_cmd_);
      DeleteKey(ini_, "LMADetachedMonitor");
      DeleteKey(ini_, "LMADetachedMonitorNo");
    }
    if (dimensions_sent_.load() && store_.GetMonitorCount() > 1) SendProtocol21ToViewer();
  }
  if (dimensions_sent_.load() && table_.GetCurrentMonitor() == kAllMonitorsInOne) SendProtocol20ToViewer();
}

void HostDisplays::OnSwitchMonitorRequest(int first, int second) {
  try {
    SwitchMonitorRequestSteps(first, second, false);
  } catch (const std::exception& e) {
    WriteLog(0, "Exception in OnSwitchMonitorRequest : %s", e.what());
    // Once more from the pause, so capture is never left paused by a failed switch.
    try {
      SwitchMonitorRequestSteps(first, second, true);
    } catch (const std::exception& again) {
      WriteLog(0, "Exception in OnSwitchMonitorRequest : %s", again.what());
    }
  }
}

void HostDisplays::SwitchMonitorRequestSteps(int first, int second, bool retry) {
  WriteLog(0, retry ? "SWITCH_MONITOR : Desktop : Switch Montor (Non Driver mode), pause updates Ex"
                    : "SWITCH_MONITOR : Desktop : Switch Montor (Non Driver mode), pause updates");
  if (encoder_) encoder_->PauseScreenCapture();
  if (const auto monitor = MapSwitchRequest(viewer_type_, first, second)) {
    std::unique_lock<std::recursive_mutex> g(mu_);
    if (older_.switch_monitor) older_.switch_monitor(*monitor);
    else ProcessSwitchMonitor(*monitor);
  } else if (viewer_type_ > 10) {
    WriteLog(0, retry ? "SWITCH_MONITOR : Desktop : Switch Monitor C x: %d, y: %d"
                      : "SWITCH_MONITOR : Desktop : Switch Monitor ND x: %d, y: %d",
             first, second);
  }
  if (encoder_) encoder_->ResumeScreenCapture();
  WriteLog(0, "SWITCH_MONITOR : Desktop : Resumed Updates (Non Driver mode), Switch Monitor");
}

bool HostDisplays::ProcessSwitchMonitor(int monitor) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  MonitorInfo info;
  // A number from the wire indexes the table only when it names a monitor there.
  if (!table_.IsSelectable(monitor) || !table_.CaptureArea(monitor, info)) {
    WriteLog(0, "SWITCH_MONITOR : Refusing switch to monitor %d, attached monitors : %d", monitor,
             table_.GetAttachedMonitorCount());
    return false;
  }
  WriteLog(0, "MONITOR : Calling ProcessSwitchMonitor.");
  if (encoder_) encoder_->SetSwitchMonitorState(true);
  previous_monitor_ = table_.GetCurrentMonitor();
  WriteLog(0, "MONITOR : Setting monitor at SwitchMonitor.");
  SetCurrentMonitor(monitor);
  selected_from_cmd_ = monitor;
  SetRelaunchPending();
  UpdateRemoteResolutionMonitor(ini_, monitor);
  if (encoder_) encoder_->NotifyMonitorSwitch(table_.GetCurrentMonitor());

  table_.CaptureArea(table_.GetCurrentMonitor(), info);
  captured_ = EntryOf(info);
  current_name_ = info.device_name;
  UpdateAllMonitorsMode(table_.GetCurrentMonitor());
  WriteLog(0, "SWITCH_MONITOR : Desktop : Switched Desktop to %d(WxH) : %dx%d", monitor, captured_.width,
           captured_.height);
  if (encoder_) encoder_->SwitchCaptureArea(table_.GetCurrentMonitor(), captured_);
  WriteLog(0,
           "SWITCH_MONITOR : updateParams m_screenWidth = %d, m_screenHeight = %d, m_viewer_width = %d, "
           "m_viewer_height = %d",
           captured_.width, captured_.height, viewer_width_.load(), viewer_height_.load());
  updateParams(captured_.width, captured_.height, viewer_width_, viewer_height_);
  SendProtocol18ToViewer(table_.GetCurrentMonitor());
  return true;
}

void HostDisplays::ProcessSwitchMonitorSignOut(int monitor) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  WriteLog(0, "MONITOR : Calling ProcessSwitchMonitorSignOut.");
  MonitorInfo info;
  if (!table_.CaptureArea(monitor, info)) {
    WriteLog(0, "SWITCH_MONITOR : Refusing switch to monitor %d", monitor);
    return;
  }
  captured_ = EntryOf(info);
  WriteLog(0, "MONITOR : Setting monitor at SwitchMonitorSignout.");
  SetCurrentMonitor(monitor);
  // A relaunch starts on this monitor: no encoder's capture has run on another to be told of it.
  if (encoder_) encoder_->SwitchCaptureArea(table_.GetCurrentMonitor(), captured_);
  SendProtocol18ToViewer(table_.GetCurrentMonitor());
}

bool HostDisplays::updateParams(int cw, int ch, int vw, int vh) {
  WriteLog(0, "RESOLUTION_CHANGE : updateParams captureWidth=%d, captureHeight = %d, viewerWidth = %d,viewerHeight = %d",
           cw, ch, vw, vh);
  if (capture_size_listener_) capture_size_listener_(cw, ch);
  const auto row = ChooseEncodeSize(static_cast<uint32_t>(std::max(cw, 0)), static_cast<uint32_t>(std::max(ch, 0)),
                                    static_cast<uint32_t>(std::max(vw, 0)), static_cast<uint32_t>(std::max(vh, 0)));
  if (!row) return false;
  const int encode_type = encoder_ ? encoder_->GetEncodeType() : 0;
  if (viewer_mode_ != 5 && (cw >= 3840 || ch >= 2160) && viewer_type_ == 11 && viewer_build_ > 7695 &&
      encode_type == kEncodeTypeIntel) {
    WriteLog(0, "RESOLUTION_CHANGE : SetEncWidthAndHeight encode_w=%d, encode_h = %d", static_cast<int>(row->width),
             static_cast<int>(row->height));
    SetEncWidthAndHeight(static_cast<int>(row->width), static_cast<int>(row->height), true);
  }
  return true;
}

bool HostDisplays::SetEncWidthAndHeight(int width, int height, bool suppress) {
  enc_width_ = width;
  enc_height_ = height;
  bool is_new = false;
  store_.UpdateEncoderSize(static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0)),
                           is_new);
  WriteLog(0, "SetEncWidthAndHeight : enc_width = %d, enc_height = %d, needto_send_prot18 = %d", width, height,
           is_new ? 1 : 0);
  if (suppress) return true;
  if (!is_new || !dimensions_sent_.load()) return false;
  WriteLog(0, "SetEncWidthAndHeight : Sending protocol 18");
  return SendProtocol18ToViewer(GetCurrentMonitor());
}

void HostDisplays::UpdateAllMonitorsMode(int monitor) {
  if (monitor == kAllMonitorsInOne) {
    all_monitors_ = true;
  } else if (all_monitors_.exchange(false)) {
    capture_reset_ = true;
  }
}

bool HostDisplays::IsPhysicalMonitorAttached() {
  display::DisplayTopology topology;
  if (!display_ || !display_->GetTopology(topology)) return false;
  bool physical = false;
  for (const display::MonitorDesc& m : topology.monitors) {
    const bool has_adapter = m.adapter_index >= 0 && static_cast<size_t>(m.adapter_index) < topology.adapters.size();
    WriteLog(0, "MONITOR : device name :  %s", has_adapter ? topology.adapters[m.adapter_index].name.c_str() : "");
    std::string id = m.identifier;
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
    if (id.size() > 10 && id.find("default_monitor") == std::string::npos) physical = true;
  }
  return physical;
}

std::string HostDisplays::FindPrimaryDisplayDevice() {
  display::DisplayTopology topology;
  std::string primary;
  if (!display_ || !display_->GetTopology(topology)) return primary;
  // Every monitor of the topology is part of the desktop; mirrors are not listed.
  for (const display::MonitorDesc& m : topology.monitors) {
    if (m.primary) primary = m.device_name;
  }
  return primary;
}

bool HostDisplays::Send(int type, const std::string& text) {
  return sender_ && sender_->SendMessageToService(text, static_cast<uint8_t>(type), true);
}

bool HostDisplays::SendProtocol18ToViewer(int monitor) { return Send(18, GetMonitorsResolutionListStr(store_, monitor)); }
bool HostDisplays::SendProtocol19ToViewer() { return Send(19, BuildMonitorChangeInfoStr(store_)); }
bool HostDisplays::SendProtocol20ToViewer() {
  return Send(20, GetMonitorsResolutionListStr(store_, kAllMonitorsSeparate));
}
bool HostDisplays::SendProtocol21ToViewer() { return Send(21, BuildMonitorNameListStr(store_)); }

bool HostDisplays::SendDesktopInfoToViewer() {
  // The monitor text reads the computer name into the inventory, so it is built before message 76.
  const std::string monitors = GetMonitorsResolutionListStr(store_, GetCurrentMonitor());
  Send(76, store_.GetComputerNameStr());
  const bool ok = Send(92, monitors);
  SendProtocol21ToViewer();
  return ok;
}

}  // namespace host
