#pragma once
// The host's monitor texts: the display string (message 18 and the initial screen record), the
// monitor-count text (message 19) and the monitor coordinates (message 20). Each parser takes the text
// and what it needs to know as values and returns what it read and what the caller must do; the
// handler applies the result.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/protocol/peer_identity.h"

namespace viewer {

// The parsers' work buffer; a longer text is refused.
inline constexpr size_t kDisplayWorkBuffer = 102'400;
// Monitor records allocated for one coordinates text, whatever count the host announced.
inline constexpr int kMaxHostMonitors = 64;
inline constexpr size_t kMonitorNameMax = 255;

// The "|"-separated fields of a text, runs of "|" counting as one separator, and for each field the
// offset just past the separator that ended it (where the "remaining text" begins).
struct DisplayFields {
  std::vector<std::string> fields;
  std::vector<size_t> rest_offsets;
};
DisplayFields SplitDisplayFields(const std::string& text);
// Leading blanks, a sign and the digits up to the first non-digit; no digits gives 0.
int DecimalPrefix(const std::string& field);
// The whole field as a decimal number with optional sign; nothing when any other character is in it.
std::optional<int> StrictDecimal(const std::string& field);

struct DisplayStringInput {
  std::string text;
  protocol::HostIdentity host;
  int current_monitor_type = 0;  // process-wide, before this parse
  int handler_monitor_count = 0;
  bool instant_or_non_desktop = false;
  bool first_frame_seen = false;
  int encoder_width = 0, encoder_height = 0;  // the handler's values before this parse
};

struct DisplayStringResult {
  bool ok = false;
  // Outputs, written field by field: a text cut short keeps the ones already read.
  std::optional<int> monitor_count, current_monitor, width, height;
  std::string resolution_list;
  // What the caller applies to its state.
  bool clear_frame_processed = false;
  bool switch_monitor_if_started = false;
  std::optional<int> new_current_monitor_type;
  std::optional<int> encoder_width, encoder_height;
  std::optional<bool> new_intel_encoder;
  std::optional<std::string> host_res;  // "HostRes" for the host section
  std::vector<std::pair<int, std::string>> monitor_change_ini;  // UpdateMonitorChangeInfoToIni calls
  std::optional<std::string> resolution_list_for_multi;
};
DisplayStringResult ParseDisplayString(const DisplayStringInput& in);

struct MonitorNumberChanged {
  bool ok = false;
  std::optional<int> monitor_count;
  bool flag = false;
};
MonitorNumberChanged ParseMonitorNumberChangedString(const std::string& text);

struct VirtualSurfaceMonitorInfo {
  int32_t left = 0, top = 0, height = 0, width = 0;
  std::string name;  // at most kMonitorNameMax characters
};
struct MonitorCoordinates {
  std::vector<VirtualSurfaceMonitorInfo> monitors;
  int shift_left = 0, shift_top = 0;  // smallest left and top, never above 0
};
// `count` coordinate fields, then `count` name fields, each ended by "||". Nothing on any fault.
std::optional<MonitorCoordinates> ParseMonitorCoordinates(const std::string& text, int count);

// Message 20's change tracking: the first monitor whose coordinates differ between the previous and the
// new text, and the entry of its resolution list that has the new size ("W*H*x*m;").
std::optional<std::pair<int, std::string>> ChangedMonitorEntry(const std::string& resolution_list_for_multi,
                                                               const std::string& previous,
                                                               const std::string& current,
                                                               bool p2p_lines = false);

}  // namespace viewer
