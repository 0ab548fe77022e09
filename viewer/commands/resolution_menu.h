#pragma once
// The session's resolution lists for the toolbar: from the host's resolution table, the entries of
// the current monitor as long texts ("W*H*M*S") and short texts ("W*H"), and the current resolution.
// Listener threads rebuild the lists while the UI thread reads them, so they live behind a lock and
// readers get copies.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace viewer {

// One entry of the host's resolution table, in the order the table holds the values.
struct HostResolution {
  int32_t height = 0, width = 0, third = 0, screen = 0;
  bool operator==(const HostResolution&) const = default;
};

// Reads "W*H*M*S" entries joined by ",", at most `max_entries`; an entry that is not four decimal
// numbers is skipped.
std::vector<HostResolution> ParseHostResolutionTable(const std::string& text, size_t max_entries = 100);

struct MonitorResolutions {
  std::vector<std::string> long_list, short_list;
  std::optional<std::string> current;  // set when an entry matches the remote size
};
MonitorResolutions BuildMonitorResolutions(const std::vector<HostResolution>& table, int32_t monitor,
                                           int32_t remote_width, int32_t remote_height, bool log_skipped,
                                           bool verbose);

// The monitor keyboard switching starts from: all-in-one (0) selects 1, 100 stays.
constexpr int32_t SelectedMonitorFor(int32_t monitor) { return monitor < 2 ? 1 : monitor; }

class SessionResolutionLists {
 public:
  // Rebuild for the toolbar: an empty result keeps the previous lists.
  void UpdateResolutionMenu(const std::vector<HostResolution>& table, int32_t monitor, int32_t remote_width,
                            int32_t remote_height, bool verbose);
  // Rebuild on a monitor change: the lists are emptied first.
  void UpdateMonitorResolutionList(const std::vector<HostResolution>& table, int32_t monitor,
                                   int32_t remote_width, int32_t remote_height, bool verbose);
  std::vector<std::string> long_list() const;
  std::vector<std::string> short_list() const;
  std::string current() const;
  int32_t selected_monitor() const;
  void SetSelectedMonitor(int32_t monitor);

 private:
  mutable std::mutex mu_;
  std::vector<std::string> long_, short_;
  std::string current_;
  int32_t selected_monitor_ = 1;
};

}  // namespace viewer
