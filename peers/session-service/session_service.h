#pragma once
// The stand-in for the session service on the host computer. It listens for the viewer's LAN data,
// sound and USB connections, runs the opening exchange on each data connection on its own thread,
// starts a host for the one session it serves at a time and relays that session. A viewer that comes
// while a session is live proves its key and is then refused; the live session is not touched.
#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "peers/session-service/address_limiter.h"
#include "peers/session-service/host_link.h"
#include "peers/session-service/lan_handshake.h"
#include "peers/session-service/relay_host_channel.h"
#include "peers/session-service/relay_file_transfer_side.h"
#include "peers/session-service/relay_sound_side.h"
#include "peers/session-service/viewer_message_reader.h"

namespace session_service {

struct ServicePorts {
  uint16_t data = 0;
  uint16_t sound = 0;
  uint16_t usb = 0;
};
// The viewer's ports: 5970, 5980, 5990, or 6030, 6040, 6060 for an instant attended session.
ServicePorts ViewerPorts(bool instant);

struct ServiceOptions {
  std::string listen_address = "127.0.0.1";
  ServicePorts ports = ViewerPorts(false);  // 0: any free port
  HandshakeSettings handshake;
  int64_t handshake_timeout_ms = 30'000;     // a silent viewer never holds a connection longer
  int64_t screen_description_timeout_ms = 10'000;  // the viewer waits 12 s for it
  // The screen description when the host does not give its own within host_description_wait_ms: for a
  // host without a display, which never describes itself (one with a display does as its video starts).
  std::function<std::optional<ScreenDescription>()> describe_screen;
  int64_t host_description_wait_ms = 1'500;
  // The host's side of the relay channels; an empty URL: LAN viewers only.
  RelaySide relay;
  // The host behind the service is the older release: the viewer's messages go in its forms.
  bool older_host = false;
  // Set: the service fronts a Linux host without a monitor, of this desktop name. Its viewers are told
  // so in place of a display description, and no host is started for them.
  std::optional<std::string> monitorless_desktop_name;
  // The viewer asked for a sticky note on the host's screen (message 113).
  std::function<void()> on_sticky_note;
  // A viewer message the relay passed on to the host.
  std::function<void(const ViewerMessage&)> on_host_command;
};

class SessionRelay;

class SessionService {
 public:
  // Each data connection in its opening exchange has a thread of its own: this many at a time, and
  // this many from one source (a user on loopback, an address elsewhere), so that one user's silent
  // connections never keep another's viewer out.
  static constexpr int kMaxWaitingHandshakes = 32;
  static constexpr int kMaxHandshakesPerSource = 8;
  // Connections past those wait, without a thread, for a free slot (a viewer waits rather than being
  // reset); this many at a time, each at most the handshake time-out.
  static constexpr size_t kMaxParkedConnections = 256;
  // A relay session whose channel was lost waits this long for its viewer to come back.
  static constexpr int64_t kRelayReturnLimitMs = 120'000;
  // The relay is tried again after this long at first, twice as long after each failure, up to the cap.
  static constexpr int64_t kRelayFirstRetryMs = 500;
  static constexpr int64_t kRelayRetryCapMs = 8'000;

  SessionService(ServiceOptions options, HostStarter& host_starter);
  ~SessionService();
  SessionService(const SessionService&) = delete;
  SessionService& operator=(const SessionService&) = delete;

  // Binds and listens on the three ports; false when one cannot be had (start_error() says why).
  bool Start();
  const std::string& start_error() const { return start_error_; }
  // Stops listening, ends the live session and waits for every connection thread.
  void Stop();
  // The ports as bound (useful when 0 was asked for).
  ServicePorts bound_ports() const { return bound_; }
  bool session_live() const { return live_.load(); }
  // The host's user opened the chat: the live session's viewer is told to open its chat window (chat
  // message 11 with the code -4). False when no session is live.
  bool OpenChatOnViewer();
  int sessions_served() const { return served_.load(); }

 private:
  std::string start_error_;
  struct Connection;
  void AcceptLoop();
  void Serve(Connection& connection);
  // `claimed` tells that the connection took the session; `file_transfer`, when given, that it joined
  // the live session as its announced file-transfer viewer instead.
  ServiceHandshake::AuthGate MakeAuthGate(const Connection& connection, bool& claimed,
                                          SessionRelay** file_transfer = nullptr);
  // The gate of a file-transfer viewer's relay channel: it takes the live session's announced slot
  // (then `joined` names that session) and never starts a session.
  ServiceHandshake::AuthGate MakeFileTransferGate(const Connection& connection, SessionRelay*& joined);
  // Starts the host and carries its session until either side goes; `send_description` answers the
  // viewer with the host's screen description.
  void RunLiveSession(Connection& connection, protocol::SocketStream& viewer, protocol::SocketStream* sound,
                      const HostLaunchParams& params,
                      const std::function<bool(const ScreenDescription&)>& send_description);
  // Waits at the relay for one viewer after another, and opens the relay again (with back-off) when it
  // goes: a live session keeps its host meanwhile, for its viewer to come back to.
  void RelayLoop(Connection& connection);
  struct RelaySession;
  // Serves one channel: a new session, or the live one its viewer comes back to. True when the channel
  // was lost with a session that waits for its viewer.
  bool ServeRelay(Connection& connection, RelayHostChannel& channel, std::unique_ptr<RelaySession>& live);
  void EndRelaySession(Connection& connection, std::unique_ptr<RelaySession>& live);
  // The wrong-key limiter's key for a data connection (see Connection::limiter_key).
  static std::string LimiterKey(int fd, const sockaddr_in& peer, const std::string& address);
  void EndHandshake(Connection& connection);
  struct Parked {
    int fd = -1;
    std::string address;
    std::string key;
    int64_t since_ms = 0;
  };
  // Both with mu_ held: gives the connection a handshake thread, or parks it.
  void StartHandshake(int fd, const std::string& address, const std::string& key);
  void PromoteParked();
  // A line said once a second at most (flooding connections must not flood the log).
  void NoteDropped(const std::string& line);
  // The sound connection from the same address that came first and is not taken yet.
  int TakeSoundSocket(const std::string& address, int64_t wait_ms);

  ServiceOptions options_;
  HostStarter& host_starter_;
  ServicePorts bound_;
  int listen_fds_[3] = {-1, -1, -1};  // data, sound, USB
  int wake_fds_[2] = {-1, -1};        // a pipe that ends the accept loop
  std::thread accept_thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> live_{false};
  std::atomic<int> served_{0};
  int handshakes_ = 0;  // guarded by mu_: data connections in their opening exchange
  std::map<std::string, int> handshakes_by_key_;  // guarded by mu_
  std::deque<Parked> parked_;                      // guarded by mu_, oldest first
  int64_t last_drop_log_ms_ = -1'000'000;
  int drops_left_out_ = 0;

  AddressLimiter limiter_;
  std::mutex mu_;
  std::condition_variable sound_cv_;
  std::deque<std::pair<std::string, int>> sound_sockets_;  // address and descriptor, oldest first
  std::list<int> usb_sockets_;
  std::list<std::unique_ptr<Connection>> connections_;
  // The live session's relay and its screen description (for a file-transfer viewer that joins it).
  SessionRelay* live_relay_ = nullptr;
  ScreenDescription live_description_;
};

}  // namespace session_service
