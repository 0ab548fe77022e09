#include "viewer/session/session_view_layout.h"

#include "viewer/session/ini_safe_name.h"

namespace viewer {

bool PlacementRecord::AnySet() const {
  for (int32_t v : ltrb)
    if (v != kUnsetPlacement) return true;
  return false;
}

std::vector<std::pair<std::string, std::string>> PlacementKeys(const std::string& prefix, const PlacementRecord& r,
                                                               bool write_maximized, bool maximized) {
  std::vector<std::pair<std::string, std::string>> keys;
  if (!r.AnySet()) return keys;
  const std::string p = IniSafeName(prefix);
  if (write_maximized) keys.emplace_back(p + "-isMaximized-1", maximized ? "1" : "0");
  keys.emplace_back(p + "-Left-1", std::to_string(r.ltrb[0]));
  keys.emplace_back(p + "-Right-1", std::to_string(r.ltrb[2]));
  keys.emplace_back(p + "-Top-1", std::to_string(r.ltrb[1]));
  keys.emplace_back(p + "-Bottom-1", std::to_string(r.ltrb[3]));
  return keys;
}

ViewFlags SessionViewLayout::view_flags() const {
  std::lock_guard lock(mu_);
  return view_flags_;
}

void SessionViewLayout::SetViewFlags(const ViewFlags& flags) {
  std::lock_guard lock(mu_);
  view_flags_ = flags;
}

void SessionViewLayout::SetPlacement(int index, const PlacementRecord& record) {
  std::lock_guard lock(mu_);
  (index == 1 ? placement1_ : placement2_) = record;
}

PlacementRecord SessionViewLayout::placement(int index) const {
  std::lock_guard lock(mu_);
  return index == 1 ? placement1_ : placement2_;
}

void SessionViewLayout::SetMultipleWindowKeyPrefix(std::string prefix) {
  std::lock_guard lock(mu_);
  multi_window_prefix_ = std::move(prefix);
}

std::vector<std::pair<std::string, std::string>> SessionViewLayout::KeysToSave(const std::string& host_desc,
                                                                               bool multiple_window_mode) const {
  const bool maximized = frame_maximized_.load();
  std::lock_guard lock(mu_);
  auto keys = PlacementKeys(multi_window_prefix_, placement1_, multiple_window_mode, maximized);
  auto frame = PlacementKeys(host_desc, placement2_, !multiple_window_mode, maximized);
  keys.insert(keys.end(), frame.begin(), frame.end());
  return keys;
}

void SessionViewLayout::SetContentSize(int32_t width, int32_t height) {
  content_width_.store(width);
  content_height_.store(height);
}

void SessionViewLayout::SetMonitorNames(std::vector<std::string> names) {
  std::lock_guard lock(mu_);
  monitor_names_ = std::move(names);
}

}  // namespace viewer
