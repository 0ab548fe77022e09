#include "common/monitors/adapter_store.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <stdexcept>

#include "base/ini.h"
#include "base/logger.h"

namespace host {
namespace {

constexpr const char* kGeneral = "General Settings";

MonitorRecord MakeRecord(const display::MonitorDesc& m, bool from_adapter) {
  MonitorRecord r;
  CopyName(r.device_name, sizeof(r.device_name), m.device_name);
  r.rect = {m.rect.x, m.rect.y, m.rect.x + m.rect.width, m.rect.y + m.rect.height};
  r.orientation = m.orientation;
  r.monitor_handle = from_adapter ? m.handle : 0;
  r.depth = m.depth;
  r.is_dxgi = from_adapter ? 1 : 0;
  r.refresh_rate = m.refresh_hz;
  for (const auto& mode : m.modes) {
    if (mode.width < kMinModeWidth || mode.height < kMinModeHeight) continue;
    // Sizes are offered once, at their first position; the wire carries them as 16-bit values.
    if (mode.width > UINT16_MAX || mode.height > UINT16_MAX) continue;
    const bool listed = std::any_of(r.modes.begin(), r.modes.end(), [&](const DisplayMode& d) {
      return d.width == mode.width && d.height == mode.height;
    });
    if (!listed) r.modes.push_back({mode.index, static_cast<uint16_t>(mode.width), static_cast<uint16_t>(mode.height)});
  }
  return r;
}

MonitorInfo MakeInfo(const MonitorRecord& r) {
  MonitorInfo info;
  info.width = r.rect.right - r.rect.left;
  info.height = r.rect.bottom - r.rect.top;
  info.depth = static_cast<int32_t>(r.depth);
  std::memcpy(info.device_name, r.device_name, sizeof(info.device_name));
  info.x = r.rect.left;
  info.y = r.rect.top;
  info.refresh_rate = static_cast<int32_t>(r.refresh_rate);
  info.is_above_1080p = (info.height > 1080 && info.width > 1920) ? 1 : 0;
  return info;
}

}  // namespace

std::string JoinMonitorNames(const std::vector<std::string>& names) {
  if (names.empty()) return "NA";
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out;
}

std::string GetMonitorFriendlyName(const display::MonitorDesc& monitor) {
  return monitor.friendly_name.empty() ? "Monitor" : monitor.friendly_name;
}

std::vector<std::string> EnumerateMonitorFriendlyNames(const display::DisplayTopology& topology) {
  std::vector<std::string> names;
  for (const auto& m : topology.monitors) {
    if (!m.rect.empty()) names.push_back(GetMonitorFriendlyName(m));
  }
  return names;
}

void CopyName(char* dest, size_t size, const std::string& src) {
  const size_t n = std::min(size - 1, src.size());
  std::memcpy(dest, src.data(), n);
  dest[n] = '\0';
}

AdapterStore::AdapterStore(display::DisplaySystem* system) : system_(system) { EnumerateAdapters(); }

AdapterStore::~AdapterStore() { ClearAdapterData("Clear at last."); }

AdapterStore& AdapterStore::GetInstance() {
  static AdapterStore store(display::GetDisplaySystem());
  return store;
}

std::vector<AdapterEntry> AdapterStore::EnumerateAdapters() {
  std::lock_guard<std::mutex> lock(m_inventoryLock);
  EnsureLocked();
  return m_adapters;
}

void AdapterStore::EnsureLocked() {
  if (!m_adapters.empty()) return;
  if (m_isHeadless.load() && !outputScreens.empty()) return;
  try {
    BuildLocked();
  } catch (const std::bad_alloc& e) {
    WriteLog(0, "MONITOR_INFO : EnumerateAdapters : Memory allocation failed: %s", e.what());
  } catch (const std::exception& e) {
    WriteLog(0, "MONITOR_INFO : EnumerateAdapters : Exception occurred: %s", e.what());
  } catch (...) {
    WriteLog(0, "MONITOR_INFO : EnumerateAdapters : Unknown exception occurred during adapter enumeration.");
  }
}

void AdapterStore::BuildLocked() {
  WriteLog(0, "MONITOR_INFO : Enumerate Adapters : Start");
  display::DisplayTopology topology;
  if (!system_ || !system_->GetTopology(topology)) {
    WriteLog(0, "MONITOR_INFO : Failed to create DXGIFactory for enumerating adapters.");
    return;
  }
  // Rebuilding starts from nothing: a headless inventory is rebuilt only after a clear.
  outputScreens.clear();
  m_monitorInfos.clear();
  m_monitorCount.store(0);
  m_adapters.clear();
  for (size_t a = 0; a < topology.adapters.size(); ++a) {
    AdapterEntry entry{topology.adapters[a], {}};
    if (!entry.desc.described) {
      // Its outputs are not enumerated: the monitors it drives stay out of the inventory.
      WriteLog(0, "MONITOR_INFO : Failed to Get Description for IDXGIAdapter.");
    } else {
      for (const auto& m : topology.monitors) {
        if (m.adapter_index == static_cast<int32_t>(a)) entry.outputs.push_back(m.device_name);
      }
    }
    m_adapters.push_back(std::move(entry));
  }
  const bool from_adapters = !m_adapters.empty();
  if (from_adapters) {
    WriteLog(0, "MONITOR_INFO : Machine will support DXGI.");
  } else {
    WriteLog(0, "MONITOR_INFO : Machine wont support DXGI, considering headless machine");
    m_isHeadless.store(true);
  }
  // Adapter order, then output order.
  std::vector<const display::MonitorDesc*> ordered;
  if (from_adapters) {
    for (size_t a = 0; a < m_adapters.size(); ++a) {
      if (!m_adapters[a].desc.described) continue;
      for (const auto& m : topology.monitors) {
        if (m.adapter_index == static_cast<int32_t>(a)) ordered.push_back(&m);
      }
    }
  } else {
    for (const auto& m : topology.monitors) ordered.push_back(&m);
  }
  for (const display::MonitorDesc* m : ordered) {
    if (m->rect.empty()) continue;  // not part of the desktop
    OutputScreen screen;
    screen.adapter_index = from_adapters ? m->adapter_index : -1;
    screen.record = MakeRecord(*m, from_adapters);
    m_monitorInfos.push_back(MakeInfo(screen.record));
    outputScreens.push_back(std::move(screen));
    m_monitorCount.fetch_add(1);
  }
  // Friendly names pair with output screens by position, and only when the desktop has exactly as
  // many monitors as the inventory: a monitor no adapter drives leaves every name empty.
  const std::vector<std::string> names = EnumerateMonitorFriendlyNames(topology);
  if (names.size() == outputScreens.size()) {
    for (size_t k = 0; k < names.size(); ++k) {
      if (names[k].size() <= sizeof(outputScreens[k].record.friendly_name)) {
        CopyName(outputScreens[k].record.friendly_name, sizeof(outputScreens[k].record.friendly_name), names[k]);
      }
    }
  }
  if (m_isTopologySnapshotPending) CompareTopologyLocked();
  m_isTopologySnapshotPending = false;
  if (m_classifyByCount.load()) {
    // Only a change from two or more monitors counts as a plug or an unplug; one to two leaves it.
    const int32_t now = m_monitorCount.load();
    if (m_previousMonitorCount > 1 && now != m_previousMonitorCount)
      m_displayChangeType.store(now < m_previousMonitorCount ? kChangeDetached : kChangeAttached);
    m_previousMonitorCount = now;
  }
  WriteLog(0, "MONITOR_INFO : Enumerate Adapters : Done.");
}

MonitorTopology AdapterStore::BuildTopology() const {
  MonitorTopology t;
  t.count = static_cast<int32_t>(m_monitorInfos.size());
  for (size_t i = 0; i < m_monitorInfos.size(); ++i) {
    t.numbered_names.emplace_back(static_cast<int32_t>(i + 1), m_monitorInfos[i].device_name);
    t.sorted_names.emplace_back(m_monitorInfos[i].device_name);
  }
  std::sort(t.sorted_names.begin(), t.sorted_names.end());
  return t;
}

void AdapterStore::CompareTopologyLocked() {
  const MonitorTopology now = BuildTopology();
  const MonitorTopology& before = m_topologySnapshot;
  if (now.count == before.count && now.sorted_names == before.sorted_names) {
    m_displayChangeType.store(kChangeLayoutOnly);
    WriteLog(0, "LMA: MONITOR_INFO : Display change is resolution/layout only (not plug/unplug).");
    return;
  }
  std::vector<std::string> removed, added;
  std::set_difference(before.sorted_names.begin(), before.sorted_names.end(), now.sorted_names.begin(),
                      now.sorted_names.end(), std::back_inserter(removed));
  std::set_difference(now.sorted_names.begin(), now.sorted_names.end(), before.sorted_names.begin(),
                      before.sorted_names.end(), std::back_inserter(added));
  const bool attached = now.count > before.count;
  m_displayChangeType.store(attached ? kChangeAttached : kChangeDetached);
  if (!attached) {
    m_isMonitorAttached.store(false);
    m_isMonitorDetached.store(true);
    const std::string removed_text = JoinMonitorNames(removed);
    WriteLog(0, "LMA: MONITOR_INFO : MONITOR DETACHED. Detached monitor(s): %s", removed_text.c_str());
    WriteLog(0, "LMA: MONITOR_INFO : BeforeChangeCurrent=%s, Removed=%s", m_currentMonitorNameBeforeChange.c_str(),
             removed_text.c_str());
    WriteLog(0, "LMA: Detached: m_currentMonitorNumberBeforeChange: %d", m_currentMonitorNumberBeforeChange);
    for (const auto& name : removed) {
      int32_t number = 0;
      for (const auto& [pos, n] : before.numbered_names) {
        if (n == name) {
          number = pos;
          break;
        }
      }
      WriteLog(0, "LMA: MONITOR_INFO : Removed monitor name: %s, monitor no: %d", name.c_str(), number);
      if (!m_iniFilePath.empty()) {
        base::WriteIniString(m_iniFilePath, kGeneral, "LMARemovedMonitor", name);
        base::WriteIniString(m_iniFilePath, kGeneral, "LMARemovedMonitorNo", std::to_string(number));
      }
    }
    if (!m_currentMonitorNameBeforeChange.empty() &&
        std::find(removed.begin(), removed.end(), m_currentMonitorNameBeforeChange) != removed.end()) {
      WriteLog(0, "LMA: MONITOR_INFO : CURRENT MONITOR GOT DETACHED. Current monitor name: %s, monitor no: %d",
               m_currentMonitorNameBeforeChange.c_str(), m_currentMonitorNumberBeforeChange);
      m_isCurrentMonitorDetached.store(true);
      if (!m_iniFilePath.empty()) {
        base::WriteIniString(m_iniFilePath, kGeneral, "LMADetachedMonitor", m_currentMonitorNameBeforeChange);
        base::WriteIniString(m_iniFilePath, kGeneral, "LMADetachedMonitorNo",
                             std::to_string(m_currentMonitorNumberBeforeChange));
      }
    }
  } else {
    m_isMonitorAttached.store(true);
    WriteLog(0, "LMA: MONITOR_INFO : MONITOR ATTACHED. Attached monitor(s): %s", JoinMonitorNames(added).c_str());
    std::string detached_name;
    if (!m_iniFilePath.empty()) {
      detached_name = base::ReadIniString(m_iniFilePath, kGeneral, "LMADetachedMonitor", "", 100);
      base::ReadIniString(m_iniFilePath, kGeneral, "LMADetachedMonitorNo", "", 10);
    }
    if (!detached_name.empty() && std::find(added.begin(), added.end(), detached_name) != added.end()) {
      WriteLog(0, "LMA: MONITOR_INFO : ATTACHED MONITOR MATCHES LMADetachedMonitor INI VALUE. Monitor: %s",
               detached_name.c_str());
      m_resumeOnDetachedMonitor = true;
    } else {
      WriteLog(0, "LMA: MONITOR_INFO : ATTACHED MONITOR DOES NOT MATCH LMADetachedMonitor INI VALUE. Prev monitor: %s",
               detached_name.empty() ? "NA" : detached_name.c_str());
    }
  }
  WriteLog(0, "LMA: MONITOR ATTACHED: m_currentMonitorNumberBeforeChange:  %d", m_currentMonitorNumberBeforeChange);
  WriteLog(0, "LMA: MONITOR_INFO : Display topology changed (plug/unplug). Count before=%d after=%d", before.count,
           now.count);
}

int32_t AdapterStore::GetOutputScreenCount() {
  std::lock_guard<std::mutex> lock(m_inventoryLock);
  EnsureLocked();
  return static_cast<int32_t>(outputScreens.size());
}

bool AdapterStore::GetOutputScreen(size_t index, OutputScreen& out) {
  std::lock_guard<std::mutex> lock(m_inventoryLock);
  EnsureLocked();
  if (index >= outputScreens.size()) return false;
  out = outputScreens[index];
  return true;
}

bool AdapterStore::GetOutputScreenRect(uint8_t index, DesktopRect& out) {
  std::lock_guard<std::mutex> lock(m_inventoryLock);
  EnsureLocked();
  if (index >= outputScreens.size()) return false;
  out = outputScreens[index].record.rect;
  return true;
}

std::vector<MonitorRecord> AdapterStore::GetMonitorRecords() {
  std::lock_guard<std::mutex> lock(m_inventoryLock);
  EnsureLocked();
  std::vector<MonitorRecord> out;
  out.reserve(outputScreens.size());
  for (const auto& s : outputScreens) out.push_back(s.record);
  return out;
}

std::vector<MonitorInfo> AdapterStore::GetMonitorInfoList() {
  std::lock_guard<std::mutex> lock(m_inventoryLock);
  EnsureLocked();
  return m_monitorInfos;
}

uint8_t AdapterStore::GetPrimaryMonitorIndex() {
  uint64_t primary = 0;
  display::DisplayTopology topology;
  if (system_ && system_->GetTopology(topology)) {
    for (const auto& m : topology.monitors) {
      if (m.primary) {
        primary = m.handle;
        break;
      }
    }
  }
  const auto records = GetMonitorRecords();
  if (primary == 0) return kNoPrimaryMonitor;
  for (size_t i = 0; i < records.size() && i < kNoPrimaryMonitor; ++i) {
    if (records[i].monitor_handle == primary) return static_cast<uint8_t>(i);
  }
  return kNoPrimaryMonitor;
}

bool AdapterStore::GetMonitorCurrentMode(uint8_t monitor_number, uint16_t& width, uint16_t& height) {
  width = 0;
  height = 0;
  OutputScreen screen;
  if (monitor_number == 0 || !GetOutputScreen(monitor_number - 1u, screen) || !system_) return false;
  display::CurrentMode mode;
  if (!system_->GetCurrentMode(screen.record.device_name, mode)) return false;
  width = static_cast<uint16_t>(mode.width);
  height = static_cast<uint16_t>(mode.height);
  return true;
}

display::MonitorRect AdapterStore::GetVirtualScreen() {
  display::DisplayTopology topology;
  if (!system_ || !system_->GetTopology(topology)) return {};
  return topology.virtual_screen;
}

void AdapterStore::SetClassifyByCount(bool on) {
  std::lock_guard<std::mutex> lock(m_inventoryLock);
  m_classifyByCount.store(on);
  // An inventory built before counts as the previous one.
  m_previousMonitorCount = m_monitorCount.load();
}

void AdapterStore::ClearAdapterData(const std::string& reason) {
  std::lock_guard<std::mutex> lock(m_inventoryLock);
  m_monitorCount.store(0);
  m_adapters.clear();
  outputScreens.clear();
  m_monitorInfos.clear();
  WriteLog(0, "MONITOR_INFO : Clearing all adapter data : %s , Adapter Size : %d, outputScreens Size : %d",
           reason.c_str(), 0, 0);
}

void AdapterStore::SaveTopologySnapshot(const std::string& current_monitor_name, const std::string& ini_path,
                                        int32_t current_monitor_number) {
  std::lock_guard<std::mutex> lock(m_inventoryLock);
  m_topologySnapshot = BuildTopology();
  m_isTopologySnapshotPending = true;
  m_currentMonitorNameBeforeChange = current_monitor_name;
  m_iniFilePath = ini_path;
  m_currentMonitorNumberBeforeChange = current_monitor_number;
  WriteLog(0, "LMA: MONITOR_INFO : Topology snapshot saved before display change (count=%d, monitor no=%d).",
           m_topologySnapshot.count, current_monitor_number);
}

bool AdapterStore::ConsumeDetachedMonitorMatched() {
  std::lock_guard<std::mutex> lock(m_inventoryLock);
  const bool matched = m_resumeOnDetachedMonitor;
  m_resumeOnDetachedMonitor = false;
  return matched;
}

void AdapterStore::SetViewerTypeAndVersion(int32_t viewer_type, int32_t viewer_version) {
  m_viewerType.store(viewer_type);
  m_viewerVersion.store(viewer_version);
}

void AdapterStore::UpdateEncoderSize(uint32_t width, uint32_t height, bool& size_is_new) {
  std::lock_guard<std::mutex> lock(m_inventoryLock);
  WriteLog(0, "INTEL_ENCODER : encoder_width=%d, encoder_height = %d   prev_encoder_width=%d, prev_encoder_height = %d",
           width, height, m_encoderWidth, m_encoderHeight);
  size_is_new = static_cast<int32_t>(width) != m_encoderWidth && static_cast<int32_t>(height) != m_encoderHeight;
  if (size_is_new) WriteLog(0, "INTEL_ENCODER  AdapterStore send protocol 18 to viewer");
  m_encoderWidth = static_cast<int32_t>(width);
  m_encoderHeight = static_cast<int32_t>(height);
}

std::pair<int32_t, int32_t> AdapterStore::EncoderSize() {
  std::lock_guard<std::mutex> lock(m_inventoryLock);
  return {m_encoderWidth, m_encoderHeight};
}

std::string AdapterStore::GetComputerNameStr() {
  std::lock_guard<std::mutex> lock(m_inventoryLock);
  return m_machineName;
}

void AdapterStore::SetComputerNameStr(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_inventoryLock);
  m_machineName = name;
}

