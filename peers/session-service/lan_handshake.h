#pragma once
// The service's side of a LAN connection's opening, on the viewer's data socket: the initial-information
// record, the version exchange, the key check and the screen description. Each step reads and writes
// whole pieces and reports failure by its result; the caller closes the connection.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/protocol/channel.h"
#include "common/protocol/initial_information.h"
#include "common/protocol/lan_handshake_rules.h"

namespace session_service {

inline constexpr size_t kMaxDesktopName = 256;
inline constexpr size_t kMaxDisplayText = 102'399;  // the viewer parses it in a 102,400-byte area

struct HandshakeSettings {
  protocol::HostIdentity host = protocol::kProductHost;
  int32_t minor = 38;  // the level of the host this service fronts
  uint32_t scheme = protocol::kAuthScheme;
  std::string key;     // the host's key; never logged
  int max_attempts = 3;  // the viewer tries three keys on one connection
};

// The newer form of the screen description: the desktop name and the display text, both taken from
// what the host reports of itself.
// The display text of a Linux host without a monitor.
inline constexpr char kMonitorlessDisplayText[] = "||||||||||";
struct ScreenDescription {
  std::string desktop_name;
  std::string display_text;
};
// The bytes of the newer form: BE32 length and the name, BE32 length and the text. Nothing when a text
// is past its cap or the display text is not one the viewer can parse.
std::optional<protocol::Bytes> SerializeScreenDescription(const ScreenDescription& description);

enum class AuthOutcome { kAccepted, kRejected, kCancelled, kFailed };

// Compares in time independent of where the texts differ.
bool KeysMatch(const std::string& expected, const std::string& offered);
// The result word for one key block.
protocol::AuthResult DecideAuthResult(bool key_matches, bool session_busy);

class ServiceHandshake {
 public:
  ServiceHandshake(protocol::ByteStream& viewer, HandshakeSettings settings)
      : viewer_(viewer), settings_(std::move(settings)) {}

  // The level digit the host's identity makes the viewer send, the record and the confirmation "1".
  std::optional<protocol::InitialInformation> ReadInitialInformation();
  // Speaks first; accepts the viewer's answer with the same major number and a minor it may use.
  bool ExchangeVersion();
  // What the key check asks of the service around it.
  struct AuthGate {
    std::function<bool()> busy;                              // another session is live (asked on a right key)
    std::function<std::optional<uint32_t>()> blocked_seconds;  // the address is blocked for this long
    std::function<void(bool accepted)> record;               // the outcome of one key
  };
  // Up to max_attempts key blocks; a blocked address gets "address blocked" and the seconds left.
  AuthOutcome Authenticate(const AuthGate& gate);
  bool SendScreenDescription(const ScreenDescription& description);

  const protocol::ProtocolVersion& viewer_version() const { return viewer_version_; }

 private:
  bool WriteWord(uint32_t word);

  protocol::ByteStream& viewer_;
  HandshakeSettings settings_;
  protocol::ProtocolVersion viewer_version_;
};

}  // namespace session_service
