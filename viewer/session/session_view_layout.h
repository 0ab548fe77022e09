#pragma once
// The session's view layout as it is kept between the window steps: how the paint maps the video
// bitmap into the display window (the view flags), the two placement records a tear-down writes, the
// frame's maximised state, the display's measured content size and the host's monitor names.
//
// Threads: the window thread changes the flags, the records and the content size; the render, monitor
// windows' and connection threads read them. The flags, the records, their key prefix and the names are
// guarded by the part's own lock, which is held for no call outside the part; the maximised state and
// the content size are atomics. The session object owns the part; its window, command and tear-down
// steps call it.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "viewer/render/view_scale.h"

namespace viewer {

inline constexpr int32_t kUnsetPlacement = -50000;

struct PlacementRecord {
  std::array<int32_t, 4> ltrb{kUnsetPlacement, kUnsetPlacement, kUnsetPlacement, kUnsetPlacement};
  bool AnySet() const;
};
// The placement keys a tear-down writes, in order, for one record.
std::vector<std::pair<std::string, std::string>> PlacementKeys(const std::string& prefix, const PlacementRecord& record,
                                                               bool write_maximized, bool maximized);

class SessionViewLayout {
 public:
  ViewFlags view_flags() const;
  void SetViewFlags(const ViewFlags& flags);

  // Record 1 (one window per monitor, under the multiple-window key prefix) or 2 (the frame window,
  // under the host's description).
  void SetPlacement(int index, const PlacementRecord& record);
  PlacementRecord placement(int index) const;
  void SetMultipleWindowKeyPrefix(std::string prefix);
  void SetFrameMaximized(bool maximized) { frame_maximized_.store(maximized); }
  bool frame_maximized() const { return frame_maximized_.load(); }
  // What a tear-down writes in the host's section: both records, the maximised state with the record
  // of the mode in use.
  std::vector<std::pair<std::string, std::string>> KeysToSave(const std::string& host_desc,
                                                              bool multiple_window_mode) const;

  // The display's client size, rounded down to even numbers, as the last placement measured it.
  void SetContentSize(int32_t width, int32_t height);
  int32_t content_width() const { return content_width_.load(); }
  int32_t content_height() const { return content_height_.load(); }

  void SetMonitorNames(std::vector<std::string> names);

 private:
  mutable std::mutex mu_;
  ViewFlags view_flags_;
  PlacementRecord placement1_, placement2_;
  std::string multi_window_prefix_;
  std::vector<std::string> monitor_names_;
  std::atomic<bool> frame_maximized_{false};
  std::atomic<int32_t> content_width_{0}, content_height_{0};
};

}  // namespace viewer
