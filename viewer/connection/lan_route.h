#pragma once
// The connection thread's route choice for one attempt: the direct LAN route, tried at most once per
// process, and otherwise the relay route (plugged in through IRelayRoute). The LAN set-up turns the
// connected sockets into a running session: initial-information record, handshake, listeners.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "viewer/connection/host_screen_description.h"
#include "viewer/connection/initial_info_record.h"
#include "viewer/connection/lan_authentication.h"
#include "viewer/connection/lan_connector.h"
#include "viewer/connection/version_negotiation.h"
#include "viewer/connection/web_service_client.h"
#include "viewer/ports/session_services.h"
#include "viewer/session/route_session.h"
#include "viewer/session/ini_safe_name.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {

// The relay route (best proxy, broker, websocket relay); a later part of the viewer provides it.
class IRelayRoute {
 public:
  virtual ~IRelayRoute() = default;
  virtual bool ConnectThruBestProxy(IRouteSession& session, int attempt, base::Event& stop) = 0;
  // The session's key and protocol levels are one for both routes: the key of the last success with
  // the popup's count, and level flags that only ever clear.
  virtual void TakeKeyAndLevels(const HostKeyState& key, const VersionState& version) = 0;
  virtual HostKeyState key_state() = 0;
  virtual VersionState version_state() = 0;
  // The session's one place in its relay list (ProxyNo), which the LAN route moves as well: a web
  // launch steps it on before each relay try, since the launcher asks no broker once LAN was chosen; a
  // LAN session sets it back to 1. StepProxyNo returns the new place.
  virtual int32_t StepProxyNo() = 0;
  virtual void ResetProxyNo() = 0;
};

// Why the route choice did not take the LAN route, or how the LAN try ended.
enum class LanDecision { kLanDisabled, kNotLanSession, kAlreadyTried, kTry };
LanDecision DecideLanTry(const std::string& enable_lan, const std::string& route_label, bool lan_allowed);

struct LanRouteOptions {
  std::shared_ptr<IRelayRoute> relay;
  // Test ports in place of the product's (0: the product's).
  LanPorts ports{0, 0, 0};
  // The handler's display-text parser (the screen description's newer form); default
  // ParseDisplayWithHandler.
  std::function<std::optional<DisplayTextParse>(ZAVMsgHandler& handler, const std::string& text)> parse_display;
  // Starts the handler's LAN listener threads over the adopted connection and fills its listeners and
  // stop_reading; runs after the handshake. Default StartLanRouteListeners.
  std::function<void(SessionConnection& connection)> start_listeners;
  // Starts the key popup; default: the program beside the viewer through the process layer.
  std::function<bool(const std::string& argument)> launch_popup;
  int64_t popup_limit_ms = kKeyPopupLimitMs;
  // The error report left pending by an earlier connection; default ReportAppError.
  std::function<bool(const std::string& settings_path, const AppErrorReport& report)> report_app_error;
};

class LanRoute final : public IConnectionRoute {
 public:
  explicit LanRoute(LanRouteOptions options = {});
  bool ConnectOnce(IRouteSession& session, int attempt, base::Event& stop) override;
  std::unique_ptr<IStylusWebSocket> OpenStylusWebSocket(IRouteSession& session, int32_t counter) override;
  UsbWebSocketLink OpenUsbWebSocket(IRouteSession& session, int32_t counter) override;
  std::string RelayHost() override;

  // Per-process state, for the session and tests.
  bool lan_allowed() const { return lan_allowed_.load(); }
  bool lan_tried() const { return lan_tried_.load(); }
  VersionState version_state();
  HostKeyState key_state();
  const HostScreenDescription& last_screen() const { return last_screen_; }
  bool lan_sound() const { return lan_sound_; }
  bool lan_usb() const { return lan_usb_; }

  // One attempt, as the product names it.
  bool IdentifyAndConnectThruBestRoute(IRouteSession& session, base::Event& stop, int attempt);
  bool SetupTCPLanConnection(IRouteSession& session, LanSockets& sockets, bool instant_attended);

 private:
  bool RelayDecision(IRouteSession& session, base::Event& stop, int attempt);
  void InitOnce(IRouteSession& session);
  void SendPendingFailureReport(IRouteSession& session);
  InitialInfoInputs GatherInitialInfo(IRouteSession& session, const protocol::HostIdentity& host);

  LanRouteOptions options_;
  std::once_flag init_;
  std::atomic<bool> lan_allowed_{false};  // m_IsLan
  std::atomic<bool> lan_tried_{false};
  std::mutex state_mu_;
  HostKeyState key_;
  VersionState version_;
  HostScreenDescription last_screen_;
  bool lan_sound_ = false, lan_usb_ = false;
};

// The handler's display-string parser, its outputs as the screen description takes them.
std::optional<DisplayTextParse> ParseDisplayWithHandler(ZAVMsgHandler& handler, const std::string& text);
// A display text the description applied gives the handler its monitor count and the session its
// multi-monitor-host flag, so the monitor menus and commands know the host's monitors before its first
// display change.
void ApplyDescribedMonitors(IRouteSession& session, ZAVMsgHandler& handler, const HostScreenDescription& screen);
// The handler's LAN listener on a thread the connection owns, so the connection joins it after shutting
// the sockets down and before closing them; stop_reading ends the loop. With sound: the LAN sound
// reader as well. StartLanRouteListeners takes the one that fits the connection's sockets.
void StartLanListenersWithSound(SessionConnection& connection);
void StartLanListeners(SessionConnection& connection);
void StartLanRouteListeners(SessionConnection& connection);

// The host as the viewer knows it from the launch.
protocol::HostIdentity HostIdentityOf(IRouteSession& session);

}  // namespace viewer
