#include "viewer/commands/resolution_menu.h"

#include <charconv>
#include <string_view>

#include "base/logger.h"

namespace viewer {
namespace {

bool ReadInt(std::string_view s, int32_t& out) {
  if (s.empty() || s.size() > 10) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

std::string Long(const HostResolution& e) {
  return std::to_string(e.width) + "*" + std::to_string(e.height) + "*" + std::to_string(e.third) + "*" +
         std::to_string(e.screen);
}
std::string Short(const HostResolution& e) { return std::to_string(e.width) + "*" + std::to_string(e.height); }

}  // namespace

std::vector<HostResolution> ParseHostResolutionTable(const std::string& text, size_t max_entries) {
  std::vector<HostResolution> out;
  size_t start = 0;
  while (start <= text.size() && out.size() < max_entries) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string_view token(text.data() + start, end - start);
    std::vector<std::string_view> parts;
    for (size_t pos = 0;;) {
      const size_t star = token.find('*', pos);
      parts.push_back(token.substr(pos, star == std::string_view::npos ? std::string_view::npos : star - pos));
      if (star == std::string_view::npos || parts.size() > 4) break;
      pos = star + 1;
    }
    int32_t v[4];
    bool ok = parts.size() == 4;
    for (size_t i = 0; ok && i < 4; ++i) ok = ReadInt(parts[i], v[i]);
    if (ok) out.push_back({v[1], v[0], v[2], v[3]});
    start = end + 1;
  }
  return out;
}

MonitorResolutions BuildMonitorResolutions(const std::vector<HostResolution>& table, int32_t monitor,
                                           int32_t remote_width, int32_t remote_height, bool log_skipped,
                                           bool verbose) {
  MonitorResolutions r;
  for (const HostResolution& e : table) {
    if (e.screen != monitor) {
      if (log_skipped)
        base::WriteLog(1, "Inital string had resolution not pertaining to screen 1 W: %d, H: %d, M: %d, SNo: %d, MonitorNo : %d",
                       e.width, e.height, e.third, e.screen, monitor);
      continue;
    }
    r.long_list.push_back(Long(e));
    r.short_list.push_back(Short(e));
    if (verbose) base::WriteLog(1, "MONITOR : RESOLUTION : Update resolution to menu : %s", r.short_list.back().c_str());
    if (e.width == remote_width && e.height == remote_height)
      r.current = std::to_string(remote_width) + "*" + std::to_string(remote_height);
  }
  return r;
}

void SessionResolutionLists::UpdateResolutionMenu(const std::vector<HostResolution>& table, int32_t monitor,
                                                  int32_t remote_width, int32_t remote_height, bool verbose) {
  std::lock_guard<std::mutex> lock(mu_);
  selected_monitor_ = SelectedMonitorFor(monitor);
  if (table.empty()) return;
  MonitorResolutions r = BuildMonitorResolutions(table, monitor, remote_width, remote_height, true, verbose);
  if (r.current) current_ = *r.current;
  if (!r.long_list.empty()) long_ = std::move(r.long_list);
  if (!r.short_list.empty()) short_ = std::move(r.short_list);
}

void SessionResolutionLists::UpdateMonitorResolutionList(const std::vector<HostResolution>& table, int32_t monitor,
                                                         int32_t remote_width, int32_t remote_height, bool verbose) {
  if (table.empty()) return;
  std::lock_guard<std::mutex> lock(mu_);
  long_.clear();
  short_.clear();
  base::WriteLog(1, "MONITOR : RESOLUTION LIST : Total Count : %d", static_cast<int>(table.size()));
  // Each entry's lines in turn, so the log shows which listed entry is the current size.
  for (const HostResolution& e : table) {
    if (e.screen != monitor) continue;
    long_.push_back(Long(e));
    short_.push_back(Short(e));
    if (verbose) base::WriteLog(1, "MONITOR : RESOLUTION LIST : %s", short_.back().c_str());
    if (e.width == remote_width && e.height == remote_height) {
      current_ = std::to_string(remote_width) + "*" + std::to_string(remote_height);
      base::WriteLog(1, "MONITOR : RESOLUTION : Current Monitor resolution is : %s", current_.c_str());
    }
  }
}

std::vector<std::string> SessionResolutionLists::long_list() const {
  std::lock_guard<std::mutex> lock(mu_);
  return long_;
}
std::vector<std::string> SessionResolutionLists::short_list() const {
  std::lock_guard<std::mutex> lock(mu_);
  return short_;
}
std::string SessionResolutionLists::current() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_;
}
int32_t SessionResolutionLists::selected_monitor() const {
  std::lock_guard<std::mutex> lock(mu_);
  return selected_monitor_;
}
void SessionResolutionLists::SetSelectedMonitor(int32_t monitor) {
  std::lock_guard<std::mutex> lock(mu_);
  selected_monitor_ = monitor;
}

}  // namespace viewer
