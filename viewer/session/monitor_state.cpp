#include "viewer/session/monitor_state.h"

#include "base/logger.h"

namespace viewer {

namespace {
std::atomic<int> g_current_monitor_type{1};
std::atomic<int> g_all_monitor_mode{0};
std::mutex g_text_mu;
std::string g_resolution_list_for_multi;
std::string g_previous_coordinates;
}  // namespace

int GetCurrentMonitorType() { return g_current_monitor_type.load(); }

void SetCurrentMonitorTypeValue(int type) {
  g_current_monitor_type = type;
  if (type == kMonitorTypeSplitView) {
    WriteLog(1, "MONITOR : Set monitor type to All Monitor Multiple Window.");
    g_all_monitor_mode = type;
  } else if (type == kMonitorTypeAllInOne) {
    WriteLog(1, "MONITOR : Set monitor type to All Monitor Single Window.");
    g_all_monitor_mode = type;
  } else {
    WriteLog(1, "MONITOR : Set monitor type to %d", type);
  }
}

int GetAllMonitorMode() { return g_all_monitor_mode.load(); }

void SetAllMonitorMode(int type) { g_all_monitor_mode = type; }

SessionPointerOffset SessionPointerOrigin(bool multiple_window_mode, bool coordinate_mode,
                                          const MonitorCoordinates& table, int correction_x, int correction_y) {
  if (!multiple_window_mode || !coordinate_mode) return {};
  SessionPointerOffset o{correction_x, correction_y};
  if (!table.monitors.empty()) {
    o.x += table.monitors.front().left;
    o.y += table.monitors.front().top;
  }
  return o;
}

std::string GetResolutionListForMulti() {
  std::lock_guard lock(g_text_mu);
  return g_resolution_list_for_multi;
}
void SetResolutionListForMulti(const std::string& text) {
  std::lock_guard lock(g_text_mu);
  g_resolution_list_for_multi = text;
}
std::string GetPreviousCoordinatesString() {
  std::lock_guard lock(g_text_mu);
  return g_previous_coordinates;
}
void SetPreviousCoordinatesString(const std::string& text) {
  std::lock_guard lock(g_text_mu);
  g_previous_coordinates = text;
}

}  // namespace viewer
