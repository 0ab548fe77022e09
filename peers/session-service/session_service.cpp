#include "peers/session-service/session_service.h"

#include <cstdlib>

#include "peers/session-service/host_clipboard_agent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "base/logger.h"
#include "common/websocket/conn_ctx.h"
#include "peers/session-service/loopback_peer.h"
#include "peers/session-service/session_relay.h"

namespace session_service {

namespace {

// Sockets that no session has taken yet are kept only this many at a time.
constexpr size_t kMaxWaitingSideSockets = 8;
constexpr int64_t kSoundSocketWaitMs = 2'000;

int Listen(const std::string& address, uint16_t port, uint16_t& bound, std::string& error) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    WriteLog(1, "SERVICE : listen address %s is not IPv4 text", address.c_str());
    error = "listen address " + address + " is not IPv4 text";
    return -1;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("no socket: ") + strerror(errno);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int e = errno;
    WriteLog(1, "SERVICE : cannot listen on %s:%u : errno %d", address.c_str(), port, e);
    error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + strerror(e);
    close(fd);
    return -1;
  }
  bound = ntohs(addr.sin_port);
  return fd;
}

void SetReceiveTimeout(int fd, int64_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

struct ScreenCollector {
  ScreenDescription description;
  bool have_name = false;
  bool have_text = false;
};

}  // namespace

ServicePorts ViewerPorts(bool instant) { return instant ? ServicePorts{6030, 6040, 6060} : ServicePorts{5970, 5980, 5990}; }

struct SessionService::Connection {
  std::unique_ptr<protocol::SocketStream> viewer;
  std::string address;
  // Who the wrong-key limiter counts: the address, or on loopback, where every local program is
  // 127.0.0.1, the user owning the connecting socket.
  std::string limiter_key;
  bool handshaking = true;  // counted in handshakes_ until its authentication ends
  std::thread thread;
  std::atomic<bool> done{false};
  std::mutex mu;  // guards the pointers below against Stop
  SessionRelay* relay = nullptr;
  HostLink* host = nullptr;
  RelayHostChannel* channel = nullptr;
};

bool SessionService::OpenChatOnViewer() {
  static const protocol::Bytes kChatOpen = {11, 11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFC};
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& c : connections_) {
    std::lock_guard<std::mutex> relay_lock(c->mu);
    if (c->relay) {
      WriteLog(0, "SERVICE : chat opened on the host, the viewer is asked to open its chat");
      return c->relay->WriteViewer({kChatOpen});
    }
  }
  return false;
}

SessionService::SessionService(ServiceOptions options, HostStarter& host_starter)
    : options_(std::move(options)), host_starter_(host_starter) {}

SessionService::~SessionService() { Stop(); }

bool SessionService::Start() {
  if (pipe2(wake_fds_, O_CLOEXEC) != 0) return false;
  const uint16_t wanted[3] = {options_.ports.data, options_.ports.sound, options_.ports.usb};
  uint16_t* got[3] = {&bound_.data, &bound_.sound, &bound_.usb};
  for (int i = 0; i < 3; ++i) {
    listen_fds_[i] = Listen(options_.listen_address, wanted[i], *got[i], start_error_);
    if (listen_fds_[i] < 0) {
      Stop();
      return false;
    }
  }
  WriteLog(0, "SERVICE : listening on %s ports %u, %u, %u", options_.listen_address.c_str(), bound_.data,
           bound_.sound, bound_.usb);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  if (!options_.relay.url.empty()) {
    auto c = std::make_unique<Connection>();
    c->address = "relay";
    c->limiter_key = c->address;
    c->handshaking = false;
    Connection& ref = *c;
    std::lock_guard<std::mutex> lock(mu_);
    connections_.push_back(std::move(c));
    ref.thread = std::thread([this, &ref] { RelayLoop(ref); });
  }
  return true;
}

