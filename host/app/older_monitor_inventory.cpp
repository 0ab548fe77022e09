#include "host/app/older_monitor_inventory.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "host/app/host_command_line.h"

namespace host {
namespace {

constexpr const char* kGenericMonitor = "Generic PnP Monitor";

void AppendBE(std::vector<uint8_t>& out, uint32_t v) {
  const size_t at = out.size();
  out.resize(at + 4);
  base::WriteBE32(&out[at], v);
}

std::string Item(const OlderResolutionItem& i) {
  return std::to_string(i.width) + "*" + std::to_string(i.height) + "*" + std::to_string(i.mode) + "*" +
         std::to_string(i.monitor);
}

}  // namespace

int32_t OlderWidthPadding(int32_t width) {
  if (width % 8 == 0) return 0;
  return ((width + 31) / 32) * 32 - width;
}

std::string OlderListText(const std::vector<OlderResolutionItem>& items) {
  std::string text;
  for (const auto& i : items) {
    if (!text.empty()) text += ",";
    text += Item(i);
  }
  return text;
}

std::string UpdatedRemoteResolution(const std::string& stored, int monitor, const std::string& entry) {
  const std::string number = std::to_string(monitor);
  std::string kept;
  size_t entry_start = 0;
  for (;;) {
    const size_t star = stored.find('*', entry_start);
    if (star == std::string::npos) break;
    const size_t semi = stored.find(';', star);
    if (semi == std::string::npos) break;
    if (stored.compare(star + 1, semi - star - 1, number) != 0) kept += stored.substr(entry_start, semi - entry_start) + ";";
    entry_start = semi + 1;
  }
  // What follows the last whole entry (the last-selected-monitor marker among it) stays at the end.
  return kept + entry + stored.substr(entry_start);
}

std::vector<uint8_t> OlderMessage17(int32_t width, int32_t height) {
  std::vector<uint8_t> out{17};
  AppendBE(out, static_cast<uint32_t>(width));
  AppendBE(out, static_cast<uint32_t>(height));
  AppendBE(out, static_cast<uint32_t>(OlderWidthPadding(width)));
  return out;
}

std::vector<uint8_t> OlderTextMessage(uint8_t type, const std::string& text) {
  std::vector<uint8_t> out{type};
  AppendBE(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

std::vector<uint8_t> OlderDimensionBlock(const std::array<int32_t, 6>& dimensions) {
  std::vector<uint8_t> out{75};
  for (int32_t v : dimensions) AppendBE(out, static_cast<uint32_t>(v));
  return out;
}

std::vector<uint8_t> OlderMachineNameTail(const std::string& computer_name) {
  std::vector<uint8_t> out;
  AppendBE(out, static_cast<uint32_t>(computer_name.size()));
  out.insert(out.end(), computer_name.begin(), computer_name.end());
  return out;
}

std::vector<uint8_t> OlderMessage91(const std::string& text) {
  std::vector<uint8_t> out{91, 0, 0, 0, 0};
  base::WriteLE32(&out[1], static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

std::string OlderComputerName(const std::string& system_name) {
  // Fifteen characters and the terminating NUL do not fit the sixteen bytes.
  return !system_name.empty() && system_name.size() < 15 ? system_name : "Zovizuvo";
}

std::vector<display::MonitorDesc> OlderMonitorInventory::Ordered(display::DisplayTopology* topology) {
  display::DisplayTopology t;
  if (!system_ || !system_->GetTopology(t)) t = {};
  std::vector<display::MonitorDesc> out;
  for (const auto& m : t.monitors)
    if (m.primary) out.push_back(m);
  for (const auto& m : t.monitors)
    if (!m.primary) out.push_back(m);
  if (topology) *topology = std::move(t);
  return out;
}

std::vector<display::DisplayMode> OlderMonitorInventory::ListedModes(const display::MonitorDesc& monitor, bool min_size) {
  std::vector<display::DisplayMode> out;
  if (monitor.depth < 32) return out;
  std::set<std::pair<uint32_t, uint32_t>> seen;
  for (const auto& mode : monitor.modes) {
    if (min_size && (mode.width < 800 || mode.height < 600)) continue;
    if (seen.insert({mode.width, mode.height}).second) out.push_back(mode);
  }
  return out;
}

int OlderMonitorInventory::CollectDisplayDevices() {
  const auto monitors = Ordered();
  std::lock_guard<std::mutex> g(mu_);
  for (size_t i = 0; i < monitors.size() && i < kOlderMaxMonitors; ++i) table_[i + 1].device_name = monitors[i].device_name;
  WriteLog(0, "MONITOR : Total no of Monitors : %d", static_cast<int>(monitors.size()));
  return static_cast<int>(monitors.size());
}

int OlderMonitorInventory::UpdateAllMonitorsInfo() {
  display::DisplayTopology topology;
  const auto monitors = Ordered(&topology);
  std::lock_guard<std::mutex> g(mu_);
  count_ = static_cast<int>(monitors.size());
  WriteLog(0, "MONITOR : Total no of Monitors : %d", count_);
  for (int k = 1; k <= count_ && k <= kOlderMaxMonitors; ++k) {
    const auto& m = monitors[static_cast<size_t>(k - 1)];
    OlderMonitorEntry& e = table_[static_cast<size_t>(k)];
    e.device_name = m.device_name;
    display::CurrentMode mode;
    if (!system_->GetCurrentMode(m.device_name, mode)) continue;
    e.x = m.rect.x;
    e.y = m.rect.y;
    e.width = static_cast<int32_t>(mode.width);
    e.height = static_cast<int32_t>(mode.height);
    e.depth = static_cast<int32_t>(mode.depth);
    e.refresh_hz = static_cast<int32_t>(mode.refresh_hz);
    if (e.width % 2 != 0) {
      WriteLog(0, "MONITOR : Width is not EVEN for monitor %d", k);
      ++e.width;
    }
    if (e.height % 2 != 0) {
      WriteLog(0, "MONITOR : Height is not EVEN for monitor %d", k);
      ++e.height;
    }
    WriteLog(0,
             "MONITOR : Monitor No : %d, Name : %s, X_OffSet : %d, Y_OffSet %d, Width : %d, Height : %d, Depth : %d, "
             "Refresh Rate : %dHz",
             k, e.device_name.c_str(), e.x, e.y, e.width, e.height, e.depth, e.refresh_hz);
  }
  OlderMonitorEntry& all = table_[0];
  all.x = topology.virtual_screen.x;
  all.y = topology.virtual_screen.y;
  all.width = topology.virtual_screen.width;
  all.height = topology.virtual_screen.height;
  if (all.width % 2 != 0) {
    WriteLog(0, "MONITOR : Width is not even");
    ++all.width;
  }
  if (all.height % 2 != 0) {
    WriteLog(0, "MONITOR: Height is not even");
    ++all.height;
  }
  all.depth = table_[1].depth;
  return all.depth;
}

void OlderMonitorInventory::SaveMonitorRefreshRates() {
  std::lock_guard<std::mutex> g(mu_);
  for (int k = 1; k <= count_ && k <= kOlderMaxMonitors; ++k) {
    OlderMonitorEntry& e = table_[static_cast<size_t>(k)];
    display::CurrentMode mode;
    if (system_->GetCurrentMode(e.device_name, mode)) e.refresh_hz = static_cast<int32_t>(mode.refresh_hz);
    base::WriteIniString(settings_path_, "ResList", "Monitor" + std::to_string(k) + "RefreshRate",
                         std::to_string(e.refresh_hz));
    WriteLog(0, "MONITOR : Monitor No : %d and its Refresh Rate : %dHz", k, e.refresh_hz);
  }
}

int OlderMonitorInventory::StartUp(std::vector<std::string> entries, bool relaunch_state, int launch_type) {
  UpdateAllMonitorsInfo();
  SaveDefaultResolutionInfo(relaunch_state);
  SaveMonitorRefreshRates();
  std::string selected = "1";
  if (!entries.empty() && launch_type != 2) {
    selected = entries.back();
    if (selected.find('*') != std::string::npos) {
      selected = "1";
    } else {
      if (monitor_count() == 1 && ParseDecimal(selected) != 1) {
        selected = "1";
      } else if (selected == "-1") {
        selected = "0";
      }
      entries.pop_back();
    }
    if (!relaunch_state) {
      const int count = monitor_count();
      for (const std::string& entry : entries) {
        const size_t star = entry.find('*');
        const int32_t mode = ParseDecimal(std::string_view(entry).substr(0, star));
        const int32_t monitor = star == std::string::npos ? 0 : ParseDecimal(std::string_view(entry).substr(star + 1));
        // Only a number past the count is wrong; 0 and below find no monitor and change nothing.
        if (monitor <= count) {
          ApplyResolutionChange(0, 0, mode, monitor);
        } else {
          WriteLog(0, "MONITOR : Wrong screen number , total no of monitor : %d, Monitor No  : %d", count, monitor);
        }
      }
      UpdateAllMonitorsInfo();
      WriteLog(0, "ZAV : Desktop : Resolution changed : set by viewer in previous connection");
    }
  }
  const int count = CollectDisplayDevices();
  const int32_t number = ParseDecimal(selected);
  // A number from the settings file is a monitor only within the table.
  return number < 0 || number > count ? 1 : number;
}

void OlderMonitorInventory::SaveDefaultResolutionInfo(bool signout_relaunch) {
  if (signout_relaunch) {
    resolution_changing_ = true;
    return;
  }
  WriteLog(0, "MONITOR : Execute reading default resolution of all the monitors.");
  const auto monitors = Ordered();
  std::string value;
  {
    std::lock_guard<std::mutex> g(mu_);
    for (size_t i = 0; i < monitors.size() && i < kOlderMaxMonitors; ++i) {
      const int k = static_cast<int>(i) + 1;
      const OlderMonitorEntry& e = table_[i + 1];
      for (const auto& mode : ListedModes(monitors[i], k != 1)) {
        if (static_cast<int32_t>(mode.width) != e.width || static_cast<int32_t>(mode.height) != e.height) continue;
        default_modes_[i + 1] = mode.index;
        default_names_[i + 1] = monitors[i].device_name;
        value += std::to_string(mode.index) + "*" + monitors[i].device_name + ";";
        if (k == 1) {
          WriteLog(0, "MONITOR : Monitor 1 Info : Mode : %d, Name : %s.", mode.index, monitors[i].device_name.c_str());
        } else {
          WriteLog(0, "MONITOR :: Monitor %d info : Mode : %d, Name : %s ", k, mode.index, monitors[i].device_name.c_str());
        }
        break;
      }
    }
  }
  // A stored value still holds the modes from before an earlier session changed them.
  if (base::ReadIniString(settings_path_, "General Settings", "ActualResolution", "", 256).empty()) {
    base::WriteIniString(settings_path_, "General Settings", "ActualResolution", value);
    WriteLog(0, "MONITOR : Saving Monitors info to ini : %s.", value.c_str());
  }
}

void OlderMonitorInventory::MonitorInfoEnumProc(const display::MonitorDesc& m) {
  const std::string friendly = m.friendly_name.empty() ? kGenericMonitor : m.friendly_name.substr(0, 255);
  for (int k = 1; k <= count_ && k <= kOlderMaxMonitors; ++k) {
    if (table_[static_cast<size_t>(k)].device_name != m.device_name) continue;
    OlderGeometryEntry& g_entry = geometry_[static_cast<size_t>(k - 1)];
    g_entry = {m.rect.x, m.rect.y, m.rect.height, m.rect.width, m.device_name.substr(0, 31), friendly};
    WriteLog(0,
             "MONITOR : CallBack : Monitor No : %d, X_Offset : %d, Y_Offset : %d, Monitor Width : %d, Monitor Height %d",
             k - 1, g_entry.left, g_entry.top, g_entry.width, g_entry.height);
  }
  ++geometry_count_;
}

std::string OlderMonitorInventory::MonitorInfoText() {
  display::DisplayTopology topology;
  Ordered(&topology);
  std::lock_guard<std::mutex> g(mu_);
  geometry_count_ = 0;
  for (const auto& m : topology.monitors) {
    if (geometry_count_ >= kOlderMaxMonitors) break;
    MonitorInfoEnumProc(m);
  }
  std::string text;
  for (int i = 0; i < geometry_count_; ++i) {
    const auto& e = geometry_[static_cast<size_t>(i)];
    text += std::to_string(e.left) + "*" + std::to_string(e.top) + "*" + std::to_string(e.width) + "*" +
            std::to_string(e.height) + "||";
  }
  for (int i = 0; i < geometry_count_; ++i) text += geometry_[static_cast<size_t>(i)].friendly_name + "||";
  return text;
}

bool OlderMonitorInventory::GetScreenresolutions() {
  WriteLog(0, "RESOLUTION : Get resolution details and update to INI.");
  const auto monitors = Ordered();
  std::lock_guard<std::mutex> g(mu_);
  all_items_.clear();
  for (size_t i = 0; i < monitors.size() && i < kOlderMaxMonitors; ++i) {
    const int k = static_cast<int>(i) + 1;
    for (const auto& mode : ListedModes(monitors[i], true)) {
      all_items_.push_back({static_cast<int32_t>(mode.height), static_cast<int32_t>(mode.width), mode.index, k});
      base::WriteIniString(settings_path_, "ResList", "res" + std::to_string(all_items_.size()), Item(all_items_.back()));
    }
    if (!monitors[i].modes.empty())
      base::WriteIniString(settings_path_, "ResList", "Monitor" + std::to_string(k) + "Name", monitors[i].device_name);
  }
  base::WriteIniString(settings_path_, "ResCount", "Count", std::to_string(all_items_.size()));
  WriteLog(0, "GetScreenresolutions():count Of Resolutions: %d", static_cast<int>(all_items_.size()));
  return !all_items_.empty();
}

void OlderMonitorInventory::ListAllForStartUp() {
  if (GetScreenresolutions()) return;
  try {
    const std::string text = base::ReadIniString(settings_path_, "ResCount", "Count", "0", 32);
    if (text == "0") {
      WriteLog(0, "MONITOR : ReadResolutionFromIni() : count = 0");
    } else if (const int32_t count = ParseDecimal(text); count < 1) {
      WriteLog(0, "MONITOR : ReadResolutionFromIni() : countOfResolutions < 1");
    } else if (ReadResolutionFromIni(count)) {
      return;
    } else {
      WriteLog(0, "MONITOR : ReadResolutionFromIni() : returned false");
    }
  } catch (const std::exception&) {
    WriteLog(0, "MONITOR : ReadResolutionFromIni() : Exception");
  }
  GetScreenresolutions();
}

bool OlderMonitorInventory::GetScreenresolutions(int monitor, std::string& text, int& count, bool record) {
  text.clear();
  count = 0;
  WriteLog(0, "RESOLUTION : Parameter : Get resolution details and update to INI.");
  const auto monitors = Ordered();
  std::lock_guard<std::mutex> g(mu_);
  // A number from the wire or the settings is a monitor only within the table.
  if (monitor < 1 || monitor > count_ || monitor > kOlderMaxMonitors) {
    WriteLog(0, "RESOLUTION : monitor %d is not one of the %d monitors", monitor, count_);
    return false;
  }
  const OlderMonitorEntry& e = table_[static_cast<size_t>(monitor)];
  const display::MonitorDesc* desc = nullptr;
  for (const auto& m : monitors)
    if (m.device_name == e.device_name) desc = &m;
  std::vector<OlderResolutionItem> items;
  std::string remote_entry;
  if (desc) {
    for (const auto& mode : ListedModes(*desc, true)) {
      items.push_back({static_cast<int32_t>(mode.height), static_cast<int32_t>(mode.width), mode.index, monitor});
      base::WriteIniString(settings_path_, "ResList", "res" + std::to_string(items.size()), Item(items.back()));
      if (record && remote_entry.empty() && static_cast<int32_t>(mode.width) == e.width &&
          static_cast<int32_t>(mode.height) == e.height)
        remote_entry = std::to_string(mode.index) + "*" + std::to_string(monitor) + ";";
    }
    if (!desc->modes.empty())
      base::WriteIniString(settings_path_, "ResList", "Monitor" + std::to_string(monitor) + "Name", e.device_name);
  }
  count = static_cast<int>(items.size());
  WriteLog(0, "GetScreenresolutions() for %d: count Of Resolutions: %d", monitor, count);
  text = OlderListText(items);
  cache_[static_cast<size_t>(monitor)] = {text, count};
  if (record) {
    const std::string stored = base::ReadIniString(settings_path_, "General Settings", "RemoteResolution", "", 256);
    const std::string value = UpdatedRemoteResolution(stored, monitor, remote_entry);
    base::WriteIniString(settings_path_, "General Settings", "RemoteResolution", value);
    WriteLog(0, "ZAV :Resolution Saved in ini for further reference (GetScreenresolutions): %s", value.c_str());
  }
  return count > 0;
}

bool OlderMonitorInventory::ReadResolutionFromIni(int count) {
  if (count < 0 || count > kOlderMaxListItems) return false;
  std::vector<OlderResolutionItem> items;
  items.reserve(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) {
    const std::string text = base::ReadIniString(settings_path_, "ResList", "res" + std::to_string(i), "", 32);
    int32_t parts[4] = {0, 0, 0, 0};  // width, height, mode, monitor; a missing part is 0
    size_t at = 0;
    for (int p = 0; p < 4 && at <= text.size(); ++p) {
      const size_t star = std::min(text.find('*', at), text.size());
      parts[p] = ParseDecimal(std::string_view(text).substr(at, star - at));
      at = star + 1;
    }
    items.push_back({parts[1], parts[0], parts[2], parts[3]});
    WriteLog(0, "MONITOR : INI Values : Monitor %d : Width : %d, Height : %d, Mode : %d , Screen No : %d", i, parts[0],
             parts[1], parts[2], parts[3]);
  }
  std::array<std::string, kOlderMaxMonitors + 1> names;
  for (size_t k = 1; k <= kOlderMaxMonitors; ++k)
    names[k] = base::ReadIniString(settings_path_, "ResList", "Monitor" + std::to_string(k) + "Name", "", 32);
  std::lock_guard<std::mutex> g(mu_);
  all_items_ = std::move(items);
  for (size_t k = 1; k <= kOlderMaxMonitors; ++k) default_names_[k] = std::move(names[k]);
  return true;
}

bool OlderMonitorInventory::GetCachedScreenResolutions(int monitor, std::string& text, int& count) {
  std::lock_guard<std::mutex> g(mu_);
  if (monitor < 0 || monitor > kOlderMaxMonitors) return false;
  text = cache_[static_cast<size_t>(monitor)].text;
  count = cache_[static_cast<size_t>(monitor)].count;
  return count > 0;
}

int OlderMonitorInventory::CachedCount(int monitor) {
  std::lock_guard<std::mutex> g(mu_);
  if (monitor < 0 || monitor > kOlderMaxMonitors) return -1;
  return cache_[static_cast<size_t>(monitor)].count;
}

void OlderMonitorInventory::EmptyCache() {
  std::lock_guard<std::mutex> g(mu_);
  for (auto& c : cache_) c = CacheEntry{};
}

std::string OlderMonitorInventory::MonitorSwitchText(int monitor, int count, ListLogs logs) {
  const bool display_change = logs == ListLogs::kDisplayChange;
  OlderMonitorEntry e;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (monitor < 0 || monitor > count_ || monitor > kOlderMaxMonitors || count < 0) return "";
    e = table_[static_cast<size_t>(monitor)];
  }
  auto list_of = [&](int k) {
    std::string text;
    int n = 0;
    const bool cached = !display_change && CachedCount(k) != -1;
    const bool ok = cached ? GetCachedScreenResolutions(k, text, n) : GetScreenresolutions(k, text, n, display_change);
    if (!ok || text.empty()) {
      if (logs != ListLogs::kSwitch)
        WriteLog(0, "Getting supported resolution for monitor %d failed", k);
      else if (monitor == 0 || !cached)
        WriteLog(0, "SWITCH_MONITOR : Getting supported resolution for monitor %d failed", k);
      return std::string("NA");
    }
    if (monitor == 0) {
      if (logs == ListLogs::kSwitch)
        WriteLog(0, cached ? "SWITCH_MONITOR : remember:Monitor no %d Resolutions %s" : "SWITCH_MONITOR : Monitor no %d Resolutions %s",
                 k, text.c_str());
      else
        WriteLog(0, cached ? "Memory: Monitor no %d Resolutions %s" : "Monitor no %d Resolutions %s", k, text.c_str());
    }
    return text;
  };
  std::string text = std::to_string(count) + "||" + std::to_string(monitor) + "||" + std::to_string(e.width) + "*" +
                     std::to_string(e.height);
  if (display_change) text += "*" + std::to_string(OlderWidthPadding(e.width));
  text += "||";
  if (monitor > 0) {
    text += list_of(monitor);
  } else {
    for (int k = 1; k <= count; ++k) text += (k > 1 ? "||" : "") + list_of(k);
  }
  return text + "||";
}

std::string OlderMonitorInventory::StartupText(int current_monitor, int32_t capture_width) {
  OlderMonitorEntry e;
  int count = 0;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (current_monitor < 0 || current_monitor > kOlderMaxMonitors) return "";
    e = table_[static_cast<size_t>(current_monitor)];
    count = count_;
  }
  std::string list;
  int n = 0;
  if (!GetScreenresolutions(current_monitor, list, n, false) || list.empty()) {
    WriteLog(0, "MONITOR : Getting supported resolution for first monitor failed");
    list = "NA";
  }
  return std::to_string(count) + "||" + std::to_string(current_monitor) + "||" + std::to_string(e.width) + "*" +
         std::to_string(e.height) + "*" + std::to_string(OlderWidthPadding(capture_width)) + "||" + list + "||";
}

void OlderMonitorInventory::SetResolutionChanging(bool changing) {
  resolution_changing_ = changing;
  if (resolution_changing_sink_) resolution_changing_sink_(changing);
}

void OlderMonitorInventory::ApplyResolutionChange(int32_t height, int32_t width, int32_t mode, int32_t monitor) {
  const auto monitors = Ordered();
  OlderMonitorEntry e;
  int32_t default_mode = 0;
  {
    std::lock_guard<std::mutex> g(mu_);
    // A number from the wire or the settings is a monitor only within the table.
    if (monitor < 1 || monitor > count_ || monitor > kOlderMaxMonitors ||
        static_cast<size_t>(monitor) > monitors.size()) {
      SetResolutionChanging(false);
      return;
    }
    e = table_[static_cast<size_t>(monitor)];
    default_mode = default_modes_[static_cast<size_t>(monitor)];
  }
  const display::MonitorDesc& device = monitors[static_cast<size_t>(monitor - 1)];
  std::optional<display::DisplayMode> target;
  if (device.device_name == e.device_name) {
    for (const auto& m : ListedModes(device, true))
      if (m.index == mode) target = m;
  }
  if (!target) {
    SetResolutionChanging(false);
    return;
  }
  if (width <= 0) width = e.width;
  if (height <= 0) height = e.height;
  if (mode == default_mode && e.width == width && e.height == height) {
    SetResolutionChanging(false);
    WriteLog(0,
             "RESOLUTION_CHANGE : resolution change not required Monitor No : %d [local Mode : %d , Width : %d , "
             "Height : %d] and [Received Mode : %d, Width : %d, Height : %d]",
             monitor, default_mode, e.width, e.height, mode, width, height);
    return;
  }
  SetResolutionChanging(true);
  if (monitor == 1) {
    WriteLog(0, "RESOLUTION_CHANGE : Resolution of primary monitor required.");
    WriteLog(0,
             "RESOLUTION_CHANGE : Settings : Monitor No : 1 [Before Mode : %d , Width : %d , Height : %d] and [After "
             "Mode : %d, Width : %d, Height : %d]",
             default_mode, e.width, e.height, mode, width, height);
  } else {
    WriteLog(0, "RESOLUTION_CHANGE : Resolution for monitor %d required.", monitor);
    WriteLog(0,
             "RESOLUTION_CHANGE :: Settings : Monitor No : %d [Before Mode : %d , Width : %d , Height : %d] and [ Mode "
             ": %d, Width : %d, Height : %d]",
             monitor, default_mode, e.width, e.height, mode, width, height);
  }
  WriteLog(0, "RESOLUTION_CHANGE : Width : %d , Height : %d for mode : %d", target->width, target->height, mode);
  const display::DisplayChangeResult result =
      system_->ChangeMode(device.device_name, {target->width, target->height, target->refresh_hz}, false);
  if (result == display::kDispChangeSuccessful) {
    WriteLog(0, "RESOLUTION_CHANGE :: Display change Successfully.");
  } else if (result == display::kDispChangeBadMode) {
    WriteLog(0, "RESOLUTION_CHANGE ::: Display change Failed, applying again");
    // The current settings with the requested size, so the current rate too; settings that cannot be
    // read leave the rate to the system.
    display::CurrentMode current;
    const uint32_t rate = system_->GetCurrentMode(device.device_name, current) ? current.refresh_hz : 0;
    const display::DisplayChangeResult again = system_->ChangeMode(
        device.device_name, {static_cast<uint32_t>(width), static_cast<uint32_t>(height), rate}, false);
    if (again == display::kDispChangeSuccessful) {
      WriteLog(0, "RESOLUTION_CHANGE : Display change Successfully.");
    } else {
      WriteLog(0, "RESOLUTION_CHANGE : Display change Failed : Error : %d", again);
    }
  } else {
    WriteLog(0, "RESOLUTION_CHANGE :: Display change Failed : Error : %d", result);
  }
  SetResolutionChanging(false);
}

void OlderMonitorInventory::RestoreDefaultResolution() {
  const std::string count = base::ReadIniString(settings_path_, "multiple_conn", "count", "", 32);
  WriteLog(0, "RESOLUTION : Resetting default resolution : viewer count : %s", count.c_str());
  if (count != "0") {
    WriteLog(0, "RESOLUTION : Still [%s] machines are connected.", count.c_str());
    return;
  }
  const std::string value = base::ReadIniString(settings_path_, "General Settings", "ActualResolution", "", 256);
  std::array<uint32_t, 10> rates{};
  for (int k = 1; k <= 9; ++k) {
    const std::string rate =
        base::ReadIniString(settings_path_, "ResList", "Monitor" + std::to_string(k) + "RefreshRate", "", 100);
    if (!rate.empty()) rates[static_cast<size_t>(k)] = static_cast<uint32_t>(std::max(0L, std::strtol(rate.c_str(), nullptr, 10)));
  }
  WriteLog(0, "RESOLUTION : ActualResolution from ini [ %s ]", value.c_str());
  display::DisplayTopology topology;
  Ordered(&topology);
  int k = 0;
  for (size_t at = 0; at < value.size();) {
    const size_t semi = value.find(';', at);
    if (semi == std::string::npos) break;
    const std::string piece = value.substr(at, semi - at);
    at = semi + 1;
    ++k;
    const size_t star = piece.find('*');
    if (star == std::string::npos) continue;
    const int32_t mode = static_cast<int32_t>(std::strtol(piece.substr(0, star).c_str(), nullptr, 10));
    const std::string name = piece.substr(star + 1);
    {
      std::lock_guard<std::mutex> g(mu_);
      if (k <= kOlderMaxMonitors) {
        default_modes_[static_cast<size_t>(k)] = mode;
        default_names_[static_cast<size_t>(k)] = name;
      }
    }
    if (name.empty()) continue;
    const uint32_t rate = k <= 9 ? rates[static_cast<size_t>(k)] : 0;
    WriteLog(0, "RESOLUTION : Refresh rate : %d, Mode : %d", rate, mode);
    std::optional<display::DisplayMode> stored;
    for (const auto& m : topology.monitors) {
      if (m.device_name != name) continue;
      for (const auto& candidate : m.modes)
        if (candidate.index == mode) stored = candidate;
    }
    bool done = false;
    if (!stored) {
      WriteLog(0, "RESOLUTION : Failed to get current display settings.");
    } else if (system_->ChangeMode(name, {stored->width, stored->height, rate}, true) != display::kDispChangeSuccessful) {
      WriteLog(0, "RESOLUTION_CHANGE : Display change Failed for refresh rate [ %d Hz] is not supported.", rate);
    } else {
      WriteLog(0, "RESOLUTION_CHANGE : TEST PASS : Display change Successfully.");
      const display::DisplayChangeResult result = system_->ChangeMode(name, {stored->width, stored->height, rate}, false);
      if (result == display::kDispChangeSuccessful) {
        WriteLog(0, "RESOLUTION_CHANGE ::: Display change Successfully.");
        WriteLog(0, "RESOLUTION_CHANGE : Settings : Monitor Name : %s, Mode : %d, Refresh Rate : %d", name.c_str(), mode,
                 rate);
        done = true;
      } else {
        WriteLog(0, "RESOLUTION_CHANGE : Display change Failed : Error : %d", result);
      }
    }
    if (!done) WriteLog(0, "RESOLUTION : Unable to set Display Settings : Error : %d", 0);
  }
  base::WriteIniString(settings_path_, "General Settings", "ActualResolution", "");
}

int OlderMonitorInventory::monitor_count() {
  std::lock_guard<std::mutex> g(mu_);
  return count_;
}

OlderMonitorEntry OlderMonitorInventory::entry(int k) {
  std::lock_guard<std::mutex> g(mu_);
  return k >= 0 && k <= kOlderMaxMonitors ? table_[static_cast<size_t>(k)] : OlderMonitorEntry{};
}

std::vector<OlderGeometryEntry> OlderMonitorInventory::geometry() {
  std::lock_guard<std::mutex> g(mu_);
  return {geometry_.begin(), geometry_.begin() + geometry_count_};
}

std::vector<OlderResolutionItem> OlderMonitorInventory::all_items() {
  std::lock_guard<std::mutex> g(mu_);
  return all_items_;
}

std::string OlderMonitorInventory::default_name(int k) {
  std::lock_guard<std::mutex> g(mu_);
  return k >= 1 && k <= kOlderMaxMonitors ? default_names_[static_cast<size_t>(k)] : std::string();
}

int OlderMonitorInventory::default_mode(int k) {
  std::lock_guard<std::mutex> g(mu_);
  return k >= 1 && k <= kOlderMaxMonitors ? default_modes_[static_cast<size_t>(k)] : -1;
}

}  // namespace host
