#include "host/app/monitor_table.h"

#include <algorithm>

#include "base/logger.h"

namespace host {

void MonitorTable::UpdateAllMonitorsInfo(AdapterStore& store) {
  const std::vector<MonitorInfo> infos = store.GetMonitorInfoList();
  attached_count_ = store.GetMonitorCount();
  entries_.fill(MonitorInfo{});
  int32_t width_sum = 0, max_height = 0;
  // Entry 100 and beyond are not monitors: more than 99 monitors are not tracked.
  const size_t n = std::min(infos.size(), kMonitorTableSize - 2);
  for (size_t k = 0; k < n; ++k) {
    const int i = static_cast<int>(k + 1);
    MonitorInfo e = infos[k];
    if (e.width % 2) {
      WriteLog(0, "MONITOR : Width is not EVEN for monitor %d", i);
      e.width += 1;
    }
    if (e.height % 2) {
      WriteLog(0, "MONITOR : Height is not EVEN for monitor %d", i);
      e.height += 1;
    }
    width_sum += e.width;
    max_height = std::max(max_height, e.height);
    entries_[k + 1] = e;
    size_list_.push_back(e);
    WriteLog(0,
             "MONITOR : UpdateAllMonitorsInfo : Monitor No : %d, Name : %s, X_OffSet : %d, Y_OffSet %d, Width : %d, "
             "Height : %d, Depth : %d, Refresh Rate : %dHz",
             i, e.device_name, e.x, e.y, e.width, e.height, e.depth, e.refresh_rate);
  }
  const display::MonitorRect virt = store.GetVirtualScreen();
  MonitorInfo& all = entries_[0];
  all.x = virt.x;
  all.y = virt.y;
  all.width = virt.width;
  all.height = virt.height;
  // The picture of all monitors is the virtual screen the capture grabs; the monitors' summed width
  // and largest height only stand in when the virtual screen is unknown (monitors stacked, overlapping
  // or on one output make the sum wrong, and no frame of that size could ever be captured).
  if (all.width <= 0 || all.height <= 0) {
    WriteLog(0, "MONITOR : Virtual screen unknown, using the monitors' sum %d x %d", width_sum, max_height);
    all.width = width_sum;
    all.height = max_height;
  } else if (all.width != width_sum || all.height != max_height) {
    WriteLog(0, "MONITOR : Virtual screen %d x %d differs from the monitors' sum %d x %d", all.width, all.height,
             width_sum, max_height);
  }
  if (all.width % 2) {
    WriteLog(0, "MONITOR : Width is not even");
    all.width += 1;
  }
  if (all.height % 2) {
    WriteLog(0, "MONITOR: Height is not even");
    all.height += 1;
  }
  all.depth = entries_[1].depth;
}

void MonitorTable::SetCurrentMonitor(int32_t number) {
  if (attached_count_ == 1 && (number == kAllMonitorsInOne || number == kAllMonitorsSeparate)) number = 1;
  current_ = number;
  WriteLog(0, "MONITOR : Set current monitor No : %d", current_);
}

bool MonitorTable::IsSelectable(int32_t number) const {
  return number == kAllMonitorsInOne || number == kAllMonitorsSeparate ||
         (number >= 1 && number <= attached_count_ && number < kAllMonitorsSeparate);
}

bool MonitorTable::CaptureArea(int32_t number, MonitorInfo& out) const {
  if (!IsSelectable(number)) return false;
  if (attached_count_ == 1 && (number == kAllMonitorsInOne || number == kAllMonitorsSeparate)) number = 1;
  // Separate windows still capture the whole desktop in one picture.
  const MonitorInfo& e = entries_[number == kAllMonitorsSeparate ? 0 : static_cast<size_t>(number)];
  if (e.width <= 0 || e.height <= 0) return false;
  out = e;
  return true;
}

}  // namespace host
