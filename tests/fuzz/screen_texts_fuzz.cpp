// Feeds arbitrary bytes to the viewer's readers of the host's screen texts: the display string, the
// monitor-count and monitor-coordinate texts, and the resolution lists as the session and the toolbar
// read them. The first two bytes pick the host, the monitor count and the state the parse starts from.
#include <cstddef>
#include <cstdint>
#include <string>

#include "viewer/commands/resolution_menu.h"
#include "viewer/connection/resolution_lists.h"
#include "viewer/session/display_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const protocol::HostIdentity kHosts[] = {protocol::kProductHost,
                                                  {protocol::HostOs::kWindows, 7600, 6, 1, 0},
                                                  {protocol::HostOs::kMac, 768, 0, 0, 0},
                                                  {protocol::HostOs::kLinux, 500, 0, 0, 0}};
  const uint8_t state = data[0];
  const int count = static_cast<int8_t>(data[1]);  // negative and oversized counts included
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  viewer::DisplayStringInput in;
  in.text = text;
  in.host = kHosts[state & 3];
  in.current_monitor_type = (state >> 2) & 3;
  in.handler_monitor_count = count;
  in.instant_or_non_desktop = (state & 0x10) != 0;
  in.first_frame_seen = (state & 0x20) != 0;
  in.encoder_width = 1920;
  in.encoder_height = 1080;
  const viewer::DisplayStringResult shown = viewer::ParseDisplayString(in);

  viewer::ParseMonitorNumberChangedString(text);
  if (const auto monitors = viewer::ParseMonitorCoordinates(text, count)) {
    if (monitors->monitors.size() > static_cast<size_t>(viewer::kMaxHostMonitors)) __builtin_trap();
    for (const auto& m : monitors->monitors)
      if (m.name.size() > viewer::kMonitorNameMax) __builtin_trap();
  }
  // The change tracking compares the previous text with a new one: the two halves of the input.
  const size_t half = text.size() / 2;
  viewer::ChangedMonitorEntry(shown.resolution_list, text.substr(0, half), text.substr(half));

  const viewer::ParsedResolutions parsed = viewer::ParseResolutionText(text);
  viewer::CountInitial(parsed.entries);
  viewer::CountPerScreen(parsed.entries);
  const auto table = viewer::ParseHostResolutionTable(text);
  if (table.size() > 100) __builtin_trap();
  viewer::BuildMonitorResolutions(table, count, 1920, 1080, (state & 0x40) != 0, (state & 0x80) != 0);
  return 0;
}
