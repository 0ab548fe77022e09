#pragma once
// What the viewer knows of the host's screens: the process-wide current monitor type and lists, and
// the per-connection sizes and flags that the monitor messages write and the video path reads. Several
// listener threads touch them, so single values are atomic and the coordinate table has a lock.
#include <atomic>
#include <mutex>
#include <string>

#include "viewer/ports/host_message_writer.h"
#include "viewer/session/display_string.h"

namespace viewer {

inline constexpr int kMonitorTypeAllInOne = 0;
inline constexpr int kMonitorTypeSplitView = 100;

// Process-wide values that outlive a connection.
int GetCurrentMonitorType();
void SetCurrentMonitorTypeValue(int type);  // stores the type and, for 0 and 100, the all-monitor mode
int GetAllMonitorMode();
// The renderer followed a new remote size in this monitor type.
void SetAllMonitorMode(int type);
std::string GetResolutionListForMulti();
void SetResolutionListForMulti(const std::string& text);
std::string GetPreviousCoordinatesString();
void SetPreviousCoordinatesString(const std::string& text);

struct MonitorState {
  std::atomic<int> monitor_count{0};
  std::atomic<int> monitor_number{0};  // count of the display string parsed last
  std::atomic<int> remote_width{0}, remote_height{0};
  std::atomic<int> current_monitor_width{0}, current_monitor_height{0};
  std::atomic<int> monitor1_width{0}, monitor1_height{0}, monitor2_width{0}, monitor2_height{0};
  std::atomic<int> blank_width{0}, blank_height{0};
  std::atomic<int> encoder_width{0}, encoder_height{0};
  void SetEncoderWidth(int value) { encoder_width = value; }
  void SetEncoderHeight(int value) { encoder_height = value; }
  std::atomic<bool> new_intel_encoder{false};
  std::atomic<bool> split_view_change_pending{false};
  std::atomic<bool> monitor_change_received{false};
  std::atomic<bool> coordinates_received{false};
  // Cleared before the viewer asks for a monitor or resolution change, so a display change that
  // arrives afterwards is known to answer it.
  std::atomic<bool> display_change{false};
  // Pointers map through the all-monitor table while this is set: the host's coordinates (message 20)
  // set it, a change of view clears it until they come again.
  std::atomic<bool> all_monitor_coordinates{false};
  std::atomic<bool> all_monitors_known{false};
  std::atomic<bool> blank_host_enabled{false};

  // A monitor or resolution request is out: both marks stay until the host's display change (message
  // 18) answers. Its reader clears the mark of the mode it runs in, so while both are set no answer has
  // come and the pictures still on their way belong to the old screen.
  void MarkMonitorRequest() {
    monitor_change_received = true;
    split_view_change_pending = true;
    coordinates_received = false;  // the split view waits for the host's new table
    blank_host_enabled = false;
  }
  void AnswerMonitorRequest(bool split_view) {
    if (split_view) split_view_change_pending = false;
    else monitor_change_received = false;
  }
  bool MonitorRequestUnanswered() const { return monitor_change_received && split_view_change_pending; }

  void SetCoordinates(MonitorCoordinates c) {
    std::lock_guard lock(mu_);
    coordinates_ = std::move(c);
  }
  MonitorCoordinates Coordinates() const {
    std::lock_guard lock(mu_);
    return coordinates_;
  }

 private:
  mutable std::mutex mu_;
  MonitorCoordinates coordinates_;
};

// The offset a pointer in the session window takes on the host's picture. In the multiple-window mode
// the session window shows the first monitor of the all-monitor table, so once that table is in use its
// left and top join the window's origin correction; otherwise pointers are not moved.
SessionPointerOffset SessionPointerOrigin(bool multiple_window_mode, bool coordinate_mode,
                                          const MonitorCoordinates& table, int correction_x, int correction_y);

}  // namespace viewer
