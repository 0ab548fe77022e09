#pragma once
// The LAN handshake after the initial-information record: the version exchange, up to three key
// attempts with the launcher told of every outcome, and the host's screen description. When the key
// cannot be proven the viewer sends EXIT and ends.
#include <cstdint>
#include <functional>
#include <string>

#include "viewer/connection/host_screen_description.h"
#include "viewer/connection/lan_authentication.h"
#include "viewer/connection/version_negotiation.h"

namespace viewer {

// Which branch and quality choice a host gets, from its version number and the version exchange.
struct HandshakeBranch {
  bool newer = false;           // three attempts, screen description
  bool better_quality = false;  // quality set to "better quality"
};
HandshakeBranch ChooseHandshakeBranch(int32_t host_version_number, int32_t host_platform);

// The launcher keys a web launch writes after each attempt of the newer branch.
struct WebLaunchReport {
  std::string block_seconds;   // Applauncher_BlockConenctSeconds; empty: not written
  std::string error_message;   // Applauncher_ErrorMessage; empty: not written
  bool signal_close = false, signal_1032 = false, rm_value_zero = false;
};
WebLaunchReport WebLaunchReportFor(int32_t win_login_failed, int32_t block_count);
// Status text of 1030/1031: the host description, with "|" and the block count when it is above 0.
std::string BlockedStatusText(const std::string& host_desc, int32_t block_count);

struct HandshakeContext {
  AuthContext auth;                 // socket, settings, launcher hooks, exit
  std::function<void()> release_data;  // unblocks a read of the data socket (version time-out)
  int32_t host_os = 1;              // launcher's host OS code
  int32_t host_version_number = 0;
  bool instant = false;
  VersionHooks version_hooks;
  ScreenDescriptionHooks screen_hooks;
  std::function<void(int code, const std::string& text)> pipe_status_text;  // 1030/1031 with a count
  std::function<void()> set_better_quality;
  std::function<void(int32_t width, int32_t height)> initialize_decoders;
  std::function<bool()> apply_lock_on_session_end;  // delivered; absent: true
  // The session's event threads an accepted key starts, and the repaint of the session window.
  std::function<void()> start_whiteboard_events, start_print_screen_events, start_copy_paste_events;
  std::function<void()> repaint;
};

struct HandshakeResult {
  bool ok = false;
  VersionState version;
  HostScreenDescription screen;
  bool screen_read = false;
  std::string last_auth;  // the last attempt's text
  int attempts = 0;
};

// `version` carries the level flags across connections.
HandshakeResult DoHandshake(const HandshakeContext& ctx, HostKeyState& key, const VersionState& version);

}  // namespace viewer
