#pragma once
// The encoding object's table of monitors, copied from the inventory: entry 0 is the whole virtual
// desktop, entries 1 … n the monitors in inventory order. Monitor numbers that arrive from the wire
// are checked here before they index anything.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/monitors/adapter_store.h"

namespace host {

inline constexpr int32_t kAllMonitorsInOne = 0;
inline constexpr int32_t kAllMonitorsSeparate = 100;
inline constexpr size_t kMonitorTableSize = 101;

class MonitorTable {
 public:
  void UpdateAllMonitorsInfo(AdapterStore& store);
  // With exactly one monitor, 0 and 100 both mean that monitor.
  void SetCurrentMonitor(int32_t number);
  void SetAttachedMonitorCount(int32_t count) { attached_count_ = count; }

  int32_t GetAttachedMonitorCount() const { return attached_count_; }
  int32_t GetCurrentMonitor() const { return current_; }
  // Whether `number` names something the host can capture: 0, 100, or an attached monitor.
  bool IsSelectable(int32_t number) const;
  // The entry that describes what capturing `number` shows (100: the whole desktop); false when the
  // number names nothing or the entry has no size.
  bool CaptureArea(int32_t number, MonitorInfo& out) const;
  const MonitorInfo& Entry(size_t index) const { return entries_.at(index); }
  const std::vector<MonitorInfo>& GetMonitorSizeList() const { return size_list_; }
  void ClearMonitorSizeList() { size_list_.clear(); }

 private:
  std::array<MonitorInfo, kMonitorTableSize> entries_{};
  std::vector<MonitorInfo> size_list_;
  int32_t attached_count_ = 0;
  int32_t current_ = 1;
};

}  // namespace host
