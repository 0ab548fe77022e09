#pragma once
// The service's side of the relay channel the file-transfer viewer opens for a relay session (the
// session's machine id with "_ft"). It waits there for the program, runs the opening the session's
// viewer runs (start marker, version, key), and, when the live session's viewer announced the program,
// lets it join that session for file transfer alone, as a LAN connection of the program joins it. The
// channel is opened again after each program has gone, until the session ends.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "peers/session-service/lan_handshake.h"
#include "peers/session-service/relay_host_channel.h"

namespace session_service {

class SessionRelay;

// The channel URL of a side channel: `suffix` after the main URL's machine id.
std::string SideChannelUrl(const std::string& main_url, const std::string& suffix);

struct RelayFileTransferHooks {
  HandshakeSettings handshake;
  // The key check against the live session: sets `joined` to the session the program may join (its
  // slot then taken), or leaves it null.
  std::function<AuthOutcome(RelayHostChannel& channel, SessionRelay*& joined)> authenticate;
  std::function<std::optional<ScreenDescription>()> description;
};

class RelayFileTransferSide {
 public:
  RelayFileTransferSide(RelaySide side, RelayFileTransferHooks hooks);
  ~RelayFileTransferSide();
  RelayFileTransferSide(const RelayFileTransferSide&) = delete;
  RelayFileTransferSide& operator=(const RelayFileTransferSide&) = delete;

  void Start();
  void Stop();

 private:
  void Loop();
  void Serve(RelayHostChannel& channel, SessionRelay& session);

  RelaySide side_;
  RelayFileTransferHooks hooks_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  RelayHostChannel* current_ = nullptr;  // under mu_
  std::thread thread_;
};

}  // namespace session_service
