#pragma once
// Proving the host key to the session service on the LAN data socket. The service sends its scheme
// word; the viewer answers with the key, each byte raised by the scheme, in a zero-padded block; the
// service answers with a result word. The key comes from the launcher, from the key popup (through the
// settings file) or from the per-host default-key rule; it is never logged.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/protocol/channel.h"
#include "common/protocol/lan_handshake_rules.h"
#include "common/protocol/peer_identity.h"

namespace viewer {

inline constexpr size_t kSessionKeyMax = 127;
// Block counts and the host user's answer above this are taken as 0.
inline constexpr uint32_t kMaxBlockCount = 100'000;
inline constexpr int64_t kAllowDenyTimeoutMs = 30'000;
inline constexpr int64_t kSessionRecvTimeoutMs = 12'000;
// The popup ends itself; this only keeps a popup that hangs from holding the connection forever.
inline constexpr int64_t kKeyPopupLimitMs = 10 * 60 * 1000;
inline constexpr const char* kKeyPopupProgram = "ZAVViewerHostKeyPopup.exe";
// The one-character text returned when an attempt was skipped or its result could not be read.
inline const std::string kRetryMark(1, '\x01');

// The text Authenticate returns and the winLoginFailed value for each result word.
struct AuthResultOutcome {
  std::string text;
  int32_t win_login_failed = 0;
  bool reads_block_count = false;  // results 3 and 4
  bool asks_host_user = false;     // result 5
};
AuthResultOutcome OutcomeForResult(uint32_t word);
// Result 5: the host user's answer (0 allows).
AuthResultOutcome OutcomeForHostUserAnswer(uint32_t answer);

// The default-key rule: with [<HostMacID>] ispkdefault exactly "true" and the placeholder key, the key
// becomes the first four characters of the relay topic.
std::string ApplyDefaultKeyRule(const std::string& key, const std::string& ispkdefault,
                                const std::string& placeholder, const std::string& relay_topic);
// The popup leaves the typed key with one wrapping character on each side.
std::string KeyFromPopupValue(const std::string& value);

// The key state that outlives one connection.
struct HostKeyState {
  std::string key;           // the session key, at most 127 characters
  int32_t key_attempts = 0;  // popup answers since the last success
  bool lan_read_failed = false;
  int32_t block_count = 0;
};

// What the exchange needs around the socket.
struct AuthContext {
  protocol::ByteStream* data = nullptr;
  std::function<void(int64_t ms)> set_recv_timeout;  // on the data socket
  std::function<void(int64_t ms)> sleep;
  std::string settings_path;
  std::string host_mac_section, host_desc_section;
  std::string host_desc, relay_topic, host_os_username;
  std::string default_key;  // [WebLauncher] DefaultHostKey
  protocol::HostIdentity host;
  bool web_launch = false;
  bool reconnecting = false;
  // Starts the key popup with its first argument and waits for it; false when it could not start.
  std::function<bool(const std::string& argument)> launch_popup;
  std::function<void()> end_running_popups;
  // Launcher reports (absent pipe: no-ops).
  std::function<void(int code)> pipe_status;
  std::function<void()> close_pipe;
  std::function<bool()> has_pipe;
  std::function<void()> signal_close, signal_1032, signal_1033;
  std::function<void()> waiting_for_host_user;  // the connecting animation's status text
  // Ends the viewer (the cancelled popup); does not return in the product.
  std::function<void()> exit_process;
};

// One authentication attempt. Returns "0" accepted, "1"/"2" refused or failed, or kRetryMark.
std::string Authenticate(const AuthContext& ctx, HostKeyState& key, bool first_attempt, int32_t& win_login_failed,
                         const std::string& popup_argument);

// What the host-key popup is started with, and when it is not needed at all.
struct HostKeyPopupRequest {
  std::string program_dir;  // the viewer's own folder
  std::string mode;         // "applaunch_vhk" on web launches, else the authentication scheme text
  std::string host_desc;
  std::string host_mac_id;
  bool instant = false;       // an instant connection has no key to ask for
  bool reconnecting = false;  // a reconnection keeps the key it had
  int64_t limit_ms = kKeyPopupLimitMs;
};

// The popup's words after its file name: the mode, base64 of the host description, "Perennia" and
// the HostMacID as it is.
std::vector<std::string> HostKeyPopupWords(const HostKeyPopupRequest& request);

// Starts the popup from the program's folder and waits for it (within the request's limit); true
// when no popup is needed or the popup ran and ended. The popup leaves the key in [General Settings]
// ViewerHostKey.
bool LaunchHostKeyPopup(const HostKeyPopupRequest& request);

}  // namespace viewer
