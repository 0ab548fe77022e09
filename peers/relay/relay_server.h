#pragma once
// The relay, broker and web-service stand-in: one TLS listener. A websocket upgrade on /proxy/connect
// is a relay channel, on /proxy/remotehosts a broker channel; a POST is a web-service request.
#include <openssl/ssl.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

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
  std::string record_file;               // web-service and broker requests, one line each
  uint32_t probe_bytes = 1'000'000;      // the speed test's download
  int web_status = 0;                    // not 0: every web-service request is answered with this status
};

class RelayServer {
 public:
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
  void HandleConnection(int fd);
  void ServeRelayChannel(const struct HttpRequest& request, const ChannelPairing::Socket& ws);
  void ServeSpeedTest(const ChannelPairing::Socket& ws);
  void ServeBroker(const struct HttpRequest& request, const ChannelPairing::Socket& ws);

  RelayOptions options_;
  RelaySecrets& secrets_;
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
};

}  // namespace relay