void SessionService::Stop() {
  stopping_ = true;
  if (wake_fds_[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = write(wake_fds_[1], &b, 1);
  }
  if (accept_thread_.joinable()) accept_thread_.join();
  std::list<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(mu_);
    connections.swap(connections_);
  }
  for (auto& c : connections) {
    {
      std::lock_guard<std::mutex> lock(c->mu);
      if (c->viewer) c->viewer->Shutdown();
      if (c->relay) c->relay->Stop();
      if (c->host) c->host->Close();
      if (c->channel) c->channel->Close();
    }
    sound_cv_.notify_all();
    if (c->thread.joinable()) c->thread.join();
  }
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [address, fd] : sound_sockets_) close(fd);
  sound_sockets_.clear();
  for (int fd : usb_sockets_) close(fd);
  usb_sockets_.clear();
  for (const auto& p : parked_) close(p.fd);
  parked_.clear();
  for (int& fd : listen_fds_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  for (int& fd : wake_fds_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void SessionService::AcceptLoop() {
  std::vector<pollfd> fds;
  while (!stopping_) {
    fds.assign({{listen_fds_[0], POLLIN, 0}, {listen_fds_[1], POLLIN, 0}, {listen_fds_[2], POLLIN, 0},
                {wake_fds_[0], POLLIN, 0}});
    {
      std::lock_guard<std::mutex> lock(mu_);
      // A parked connection whose viewer gave up is let go at once.
      for (const auto& p : parked_) fds.push_back({p.fd, POLLRDHUP, 0});
    }
    if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) break;
    if (fds[3].revents & POLLIN) {
      char drain[64];
      [[maybe_unused]] ssize_t n = read(wake_fds_[0], drain, sizeof drain);
    }
    {
      // Reap the connections that have ended, and the parked ones that went or waited too long.
      std::lock_guard<std::mutex> lock(mu_);
      for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->done) {
          (*it)->thread.join();
          it = connections_.erase(it);
        } else {
          ++it;
        }
      }
      const int64_t now = base::GetClock().NowMs();
      for (size_t i = 4; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR))) continue;
        for (auto it = parked_.begin(); it != parked_.end(); ++it) {
          if (it->fd == fds[i].fd) {
            close(it->fd);
            parked_.erase(it);
            break;
          }
        }
      }
      for (auto it = parked_.begin(); it != parked_.end();) {
        if (now - it->since_ms >= options_.handshake_timeout_ms) {
          NoteDropped("SERVICE : connection from " + it->address + " closed: no handshake slot within " +
                      std::to_string(options_.handshake_timeout_ms) + " ms");
          close(it->fd);
          it = parked_.erase(it);
        } else {
          ++it;
        }
      }
      PromoteParked();
    }
    if (stopping_) break;
    for (int i = 0; i < 3; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      const int fd = accept4(listen_fds_[i], reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Frames are relayed in pieces: each must go on at once, as the service does with its sockets.
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
      const std::string key = i == 0 ? LimiterKey(fd, peer, text) : std::string();
      std::lock_guard<std::mutex> lock(mu_);
      if (i == 0) {
        StartHandshake(fd, text, key);
      } else if (i == 1) {
        if (sound_sockets_.size() == kMaxWaitingSideSockets) {
          close(sound_sockets_.front().second);
          sound_sockets_.pop_front();
        }
        sound_sockets_.emplace_back(text, fd);
        sound_cv_.notify_all();
      } else {
        // The viewer relies only on the USB connect succeeding; nothing is carried on it here.
        if (usb_sockets_.size() == kMaxWaitingSideSockets) {
          close(usb_sockets_.front());
          usb_sockets_.pop_front();
        }
        usb_sockets_.push_back(fd);
      }
    }
  }
}

void SessionService::NoteDropped(const std::string& line) {
  const int64_t now = base::GetClock().NowMs();
  if (now - last_drop_log_ms_ < 1000) {
    ++drops_left_out_;
    return;
  }
  if (drops_left_out_ > 0) WriteLog(0, "%s (and %d more like it since the last such line)", line.c_str(), drops_left_out_);
  else WriteLog(0, "%s", line.c_str());
  last_drop_log_ms_ = now;
  drops_left_out_ = 0;
}

