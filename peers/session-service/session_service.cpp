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

#include <cerrno>
#include <cstring>

#include "base/clock.h"
#include "base/logger.h"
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
  while (!stopping_) {
    pollfd fds[4] = {{listen_fds_[0], POLLIN, 0}, {listen_fds_[1], POLLIN, 0}, {listen_fds_[2], POLLIN, 0},
                     {wake_fds_[0], POLLIN, 0}};
    if (poll(fds, 4, 1000) < 0 && errno != EINTR) break;
    {
      // Reap the connections that have ended.
      std::lock_guard<std::mutex> lock(mu_);
      for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->done) {
          (*it)->thread.join();
          it = connections_.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (stopping_ || (fds[3].revents & POLLIN)) break;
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
      std::lock_guard<std::mutex> lock(mu_);
      if (i == 0) {
        if (handshakes_ >= kMaxWaitingHandshakes) {
          WriteLog(0, "SERVICE : connection from %s refused: %d handshakes are waiting already", text,
                   kMaxWaitingHandshakes);
          close(fd);
          continue;
        }
        ++handshakes_;
        auto c = std::make_unique<Connection>();
        c->viewer = std::make_unique<protocol::SocketStream>(fd);
        c->address = text;
        c->limiter_key = LimiterKey(fd, peer, c->address);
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
  --handshakes_;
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
ServiceHandshake::AuthGate SessionService::MakeAuthGate(const Connection& c, bool& claimed) {
  ServiceHandshake::AuthGate gate;
  gate.busy = [this, &claimed] {
    bool expected = false;
    claimed = live_.compare_exchange_strong(expected, true);
    return !claimed;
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

void SessionService::Serve(Connection& c) {
  protocol::SocketStream& viewer = *c.viewer;
  SetReceiveTimeout(viewer.fd(), options_.handshake_timeout_ms);
  ServiceHandshake handshake(viewer, options_.handshake);
  const auto info = handshake.ReadInitialInformation();
  if (!info || !handshake.ExchangeVersion()) return;

  bool claimed = false;
  const ServiceHandshake::AuthGate gate = MakeAuthGate(c, claimed);
  const auto outcome = handshake.Authenticate(gate);
  EndHandshake(c);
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
    relay.Run();
  } else {
    relay.Stop();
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

void SessionService::RelayLoop(Connection& c) {
  while (!stopping_) {
    auto channel = RelayHostChannel::Open(options_.relay, stopping_);
    if (!channel) {
      // The relay is away or refused us: try again shortly, unless the service is stopping.
      for (int i = 0; i < 20 && !stopping_; ++i) base::GetClock().SleepMs(50);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(c.mu);
      c.channel = channel.get();
    }
    if (!stopping_) ServeRelay(c, *channel);
    channel->Close();
    std::lock_guard<std::mutex> lock(c.mu);
    c.channel = nullptr;
    c.viewer.reset();
  }
}

void SessionService::ServeRelay(Connection& c, RelayHostChannel& channel) {
  if (!channel.ReadStartMarker() || !channel.ExchangeVersion(options_.handshake)) {
    WriteLog(1, "SERVICE : relay : opening exchange failed");
    return;
  }
  bool claimed = false;
  const ServiceHandshake::AuthGate gate = MakeAuthGate(c, claimed);
  if (channel.Authenticate(options_.handshake, gate) != AuthOutcome::kAccepted) {
    if (claimed) live_ = false;
    WriteLog(0, "SERVICE : relay viewer not accepted");
    return;
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    live_ = false;
    return;
  }
  protocol::SocketStream* viewer = nullptr;
  {
    std::lock_guard<std::mutex> lock(c.mu);
    c.viewer = std::make_unique<protocol::SocketStream>(pair[0]);
    viewer = c.viewer.get();
  }
  protocol::SocketStream local(pair[1]);
  std::thread bridge([&] { channel.Bridge(local, options_.handshake.host); });
  HostLaunchParams params;
  params.sound = false;
  RunLiveSession(c, *viewer, nullptr, params, [&](const ScreenDescription& d) { return channel.SendScreenDescription(d); });
  channel.Close();
  local.Shutdown();
  viewer->Shutdown();
  bridge.join();
}

}  // namespace session_service
