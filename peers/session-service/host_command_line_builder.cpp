#include "peers/session-service/host_command_line_builder.h"

#include <algorithm>
#include <cctype>

namespace session_service {

namespace {

constexpr size_t kFreeFieldMax = 64;
constexpr size_t kTopicWidth = 10;
constexpr size_t kOlderMacWidth = 12;

std::string Digit(int value) { return std::string(1, static_cast<char>('0' + std::clamp(value, 0, 9))); }

}  // namespace

std::string CommandLineSafe(std::string_view text, size_t max_size) {
  std::string out;
  for (char c : text) {
    if (out.size() == max_size) break;
    const bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '*' || c == '-' ||
                      c == '_' || c == ':';
    if (keep) out.push_back(c);
  }
  return out.empty() ? "0" : out;
}

int32_t ViewerBuildFromVersion(std::string_view version_text) {
  int64_t build = 0;
  bool digits = false;
  for (char c : version_text) {
    if (c == '.') continue;
    if (c < '0' || c > '9') return 0;
    build = build * 10 + (c - '0');
    digits = true;
    if (build > INT32_MAX) return 0;
  }
  return digits ? static_cast<int32_t>(build) : 0;
}

std::vector<std::string> BuildHostCommandLineFields(const HostLaunchParams& p) {
  const std::string ports =
      std::to_string(p.main_port) + "||" + std::to_string(p.sound_port) + "||" + std::to_string(p.redirect_port);
  return {
      "1",                                          // 1 connection type
      std::to_string(p.viewer.type),                // 2 viewer type
      "1",                                          // 3 the viewer acknowledges frames
      p.sound ? "1" : "0",                          // 4 sound
      "1",                                          // 5 audio-video support: the 16-byte frame header
      "0",                                          // 6 host preference
      ports,                                        // 7 main||sound||redirect
      std::to_string(p.sync_remote_cursor),         // 8
      "0",                                          // 9 relaunch host
      "0",                                          // 10 sound continue running
      "1",                                          // 11 show remote cursor
      std::to_string(std::clamp(p.selected_monitor, 1, 99)),  // 12, two characters at most
      "1",                                          // 13 a LAN connection
      "0",                                          // 14 not a relaunch
      "3",                                          // 15 content copy-paste: the compressed clipboard form
      CommandLineSafe(p.viewer_mac_id, kFreeFieldMax),  // 16
      "0",                                          // 17 monitor name
      "0",                                          // 18 session state
      "0",                                          // 19 recording
      std::to_string(p.viewer.build),               // 20 viewer version
      Digit(p.decode_type),                         // 21
      "0",                                          // 22 block input
      CommandLineSafe(p.proxy_topic, kTopicWidth),  // 23
      "0",                                          // 24 sign-out state
      CommandLineSafe(p.resolution, kFreeFieldMax),        // 25
      CommandLineSafe(p.viewer_resolution, kFreeFieldMax), // 26
  };
}

std::vector<std::string> BuildOlderHostCommandLineFields(const HostLaunchParams& p) {
  // The older parser takes fields 12 to 19 by width, not to the next blank: a short field would shift
  // every field after it.
  std::string mac = CommandLineSafe(p.viewer_mac_id, kOlderMacWidth);
  mac.resize(kOlderMacWidth, '0');
  const int monitor = std::clamp(p.selected_monitor, 1, 99);
  return {
      "1",                                   // 1 connection type
      std::to_string(p.viewer.type),         // 2 viewer type
      "1",                                   // 3 the viewer acknowledges frames
      p.sound ? "1" : "0",                   // 4 sound
      "1",                                   // 5 audio-video support: the 16-byte frame header
      "0",                                   // 6 host preference
      std::to_string(p.main_port),           // 7 P
      std::to_string(p.sync_remote_cursor),  // 8
      "0",                                   // 9 relaunch host
      "0",                                   // 10 sound continue running
      "1",                                   // 11 show remote cursor
      (monitor < 10 ? "0" : "") + std::to_string(monitor),  // 12, two characters
      "1",                                   // 13 a LAN connection
      "0",                                   // 14 not a relaunch
      "3",                                   // 15 content copy-paste
      mac,                                   // 16, twelve characters
      "0",                                   // 17 monitor name
      "0",                                   // 18 session state
      "0",                                   // 19 recording
      std::to_string(p.viewer.build),        // 20 viewer version
      Digit(p.decode_type),                  // 21
      "0",                                   // 22 block input
  };
}

std::string BuildHostCommandLine(const HostLaunchParams& params) {
  std::string line;
  for (const auto& field : BuildHostCommandLineFields(params)) {
    if (!line.empty()) line += ' ';
    line += field;
  }
  return line;
}

}  // namespace session_service