void SessionService::StartHandshake(int fd, const std::string& address, const std::string& key) {
  int& from_key = handshakes_by_key_[key];
  if (handshakes_ >= kMaxWaitingHandshakes || from_key >= kMaxHandshakesPerSource) {
    if (from_key == 0) handshakes_by_key_.erase(key);
    if (parked_.size() >= kMaxParkedConnections) {
      // Room is made at the cost of the source that has the most connections parked.
      std::map<std::string, int> per_key;
      for (const auto& p : parked_) ++per_key[p.key];
      const auto most = std::max_element(per_key.begin(), per_key.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
      const auto victim = std::find_if(parked_.begin(), parked_.end(), [&](const Parked& p) { return p.key == most->first; });
      NoteDropped("SERVICE : connection from " + victim->address + " closed: " +
                  std::to_string(kMaxParkedConnections) + " connections wait for a handshake slot");
      close(victim->fd);
      parked_.erase(victim);
    }
    parked_.push_back({fd, address, key, base::GetClock().NowMs()});
    return;
  }
  ++handshakes_;
  ++from_key;
  auto c = std::make_unique<Connection>();
  c->viewer = std::make_unique<protocol::SocketStream>(fd);
  c->address = address;
  c->limiter_key = key;
  Connection* raw = c.get();
  connections_.push_back(std::move(c));
  raw->thread = std::thread([this, raw] {
    Serve(*raw);
    EndHandshake(*raw);
    {
      std::lock_guard<std::mutex> connection(raw->mu);
      raw->viewer.reset();
    }
    raw->done = true;
  });
}

void SessionService::PromoteParked() {
  for (auto it = parked_.begin(); it != parked_.end() && handshakes_ < kMaxWaitingHandshakes;) {
    const auto count = handshakes_by_key_.find(it->key);
    if (count != handshakes_by_key_.end() && count->second >= kMaxHandshakesPerSource) {
      ++it;
      continue;
    }
    const Parked p = *it;
    it = parked_.erase(it);
    StartHandshake(p.fd, p.address, p.key);
  }
}

std::string SessionService::LimiterKey(int fd, const sockaddr_in& peer, const std::string& address) {
  sockaddr_in self{};
  socklen_t len = sizeof self;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) return address;
  const auto client = FindLoopbackClient(peer, self);
  return client ? "uid " + std::to_string(client->uid) : address;
}

void SessionService::EndHandshake(Connection& c) {
  if (!c.handshaking) return;
  c.handshaking = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    --handshakes_;
    if (--handshakes_by_key_[c.limiter_key] <= 0) handshakes_by_key_.erase(c.limiter_key);
  }
  // The accept loop gives the slot to a parked connection.
  if (wake_fds_[1] >= 0) {
    const char b = 2;
    [[maybe_unused]] ssize_t n = write(wake_fds_[1], &b, 1);
  }
}

int SessionService::TakeSoundSocket(const std::string& address, int64_t wait_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  int fd = -1;
  base::GetClock().WaitFor(sound_cv_, lock, wait_ms, [&] {
    for (auto it = sound_sockets_.begin(); it != sound_sockets_.end(); ++it) {
      if (it->first == address) {
        fd = it->second;
        sound_sockets_.erase(it);
        return true;
      }
    }
    return stopping_.load();
  });
  return fd;
}

// The one session at a time and the wrong-key limiter, for either route's authentication; `claimed`
// tells the caller it took the session.
ServiceHandshake::AuthGate SessionService::MakeAuthGate(const Connection& c, bool& claimed,
                                                       SessionRelay** file_transfer) {
  ServiceHandshake::AuthGate gate;
  gate.busy = [this, &claimed, file_transfer] {
    bool expected = false;
    claimed = live_.compare_exchange_strong(expected, true);
    if (claimed || !file_transfer) return !claimed;
    std::lock_guard<std::mutex> lock(mu_);
    if (live_relay_ && live_relay_->TakeFileTransferSlot()) *file_transfer = live_relay_;
    return *file_transfer == nullptr;
  };
  gate.blocked_seconds = [this, address = c.limiter_key] {
    return limiter_.BlockedSeconds(address, base::GetClock().NowMs());
  };
  gate.record = [this, address = c.limiter_key](bool accepted) {
    if (accepted) limiter_.RecordAccepted(address);
    else limiter_.RecordWrongKey(address, base::GetClock().NowMs());
  };
  return gate;
}

ServiceHandshake::AuthGate SessionService::MakeFileTransferGate(const Connection& c, SessionRelay*& joined) {
  bool unused = false;
  ServiceHandshake::AuthGate gate = MakeAuthGate(c, unused);
  // Never a session of its own: only the announced slot of the live one.
  gate.busy = [this, &joined] {
    std::lock_guard<std::mutex> lock(mu_);
    if (live_relay_ && live_relay_->TakeFileTransferSlot()) joined = live_relay_;
    return joined == nullptr;
  };
  return gate;
}

