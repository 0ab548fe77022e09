#pragma once
// The broker step of the relay route: a thread opens the broker channel, sends the MESSAGE_TO request
// and waits for the broker's answer naming the relay host. It works on a copy of the route's state
// and hands it back only when the route is still waiting for it; a route that gave up stops it by
// flag and closed channel, and from then on the thread changes nothing and ends nothing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/event.h"
#include "viewer/connection/zav_web_socket.h"

namespace viewer {

class PipeClient;

// What the broker step reads and writes of the route.
struct BrokerState {
  std::string relay_host;  // the best proxy chosen so far, then the broker's
  bool relay_host_known = false;
  bool ack = true;
  int32_t proxy_no = 1;
  int32_t retry_count = 0;  // failed answers, across steps until one is accepted
};

// The fields of a broker answer: "desc" as the result, the proposed relay host (or "Error") as
// `second`. Relay hosts of any length are read whole.
std::string ParseBrokerMessage(const std::string& answer, std::string& second, BrokerState& state);

// One answer as the listen loop judges it: accepted ends the thread with the relay host set.
enum class BrokerAnswer { kListenAgain, kAccepted };
BrokerAnswer ExamineBrokerAnswer(const std::string& text, const std::string& host_desc, BrokerState& state);

// The value between the first two double quotes after `key`; empty when there are not two.
std::string BrokerValue(const std::string& text, const std::string& key);

struct BrokerContext {
  std::string settings_path;
  std::string relay_topic, owner_topic, host_desc, host_mac_id, broker_host, viewer_id;
  std::string unicode_mode = "0";  // the broker's channel is named without it
  bool web_launch = false, debug = false;
  int32_t host_os = 1;
  int32_t best_proxy_count = 2;
  std::string access_token;
  WebSocketEnvironment channel;
  PipeClient* pipe = nullptr;
  // The MESSAGE_TO text for the relay host chosen so far (form B, or A when empty); may replace it
  // (the configured proxy URL, or nothing for an iOS host).
  std::function<std::string(std::string& relay_host, int32_t proxy_no, std::string& logged)> build_request;
  // The web service's token check (5) and registration (99); answer filled.
  std::function<bool(int kind, const std::string& token, const std::string& id, const std::string& user,
                     const std::string& password, std::string& answer)>
      web_service;
  std::function<void(const std::string& token)> store_token;  // [AT] ViewerAT and the session
  std::function<void()> signal_close, signal_1032;
  std::function<void()> exit_process;
  std::function<void(int64_t ms)> sleep;
};

class BrokerThread {
 public:
  BrokerThread(BrokerContext context, BrokerState state);
  ~BrokerThread();  // stops and joins
  BrokerThread(const BrokerThread&) = delete;
  BrokerThread& operator=(const BrokerThread&) = delete;

  // Waits for the thread's end at most `limit_ms` (or until `stop` is set); true when it ended with
  // its broker channel connected, `state` then holds its results.
  bool Wait(int64_t limit_ms, base::Event& stop, BrokerState& state);
  // Gives the thread up: it stops listening and writes nothing more.
  void Stop();

 private:
  void Run();
  // Opens a broker channel and makes it the current one; nullptr when the thread was stopped.
  std::shared_ptr<ZAVWebSocket> OpenChannel(const std::string& user, const std::string& owner,
                                           const std::string& machine);
  bool Abandoned() const { return abandoned_.load(); }
  // Ends the viewer unless the thread was given up.
  void ExitUnlessAbandoned();

  BrokerContext c_;
  BrokerState state_;  // the thread's own copy
  std::mutex mu_;
  std::shared_ptr<ZAVWebSocket> channel_;  // guarded by mu_
  BrokerState result_;                      // guarded by mu_
  std::atomic<bool> abandoned_{false};
  base::Event done_;
  std::thread thread_;
};

}  // namespace viewer
