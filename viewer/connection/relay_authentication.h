#pragma once
// Proving the host key to the session service over the main relay channel: the service's scheme word,
// the transformed key as one message, the result word and, by result, a block count or the host user's
// answer. Unlike the LAN route it keeps its own loop of up to three attempts. The key is never logged.
#include <cstdint>
#include <ctime>
#include <string>

#include "viewer/connection/lan_authentication.h"
#include "viewer/connection/relay_messages.h"

namespace viewer {

inline constexpr int32_t kRelayAuthReadLimitS = 12;
inline constexpr int32_t kRelayBlockCountLimitS = 20;
inline constexpr int32_t kRelayHostUserLimitS = 30;
inline constexpr int32_t kRelayHostUserWaylandLimitS = 300;

// Older hosts get one attempt: version below 727 on a Windows platform, below 724 on a Mac one.
int RelayAuthAttempts(int32_t version_number, int32_t host_platform);
// "%d%d%d%d%d%d" of year, month, day, hour, minute, second: no fixed width.
std::string CurrentTimeText(const std::tm& local);
// The host version text without its dots, as a number ("7.8.0.0" -> 7800).
int32_t VersionNumberOfText(const std::string& version_text);

struct RelayAuthInputs {
  int32_t host_platform = 0;     // from the version exchange
  std::string host_version_text;  // "7.8.0.0"
  bool wayland_host = false;      // a Linux host whose details name Wayland
  std::function<std::string()> time_text;  // CurrentTimeText of now; tests fix it
};
// The inputs from the host's facts: the host user's answer is waited for longer from a Linux host
// (OS code 6) whose details name Wayland.
RelayAuthInputs RelayAuthInputsOf(int32_t host_platform, const std::string& host_version_text, int32_t host_os,
                                  const std::string& host_os_detail);

struct RelayAuthOutcome {
  bool ok = false;
  bool quiet_end = false;        // an unknown result before the third popup key
  int32_t win_login_failed = 0;  // -1, 1 (credentials), 2 (address blocked), 3 (host user denied)
};

// `ctx.data` is not used: the exchange runs on `channel`.
RelayAuthOutcome AuthenticateForWebSocket(const AuthContext& ctx, const RelayAuthInputs& in, IRelayMessages& channel,
                                          HostKeyState& key);

}  // namespace viewer