void SessionService::Serve(Connection& c) {
  protocol::SocketStream& viewer = *c.viewer;
  SetReceiveTimeout(viewer.fd(), options_.handshake_timeout_ms);
  ServiceHandshake handshake(viewer, options_.handshake);
  const auto info = handshake.ReadInitialInformation();
  if (!info || !handshake.ExchangeVersion()) return;

  bool claimed = false;
  SessionRelay* file_transfer = nullptr;
  const ServiceHandshake::AuthGate gate = MakeAuthGate(c, claimed, &file_transfer);
  const auto outcome = handshake.Authenticate(gate);
  EndHandshake(c);
  if (file_transfer) {
    // The slot is held from the key check on: the relay waits for this connection to end.
    ScreenDescription description;
    {
      std::lock_guard<std::mutex> lock(mu_);
      description = live_description_;
    }
    if (outcome == AuthOutcome::kAccepted && handshake.SendScreenDescription(description)) {
      SetReceiveTimeout(viewer.fd(), 0);
      WriteLog(0, "SERVICE : file-transfer viewer from %s joins the live session", c.address.c_str());
      file_transfer->ServeFileTransfer(viewer);
    } else {
      file_transfer->ReleaseFileTransferSlot();
    }
    return;
  }
  // The viewer connected its sound socket before it sent anything; a refused viewer's goes too.
  const int sound_fd = TakeSoundSocket(c.address, outcome == AuthOutcome::kAccepted ? kSoundSocketWaitMs : 0);
  std::unique_ptr<protocol::SocketStream> sound = sound_fd >= 0 ? std::make_unique<protocol::SocketStream>(sound_fd) : nullptr;
  if (outcome != AuthOutcome::kAccepted) {
    if (claimed) live_ = false;
    WriteLog(0, "SERVICE : connection from %s not accepted", c.address.c_str());
    return;
  }

  HostLaunchParams params;
  const int32_t build = ViewerBuildFromVersion(info->viewer_version);
  params.viewer.build = build > 0 ? build : protocol::kProductViewer.build;
  params.decode_type = info->supported_codec;
  params.sync_remote_cursor = info->sync_remote_cursor;
  params.viewer_mac_id = info->viewer_id;
  params.proxy_topic = info->proxy_topic;
  params.resolution = info->resolution;
  params.viewer_resolution = info->viewer_res;
  RunLiveSession(c, viewer, sound.get(), params, [&](const ScreenDescription& d) {
    if (!handshake.SendScreenDescription(d)) return false;
    SetReceiveTimeout(viewer.fd(), 0);
    return true;
  });
}

void SessionService::RunLiveSession(Connection& c, protocol::SocketStream& viewer, protocol::SocketStream* sound,
                                    const HostLaunchParams& params,
                                    const std::function<bool(const ScreenDescription&)>& send_description) {
  if (options_.monitorless_desktop_name) {
    // Such a host has no screen to show: the viewer hears so and closes its side.
    send_description({*options_.monitorless_desktop_name, kMonitorlessDisplayText});
    WriteLog(0, "SERVICE : the host has no monitor: the viewer is told so");
    live_ = false;
    return;
  }
  auto host = host_starter_.Start(params);
  if (!host) {
    WriteLog(1, "SERVICE : the host could not be started");
    live_ = false;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(c.mu);
    c.host = host.get();
  }
  if (stopping_) host->Close();

  // The host describes itself (its computer name, then its display) as soon as it runs; a host that
  // does not is described from the same monitor texts by the fallback, when there is one.
  std::mutex described_mu;
  std::condition_variable described_cv;
  ScreenCollector collector;
  SessionRelay relay(viewer, sound, *host);
  relay.SetOlderHost(options_.older_host);
  relay.SetOnStickyNote(options_.on_sticky_note);
  relay.SetOnHostCommand(options_.on_host_command);
  // In copy-paste mode 3 the host clipboard is the service's, on the display the host shows.
  std::unique_ptr<HostClipboardAgent> clipboard;
  if (const char* display = std::getenv("DISPLAY"); display && *display) {
    if (auto x = ui::CreateX11Clipboard(display)) {
      clipboard = std::make_unique<HostClipboardAgent>(
          std::move(x), [&relay](const std::vector<protocol::Bytes>& m) { return relay.WriteViewer(m); });
      relay.SetClipboardAgent(clipboard.get());
    }
  }
  {
    std::lock_guard<std::mutex> lock(c.mu);
    c.relay = &relay;
  }
  relay.StartHost([&](const HostOutput& part) {
    std::lock_guard<std::mutex> lock(described_mu);
    if (part.kind == HostOutput::Kind::kComputerName) {
      collector.description.desktop_name = part.text;
      collector.have_name = true;
    } else {
      collector.description.display_text = part.text;
      collector.have_text = true;
    }
    described_cv.notify_all();
  });
  std::optional<ScreenDescription> description;
  {
    std::unique_lock<std::mutex> lock(described_mu);
    const int64_t wait_ms = options_.describe_screen ? options_.host_description_wait_ms
                                                     : options_.screen_description_timeout_ms;
    if (base::GetClock().WaitFor(described_cv, lock, wait_ms,
                                 [&] { return (collector.have_name && collector.have_text) || stopping_; }) &&
        collector.have_name && collector.have_text)
      description = collector.description;
  }
  if (!description && options_.describe_screen && !stopping_) description = options_.describe_screen();
  if (!description) WriteLog(1, "SERVICE : no screen description for the viewer");

  if (description && !stopping_ && send_description(*description)) {
    served_++;
    {
      std::lock_guard<std::mutex> lock(mu_);
      live_relay_ = &relay;
      live_description_ = *description;
    }
    relay.Run();
  } else {
    relay.Stop();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (live_relay_ == &relay) live_relay_ = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(c.mu);
    c.relay = nullptr;
  }
  host->Close();
  {
    std::lock_guard<std::mutex> lock(c.mu);
    c.host = nullptr;
  }
  live_ = false;
  WriteLog(0, "SERVICE : session with %s ended", c.address.c_str());
}