void AdapterStore::SetCurrentMonitorSize(uint32_t width, uint32_t height) {
  {
    std::lock_guard<std::mutex> lock(m_inventoryLock);
    m_currentWidth = width;
    m_currentHeight = height;
  }
  WriteLog(0, "MONITOR_INFO : Set current monitro width : %d Height : %d", width, height);
}

bool AdapterStore::SetScreenResolution(const ResolutionRequest& request) {
  // Callers are the receive loops: a failure on the way must be a refused change, never their end.
  try {
    return ChangeScreenResolution(request);
  } catch (const std::exception& e) {
    WriteLog(0, "MONITOR_INFO : SetScreenResolution : Exception occurred: %s", e.what());
  } catch (...) {
    WriteLog(0, "MONITOR_INFO : SetScreenResolution : Unknown exception occurred while attempting to change screen "
                "resolution.");
  }
  return false;
}

bool AdapterStore::ChangeScreenResolution(const ResolutionRequest& request) {
  const uint16_t w = static_cast<uint16_t>(request.width);
  const uint16_t h = static_cast<uint16_t>(request.height);
  if (w == 0 || h == 0) throw std::invalid_argument("received width or height are 0.");
  const int32_t count = GetOutputScreenCount();
  if (request.monitor_number == 0 || request.monitor_number > static_cast<uint32_t>(count)) {
    WriteLog(0, "RESOLUTION_CHANGE : Invalid monitor no : %d received, The current supported monitor count : %d",
             request.monitor_number, count);
    return false;
  }
  uint16_t cur_w = 0, cur_h = 0;
  if (GetMonitorCurrentMode(static_cast<uint8_t>(request.monitor_number), cur_w, cur_h) && cur_w == w && cur_h == h) {
    WriteLog(0, "RESOLUTION_CHANGE : The requested monitor resolutions and current monitor resolutions are same so no "
                "need to change");
    return true;
  }
  OutputScreen screen;
  if (!GetOutputScreen(request.monitor_number - 1, screen)) return false;
  const bool offered = std::any_of(screen.record.modes.begin(), screen.record.modes.end(),
                                   [&](const DisplayMode& m) { return m.width == w && m.height == h; });
  if (!offered) {
    WriteLog(0, "RESOLUTION_CHANGE : Resolution %dx%d not supported by monitor %s", w, h, screen.record.device_name);
    return false;
  }
  const display::DisplayChangeResult result =
      system_ ? system_->ChangeMode(screen.record.device_name, {w, h, 0}, false) : display::kDispChangeFailed;
  WriteLog(0, "MONITOR_INFO : RESOLUTION_CHANGE : Monitor Name : %s, Width : %d, Height : %d, Mode : %d",
           screen.record.device_name, w, h, request.mode);
  if (result != display::kDispChangeSuccessful) {
    WriteLog(0, "MONITOR_INFO : RESOLUTION_CHANGE : Failed : Error : %d.", static_cast<int>(result));
    return false;
  }
  WriteLog(0, "MONITOR_INFO : RESOLUTION_CHANGE : Monitor No : %d Successfull.", request.monitor_number);
  m_resolutionApplied.store(true);
  return true;
}

