#pragma once
// The 26-field command line the stand-in starts the host with. Fields are separated by single blanks
// with no quoting, so every field is written non-empty and without blanks, and fixed-width fields are
// written at their width; texts that come from the viewer are reduced to a harmless alphabet first.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/protocol/peer_identity.h"

namespace session_service {

struct HostLaunchParams {
  protocol::ViewerIdentity viewer = protocol::kProductViewer;
  uint16_t main_port = 0;
  uint16_t sound_port = 0;
  uint16_t redirect_port = 0;
  bool sound = true;
  int sync_remote_cursor = 2;
  int selected_monitor = 1;        // 1 to 99
  std::string viewer_mac_id;       // the viewer's id
  int decode_type = 0;             // 0 H.264, 1 H.265 main, 2 H.265 main 10
  std::string proxy_topic;         // a secret: never logged
  std::string resolution;          // "W*H" the viewer asks for, or empty
  std::string viewer_resolution;   // the viewer's content area "W*H", or empty
};

// Keeps letters, digits and ". * - _ :"; cuts to `max_size`; an empty result becomes "0", so a field
// can never vanish or split in two.
std::string CommandLineSafe(std::string_view text, size_t max_size);
// The viewer's version text ("7.8.0.0") as the host's build number, or 0 when it is not a version.
int32_t ViewerBuildFromVersion(std::string_view version_text);

std::vector<std::string> BuildHostCommandLineFields(const HostLaunchParams& params);
// The older release's 22 fields: one port P (main_port; sound and microphone on P + 10 and P + 20) and
// fields 12 to 19 at their fixed widths, the viewer's id cut or padded to its 12 characters.
std::vector<std::string> BuildOlderHostCommandLineFields(const HostLaunchParams& params);
// The fields joined by single blanks, as the host's parser cuts them.
std::string BuildHostCommandLine(const HostLaunchParams& params);

}  // namespace session_service