struct SessionService::RelaySession {
  std::unique_ptr<protocol::SocketStream> local;  // the relay's end; the session relay reads the other
  std::thread session;  // the live session with the host
  std::thread pump;     // the host's messages to the channel attached, dropped while none is
  std::mutex mu;
  RelayHostChannel* channel = nullptr;  // guarded by mu
  std::optional<ScreenDescription> description;  // guarded by mu: kept for a viewer that comes back
  std::atomic<bool> ended{false};
  // The sound channel: the session relay speaks to it as to a LAN viewer's sound socket.
  std::unique_ptr<protocol::SocketStream> viewer_sound, sound_local;
  std::unique_ptr<RelaySoundSide> sound_side;
  // The file-transfer viewer's channel: it joins this session as a LAN connection of it would.
  std::unique_ptr<RelayFileTransferSide> ft_side;
};

void SessionService::RelayLoop(Connection& c) {
  std::unique_ptr<RelaySession> live;
  int64_t retry_ms = kRelayFirstRetryMs;
  int64_t lost_at = 0;
  while (!stopping_) {
    if (live && live->ended) EndRelaySession(c, live);
    const int64_t give_up = live ? lost_at + kRelayReturnLimitMs : INT64_MAX;
    if (live && websocket::SteadyNowMs() >= give_up) {
      WriteLog(0, "SERVICE : relay : the viewer did not come back within %lld ms; the session ends",
               static_cast<long long>(kRelayReturnLimitMs));
      EndRelaySession(c, live);
      continue;
    }
    auto channel = RelayHostChannel::Open(options_.relay, stopping_, give_up);
    if (!channel) {
      if (live && websocket::SteadyNowMs() >= give_up) continue;
      // The relay is away or refused us: try again, less often the longer it stays away.
      WriteLog(0, "SERVICE : relay : not reached; next try in %lld ms", static_cast<long long>(retry_ms));
      const int64_t until = websocket::SteadyNowMs() + retry_ms;
      while (!stopping_ && websocket::SteadyNowMs() < until) base::GetClock().SleepMs(50);
      retry_ms = std::min(retry_ms * 2, kRelayRetryCapMs);
      continue;
    }
    retry_ms = kRelayFirstRetryMs;
    {
      std::lock_guard<std::mutex> lock(c.mu);
      c.channel = channel.get();
    }
    if (!stopping_ && ServeRelay(c, *channel, live)) {
      lost_at = websocket::SteadyNowMs();
      WriteLog(0, "SERVICE : relay : channel lost; the session and its host wait for the viewer to come back");
    }
    channel->Close();
    std::lock_guard<std::mutex> lock(c.mu);
    c.channel = nullptr;
  }
  if (live) EndRelaySession(c, live);
}

void SessionService::EndRelaySession(Connection& c, std::unique_ptr<RelaySession>& live) {
  live->local->Shutdown();
  {
    std::lock_guard<std::mutex> lock(c.mu);
    if (c.viewer) c.viewer->Shutdown();
  }
  if (live->viewer_sound) live->viewer_sound->Shutdown();
  if (live->session.joinable()) live->session.join();
  if (live->sound_side) live->sound_side->Stop();
  if (live->ft_side) live->ft_side->Stop();
  if (live->pump.joinable()) live->pump.join();
  {
    std::lock_guard<std::mutex> lock(c.mu);
    c.viewer.reset();
  }
  live.reset();
}

