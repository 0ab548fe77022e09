#pragma once
// The service's side of the main relay channel for one session: it waits at the relay for a viewer to
// join, answers the start marker, the version exchange, the key and the screen description as
// messages, and then carries the session between the channel and a local byte stream: the viewer's
// messages are joined into the stream the session relay reads, and each host message is cut into
// the pieces the viewer reads as messages of their own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/host_message_reader.h"
#include "common/protocol/peer_identity.h"
#include "common/protocol/socket_stream.h"
#include "common/websocket/web_socket.h"
#include "peers/session-service/lan_handshake.h"

namespace session_service {

struct RelaySide {
  std::string url;      // wss://relay/proxy/connect?...&action=start_host_machine&machine_id=...&token=...
  std::string ca_file;  // trusted certificates; empty: the system's
};

// The host's next whole message from `local`, cut into the pieces the viewer reads over a websocket as
// messages of their own.
protocol::ReadStatus ReadHostPieces(protocol::HostMessageReader& reader, protocol::SocketStream& local,
                                    std::vector<protocol::Bytes>& pieces);

class RelayHostChannel {
 public:
  // Opens the host's side and waits until a viewer joins; nothing when it could not open, `stop` was
  // set first or no viewer joined before `give_up_at_ms` (steady clock).
  static std::unique_ptr<RelayHostChannel> Open(const RelaySide& side, const std::atomic<bool>& stop,
                                                int64_t give_up_at_ms = INT64_MAX);
  explicit RelayHostChannel(std::unique_ptr<easywsclient::WebSocket> ws) : ws_(std::move(ws)) {}

  // The next binary message within `limit_ms`; nothing on time-out, close or the relay's notice that
  // the viewer left.
  std::optional<protocol::Bytes> Next(int64_t limit_ms);
  bool Send(protocol::ByteView bytes);
  void Close();

  bool ReadStartMarker();
  bool ExchangeVersion(const HandshakeSettings& settings);
  AuthOutcome Authenticate(const HandshakeSettings& settings, const ServiceHandshake::AuthGate& gate);
  bool SendScreenDescription(const ScreenDescription& description);
  // The viewer's messages into `local` until the channel ends; `local` stays open.
  void CarryToHost(protocol::SocketStream& local);
  // The relay told us the viewer left (as opposed to the channel being lost with the relay).
  bool viewer_left() const { return viewer_left_; }

 private:
  bool SendWord(uint32_t word);
  std::unique_ptr<easywsclient::WebSocket> ws_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> viewer_left_{false};
};

}  // namespace session_service
