#include "peers/session-service/host_command_notices.h"

#include <span>

#include "common/protocol/remote_stylus_request.h"

namespace session_service {

namespace {

// The byte after the type, as a switch: the viewer writes 1 or '1' for on.
bool SwitchedOn(const ViewerMessage& m) { return m.wire.size() >= 2 && (m.wire[1] == 1 || m.wire[1] == '1'); }

constexpr const char* kLockText =
    "asks logind to lock this session (loginctl lock-session). A display in no logind session, like a "
    "virtual one, has nothing to lock.";

// A text from the wire, as a notice may show it: printable ASCII only, short enough for the box.
std::string Shown(const std::string& text) {
  std::string out;
  for (char ch : text) out += ch >= 0x20 && ch < 0x7F ? ch : '?';
  if (out.size() > 40) out = out.substr(0, 37) + "...";
  return out;
}

}  // namespace

std::string HostCommandNotice(const ViewerMessage& m) {
  switch (m.type) {
    case 80:
      return "Ctrl+Alt+Del: a Linux host has no secure attention sequence; the host logs the request and "
             "does nothing else.";
    case 81:
      return std::string("Lock Now: the host ") + kLockText;
    case 124:
      if (!SwitchedOn(m)) return {};
      return std::string("Lock On Session End: at the session's end the host ") + kLockText;
    case 9:  // the type again, then the state
      if (m.wire.size() < 3 || m.wire[2] != 1) return {};
      return "Blank Host Screen: the host switches this monitor off (DPMS) while the viewer still sees the "
             "desktop. A virtual display (Xvfb) has no monitor power to switch.";
    case 174: {
      if (m.wire.size() != 1 + protocol::kRemoteStylusRequestBytes) return {};
      const auto request = protocol::RemoteStylusRequest::Parse(
          std::span<const uint8_t, protocol::kRemoteStylusRequestBytes>(m.wire.data() + 1, protocol::kRemoteStylusRequestBytes));
      if (request.enable != 1) return {};
      if (request.relay_host.empty())
        return "Enable Remote Stylus: the viewer named no relay for the stylus channel (a LAN session without "
               "one), so the host tries its default relay. Only a pen on the viewer's computer sends strokes.";
      return "Enable Remote Stylus: the host joins the stylus channel at the relay the viewer named (" +
             Shown(request.relay_host) + "). Only a pen on the viewer's computer sends strokes.";
    }
    default:
      return {};
  }
}

}  // namespace session_service