bool AdapterStore::ChangeMonitorResolutionAndRate(const ResolutionRequest& request, const std::string& device_name) {
  WriteLog(0, "RESOLUTION_CHANGE : Monitor No : %d, Width: %d, Height: %d, Refresh rate: %d", request.monitor_number,
           request.width, request.height, request.mode);
  if (request.width < 1 || request.height < 1 || request.mode < 1 || device_name.empty()) return false;
  uint16_t cur_w = 0, cur_h = 0;
  if (request.monitor_number <= UINT8_MAX &&
      GetMonitorCurrentMode(static_cast<uint8_t>(request.monitor_number), cur_w, cur_h) && cur_w == request.width &&
      cur_h == request.height) {
    WriteLog(0, "RESOLUTION_CHANGE : The requested monitor resolutions and current monitor resolutions are same so no "
                "need to change");
    return true;
  }
  display::CurrentMode current;
  if (!system_ || !system_->GetCurrentMode(device_name, current)) {
    WriteLog(0, "RESOLUTION_CHANGE : Failed to get current display settings.");
    return false;
  }
  const display::ModeRequest mode{static_cast<uint32_t>(request.width), static_cast<uint32_t>(request.height),
                                  static_cast<uint32_t>(request.mode)};
  if (system_->ChangeMode(device_name, mode, true) != display::kDispChangeSuccessful) {
    WriteLog(0, "RESOLUTION_CHANGE : Monitor No : %d TEST FAIL - Resolution %dx%d @ %dHz not supported.",
             request.monitor_number, request.width, request.height, request.mode);
    return false;
  }
  WriteLog(0, "RESOLUTION_CHANGE : TEST PASS - Settings are supported.");
  const display::DisplayChangeResult result = system_->ChangeMode(device_name, mode, false);
  if (result != display::kDispChangeSuccessful) {
    WriteLog(0, "RESOLUTION_CHANGE : APPLY FAIL - Error: %d", static_cast<int>(result));
    return false;
  }
  WriteLog(0, "RESOLUTION_CHANGE : Monitor No : %d SUCCESS - Changed to %dx%d @ %dHz", request.monitor_number,
           request.width, request.height, request.mode);
  return true;
}

}  // namespace host
