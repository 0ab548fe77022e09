#pragma once
// The version exchange that opens every session: the session service speaks first with
// "RFB %03d.%03d\n"; its major number names the host platform, its minor number the host's level. The
// viewer answers with the same major number and a minor number chosen from what it knows of the host.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/event.h"
#include "common/protocol/channel.h"
#include "common/protocol/lan_handshake_rules.h"
#include "common/protocol/peer_identity.h"
#include "platform/ui/ui.h"
#include "viewer/connection/relay_messages.h"

namespace viewer {

inline constexpr int64_t kVersionReadLimitMs = 2000;

enum class VersionRoute { kLan, kRelay };

// What the peer's numbers tell about the host, before the answer is chosen.
struct PlatformStep {
  int32_t minor = 0;                    // the minor number after the step
  std::optional<int32_t> host_platform;  // unset: unchanged
  bool outdated_warning = false;         // launcher status 2001
  bool disable_sticky_command = false;   // menu command 40084 (the host-update request)
};
// `host_os` is the launcher's host OS code (the relay turns a Mac answer into iOS with it).
PlatformStep ApplyPlatformStep(VersionRoute route, protocol::ProtocolVersion peer, int32_t host_os);

// The minor number the viewer answers with; `rule` is the number of the rule that chose it.
struct AnswerMinor {
  int32_t minor = 0;
  int rule = 0;
};
AnswerMinor ChooseAnswerMinor(VersionRoute route, const protocol::HostIdentity& host, int32_t minor_after_step);

// What the exchange leaves in the session.
struct VersionState {
  int32_t major = 0;
  int32_t minor = 0;           // m_minorVersion: the minor the viewer sent
  int32_t host_platform = 0;   // HostPlatform
  bool level23 = true;         // Level23Flag: only ever cleared
  bool level24 = true;         // Level24Flag
  bool arrived_in_time = false;  // the LAN version text came within the limit
};

// Reports of the exchange to the launcher and the menus.
struct VersionHooks {
  std::function<void()> outdated_warning;  // status 2001
  std::function<void()> disable_sticky_command;
};

// The frame's command that asks the host for its update (message 125), which outdated hosts do not
// serve; the version step greys it.
inline constexpr int kHostUpdateCommand = 40084;
void DisableHostUpdateCommand(ui::HWND__* frame);

// LAN: reads the 12 bytes on a thread of its own for at most 2,000 ms; `release` unblocks that read
// (shuts the socket down) when the limit passes, so the thread is joined before this returns.
bool NegotiateProtocolVersion(protocol::ByteStream& data, const std::function<void()>& release,
                              const protocol::HostIdentity& host, int32_t host_os, VersionState& state,
                              const VersionHooks& hooks);

// Relay: one message, one retry on a text that does not parse. A host of level 24 is read with the
// relay's notices kept and a 20 s limit, an older one with them skipped and the channel's default wait;
// the retry keeps them, 20 s. A failed send of the answer is a failure (the channel closed under it).
inline constexpr int32_t kRelayVersionLimitS = 20;
bool NegotiateProtocolVersionWebSocket(IRelayMessages& channel, const protocol::HostIdentity& host, int32_t host_os,
                                       VersionState& state, const VersionHooks& hooks);

}  // namespace viewer
