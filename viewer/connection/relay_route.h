#pragma once
// The relay route of one connection attempt: choose the relay host (the best proxy), and set the session
// up over the main relay channel: wait for the host to join, run the version exchange, the key and the
// screen description as messages, then hand the channel to the message handler's websocket listener.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "viewer/connection/broker_thread.h"
#include "viewer/connection/host_screen_description.h"
#include "viewer/connection/lan_authentication.h"
#include "viewer/connection/lan_route.h"
#include "viewer/connection/relay_authentication.h"
#include "viewer/connection/version_negotiation.h"
#include "viewer/connection/web_service_client.h"
#include "viewer/connection/zav_web_socket.h"

namespace viewer {

// Markers looked for in the relay's first answer.
inline constexpr char kJoinedMarker[] = "\"success_code\":\"202\"";
inline constexpr char kInvalidTokenMarker[] = "\"invalid token\"";
inline constexpr char kBusyMarker[] = "\"There is some problem. Try later.\"";
inline constexpr int32_t kRelayReplyLimitS = 20;
// The message handler's reads on the main channel.
inline constexpr int32_t kRelayHandlerReadLimitS = 120;

// The relay host of the normal flow for attempt `proxy_no`: [HostDesc] HostBestProxy<n> up to its first
// ':' (the port is dropped), none with UseAvgPing "1", [General Settings] proxyurl whole when set.
std::string ChooseNormalFlowRelayHost(const std::string& settings_path, const std::string& host_desc_section,
                                      int32_t proxy_no);

// The broker decision: go directly to the chosen host, ask the broker, or step to the next entry.
struct ProxyStep {
  enum Kind { kDirect, kBroker, kNext } kind = kNext;
  int32_t proxy_no = 1;  // after the step
};
// Whether form C goes to the launcher on this attempt.
bool HandsRequestToLauncher(int32_t proxy_no, const std::string& relay_host, bool reconnecting, int32_t host_os);

ProxyStep DecideProxyStep(const std::string& relay_host, int32_t proxy_no, bool reconnecting, bool web_launch,
                          int32_t host_os, int32_t host_best_proxy_count);

// The token of a registration answer: the text between the first two double quotes after the key,
// before the next comma.
std::optional<std::string> AccessTokenOfAnswer(const std::string& answer);

// What the launcher and the settings are told when the key was refused; the viewer then ends.
struct RefusalReport {
  std::vector<std::pair<std::string, std::string>> ini;  // [HostDesc] keys, in order
  std::vector<std::string> signals;                     // "close", "1032"
  int pipe_code = 0;                                    // 1030, 1031, 1032 or 1014; 0 without a pipe
  std::string pipe_text;
};
RefusalReport RefusalReportFor(int32_t win_login_failed, int32_t block_seconds, bool web_launch, bool has_pipe,
                               const std::string& host_desc);

// Hosts that take no files dropped on the display window over the relay: Windows before build 7613,
// Mac before 769, and Linux, iOS and Android.
bool RevokesDisplayDragDrop(int32_t host_os, int32_t host_build);

struct RelayRouteOptions {
  // The channel's environment (settings file, clock, websocket opener); empty: the program's own.
  WebSocketEnvironment channel;
  // Starts the handler's websocket listener over the adopted channel; default StartWebSocketListeners.
  std::function<void(SessionConnection& connection)> start_listeners;
  std::function<std::optional<DisplayTextParse>(ZAVMsgHandler& handler, const std::string& text)> parse_display;
  std::function<bool(const std::string& argument)> launch_popup;
  // How long the route waits for the broker thread; 0: 30 s, 38 s for an iOS host.
  int64_t broker_limit_ms = 0;
  std::function<void()> exit_process;  // default base::ProcessExit::Exit(0)
  // The error report left pending by an earlier connection; default ReportAppError.
  std::function<bool(const std::string& settings_path, const AppErrorReport& report)> report_app_error;
  // The web service's numbered requests; default CallWebService.
  std::function<bool(const std::string& settings_path, int kind, const WebServiceEndpoint& endpoint,
                     const std::string& token, const std::string& host_desc, const std::string& extra,
                     const std::string& id, const std::string& user, const std::string& password, std::string& answer)>
      web_service;
};

class RelayRoute final : public IRelayRoute {
 public:
  explicit RelayRoute(RelayRouteOptions options = {});
  bool ConnectThruBestProxy(IRouteSession& session, int attempt, base::Event& stop) override;
  bool SetupWebsocketConnection(IRouteSession& session, const std::string& relay_host, base::Event& stop);

  int32_t StepProxyNo() override;
  void ResetProxyNo() override;
  int32_t proxy_no();
  std::string connected_relay_host();
  void TakeKeyAndLevels(const HostKeyState& key, const VersionState& version) override;
  HostKeyState key_state() override;
  VersionState version_state() override;
  bool broker_ack();
  int32_t broker_retry_count();

 private:
  // The token check and the registration; true when a new token is stored.
  bool RenewAccessToken(IRouteSession& session);
  // The broker thread's step; true when it ended in time with its channel connected (`state` then
  // holds the broker's relay host).
  bool RunBrokerStep(IRouteSession& session, BrokerState& state, base::Event& stop);
  // The failure report an earlier connection could not deliver ([RegSettings] DBEntryFailed).
  void SendPendingFailureReport(IRouteSession& session, const std::string& relay_host);
  // Form C to the launcher over the status pipe (10, or 11 for an instant session).
  void HandRequestToLauncher(IRouteSession& session, const std::string& relay_host, int32_t proxy_no,
                             bool reconnecting);
  RelayRouteOptions options_;
  std::mutex mu_;
  bool key_ready_ = false;
  HostKeyState key_;
  VersionState version_;
  int32_t proxy_no_ = 1;
  bool broker_ack_ = true;
  int32_t broker_retry_count_ = 0;
  bool broker_started_ = false;  // connection thread only
  std::string connected_;
  // Why the last SetupWebsocketConnection failed, for the attempts' summary; connection thread only.
  std::string setup_failure_;
};

// The older UDP traversal path, started before the relay channel when [Advanced Settings] CheckUDP is
// "1": the puncher gets the UDP server of the launch, this port and a "viewer:" tag.
inline constexpr int kUdpHolePuncherPort = 4567;
void StartUdpHolePuncher(const SessionFacts& facts);

// The handler's websocket listener on a thread the connection owns; stop_reading ends it.
void StartWebSocketListeners(SessionConnection& connection);

}  // namespace viewer