bool SessionService::ServeRelay(Connection& c, RelayHostChannel& channel, std::unique_ptr<RelaySession>& live) {
  if (!channel.ReadStartMarker() || !channel.ExchangeVersion(options_.handshake)) {
    WriteLog(1, "SERVICE : relay : opening exchange failed");
    return false;
  }
  const bool returning = live && !live->ended;
  bool claimed = false;
  ServiceHandshake::AuthGate gate = MakeAuthGate(c, claimed);
  // The session waiting for its viewer is this viewer's to take again; the key still decides.
  if (returning) gate.busy = [] { return false; };
  if (channel.Authenticate(options_.handshake, gate) != AuthOutcome::kAccepted) {
    if (claimed) live_ = false;
    WriteLog(0, "SERVICE : relay viewer not accepted");
    return false;
  }
  if (returning) {
    std::lock_guard<std::mutex> lock(live->mu);
    if (!live->description || !channel.SendScreenDescription(*live->description)) return !live->ended;
    live->channel = &channel;
    WriteLog(0, "SERVICE : relay : the viewer came back; the live session goes on");
  } else {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      live_ = false;
      return false;
    }
    live = std::make_unique<RelaySession>();
    live->local = std::make_unique<protocol::SocketStream>(pair[1]);
    protocol::SocketStream* viewer = nullptr;
    {
      std::lock_guard<std::mutex> lock(c.mu);
      c.viewer = std::make_unique<protocol::SocketStream>(pair[0]);
      viewer = c.viewer.get();
    }
    live->channel = &channel;
    RelaySession* s = live.get();
    s->pump = std::thread([this, s] {
      protocol::HostMessageReader reader(options_.handshake.host);
      std::vector<protocol::Bytes> pieces;
      for (;;) {
        const auto status = ReadHostPieces(reader, *s->local, pieces);
        if (status != protocol::ReadStatus::kOk) {
          WriteLog(0, "SERVICE : relay : host side of the bridge ended (%s)", protocol::ReadStatusName(status));
          break;
        }
        std::lock_guard<std::mutex> lock(s->mu);
        if (!s->channel) continue;
        for (const auto& piece : pieces) {
          if (!s->channel->Send(piece)) break;
        }
      }
      s->ended = true;
      // The channel's reader ends with the session.
      std::lock_guard<std::mutex> lock(s->mu);
      if (s->channel) s->channel->Close();
    });
    int sound_pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sound_pair) == 0) {
      s->viewer_sound = std::make_unique<protocol::SocketStream>(sound_pair[0]);
      s->sound_local = std::make_unique<protocol::SocketStream>(sound_pair[1]);
      s->sound_side = std::make_unique<RelaySoundSide>(
          RelaySide{SoundChannelUrl(options_.relay.url), options_.relay.ca_file}, *s->sound_local);
      s->sound_side->Start();
    }
    RelayFileTransferHooks ft;
    ft.handshake = options_.handshake;
    ft.authenticate = [this, &c](RelayHostChannel& channel, SessionRelay*& joined) {
      ServiceHandshake::AuthGate gate = MakeFileTransferGate(c, joined);
      return channel.Authenticate(options_.handshake, gate);
    };
    ft.description = [this]() -> std::optional<ScreenDescription> {
      std::lock_guard<std::mutex> lock(mu_);
      if (!live_relay_) return std::nullopt;
      return live_description_;
    };
    s->ft_side = std::make_unique<RelayFileTransferSide>(
        RelaySide{SideChannelUrl(options_.relay.url, "_ft"), options_.relay.ca_file}, std::move(ft));
    s->ft_side->Start();
    s->session = std::thread([this, &c, s, viewer] {
      HostLaunchParams params;
      params.sound = s->sound_side != nullptr;
      RunLiveSession(c, *viewer, s->viewer_sound.get(), params, [s](const ScreenDescription& d) {
        std::lock_guard<std::mutex> lock(s->mu);
        s->description = d;
        return s->channel && s->channel->SendScreenDescription(d);
      });
      s->ended = true;
      s->local->Shutdown();
    });
  }
  channel.CarryToHost(*live->local);
  {
    std::lock_guard<std::mutex> lock(live->mu);
    live->channel = nullptr;
  }
  if (channel.viewer_left() || live->ended || stopping_) {
    EndRelaySession(c, live);
    return false;
  }
  return true;
}

}  // namespace session_service
