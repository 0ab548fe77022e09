#pragma once
// The relay, broker and web-service stand-in: one TLS listener. A websocket upgrade on /proxy/connect
// is a relay channel, on /proxy/remotehosts a broker channel; a POST is a web-service request.
#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "peers/relay/access_guard.h"
#include "peers/relay/channel_pairing.h"
#include "peers/relay/relay_secrets.h"
#include "peers/relay/web_service.h"

namespace relay {

struct RelayOptions {
  std::string listen = "127.0.0.1";
  int port = 0;  // 0: a free port, printed on start
  std::string cert_file;
  std::string key_file;
  std::string secrets_file;
  std::string best_proxy;                // the relay the broker names; empty: this one
  std::set<std::string> rejecting_hosts;  // machine ids whose host refuses every viewer
  std::set<std::string> busy_machines;    // machine ids whose viewer side is told to try later
  std::string record_file;               // web-service and broker requests, one line each
  uint32_t probe_bytes = 1'000'000;      // the speed test's download
  int web_status = 0;                    // not 0: every web-service request is answered with this status
};

// A log line said once a second at most; what it left out is counted into the next one.
class LogStreak {
 public:
  void Note(const std::string& line);

 private:
  std::mutex mu_;
  int64_t last_ms_ = -1'000'000;
  int left_out_ = 0;
};

class RelayServer {
 public:
  // A connection waits for TLS and its first request only this long, and only this many at a time,
  // of which this many from one source (a user on loopback, an address elsewhere): a flood from one
  // user never keeps another's client out.
  static constexpr int64_t kRequestDeadlineMs = 10'000;
  static constexpr int kMaxWaiting = 64;
  static constexpr int kMaxWaitingPerSource = 8;
  // Channels and requests past their first request, each on a thread of its own.
  static constexpr int kMaxChannels = 512;

  RelayServer(RelayOptions options, RelaySecrets& secrets);
  ~RelayServer();
  // Listens; false with the reason in `error`.
  bool Start(std::string& error);
  int port() const { return port_; }
  // Ends the listener and every connection, and waits for their threads.
  void Stop();
  ChannelPairing& pairing() { return pairing_; }

 private:
  void AcceptLoop();
  void HandleConnection(int fd, const std::string& source);
  void HandleRequest(int fd, const std::string& source);
  void StopWaiting(const std::string& source);
  void ServeRelayChannel(const struct HttpRequest& request, const ChannelPairing::Socket& ws);
  void ServeSpeedTest(const ChannelPairing::Socket& ws);
  void ServeBroker(const struct HttpRequest& request, const ChannelPairing::Socket& ws);

  RelayOptions options_;
  RelaySecrets& secrets_;
  AccessGuard guard_;
  WebService web_;
  ChannelPairing pairing_;
  SSL_CTX* tls_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accept_thread_;
  std::mutex mu_;
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Connection> connections_;  // guarded by mu_; finished ones are joined as new ones come
  std::set<int> open_fds_;
  int waiting_ = 0;                         // guarded by mu_: connections before their first request
  std::map<std::string, int> waiting_by_source_;
  int channels_ = 0;                        // guarded by mu_
  LogStreak refused_log_, no_request_log_, tls_log_, long_line_log_, long_head_log_;
};

}  // namespace relay
