#pragma once
// The host's screen as the session service describes it after authentication: its desktop name, the
// size being sent, the monitors and the resolutions the viewer may ask for. Newer hosts send the
// desktop name, a display text and a resolution text; older hosts a 24-byte record, the desktop name
// and per-screen resolution lists.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/protocol/channel.h"
#include "common/protocol/peer_identity.h"
#include "viewer/connection/relay_messages.h"
#include "viewer/render/view_scale.h"  // FramebufferWidth

namespace viewer {

// Caps on the texts the service sends (the desktop name is shown as a title and a chat name).
inline constexpr size_t kDesktopNameMax = 256;
inline constexpr size_t kDisplayTextMax = 102'399;
inline constexpr size_t kHostMachineNameLength = 16;
inline const std::string kMonitorlessDisplayText = "||||||||||";

bool UsesNewerScreenDescription(const protocol::HostIdentity& host);
// "<host description> - Zovizuvo™" in UTF-8.
std::string FrameWindowTitle(const std::string& host_desc);

// What the message handler's display-text parser yields.
struct DisplayTextParse {
  int32_t monitor_count = 0;
  int32_t width = 0, height = 0;
  std::string resolution_text;
};

struct HostScreenDescription {
  std::string desktop_name, host_machine_name;
  int32_t width = 0, height = 0;           // current remote size
  uint16_t fb_width = 0, fb_height = 0;    // framebuffer size
  std::optional<bool> multiple_monitors;   // unset: unchanged
  int32_t monitor_count = 0;
  // Older-form record values.
  uint32_t third = 0, second_width = 0, second_height = 0, sixth = 0;
  bool parsed_display = false;             // the display text was applied
};

struct ScreenDescriptionHooks {
  // The handler's parser; nothing when it rejects the text.
  std::function<std::optional<DisplayTextParse>(const std::string& text)> parse_display;
  std::function<void(const std::string& title)> set_title;
  // A Linux host without a monitor: tell the launcher (3006) and close the viewer.
  std::function<void()> monitorless;
  // The handler's remote machine rectangle, from an accepted display text.
  std::function<void(int32_t width, int32_t height)> remote_rect;
  std::function<void(int64_t ms)> sleep;
};

// LAN form. False when anything is missing, short, past its cap, or the size is zero; a display text
// that cannot be read is a failure too (the connection is gone).
bool ReadHostScreenDimensions(protocol::ByteStream& data, const protocol::HostIdentity& host,
                              const std::string& host_desc, HostScreenDescription& out,
                              const ScreenDescriptionHooks& hooks);

// Relay form: each length and each text is one message of its own (the display text's length is not
// used). The same results as the LAN form.
bool ReadHostScreenDimensionsWebSocket(IRelayMessages& channel, const protocol::HostIdentity& host,
                                       const std::string& host_desc, HostScreenDescription& out,
                                       const ScreenDescriptionHooks& hooks);

}  // namespace viewer
