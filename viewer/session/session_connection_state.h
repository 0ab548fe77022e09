#pragma once
// The connection's state that the session's threads share: whether a disconnect is running or came
// again, whether the relay road carries this attempt, the counters of connection threads, set-ups,
// tear-downs and reconnections, the protocol level and versions and the host platform the version
// exchange settled, the open channels, the routes that failed, the best-proxy answer, the unicode
// input mode and the LAN set-up's socket record.
//
// Threads: the connection thread, the routes' threads, the readers and the main thread read and write
// them. The flags and counters are atomics read and written alone; the route failures guard
// themselves; the unicode mode is under the context's text_mu, as the session's other texts; the
// socket record has its own lock, taken last (under the session's connection_mu_ at a clean-up, never
// the other way round). The session object owns the part; its life cycle, the routes through the
// session, the P2P part, the caption bar and the monitor windows call it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/event.h"
#include "viewer/ports/socket_record.h"
#include "viewer/session/route_failure_log.h"

namespace viewer {

struct SessionContext;

class SessionConnectionState {
 public:
  // `ctx` outlives the part.
  explicit SessionConnectionState(SessionContext& ctx);
  SessionConnectionState(const SessionConnectionState&) = delete;
  SessionConnectionState& operator=(const SessionConnectionState&) = delete;

  // A disconnect is being handled (set by the first thread that noticed the loss); a second notice
  // came while it ran.
  std::atomic<bool>& disconnect_in_progress() const { return disconnect_in_progress_; }
  std::atomic<bool>& repeat_disconnect() const { return repeat_disconnect_; }
  // The relay connection object of the current attempt exists (repeat-disconnect bookkeeping).
  std::atomic<bool>& relay_attempt_active() const { return relay_attempt_active_; }
  std::atomic<bool>& first_connection_pending() const { return first_connection_pending_; }
  std::atomic<int32_t>& connection_state() const { return connection_state_; }
  std::atomic<int32_t>& protocol_level() const { return protocol_level_; }
  std::atomic<int32_t>& channel_count() const { return channel_count_; }
  std::atomic<int32_t>& reconnect_counter() const { return reconnect_counter_; }
  std::atomic<int>& connection_threads_started() const { return connection_threads_started_; }
  // Connections whose start-up policies (deployments, the connected notice) have been applied.
  std::atomic<int>& connections_applied() const { return connections_applied_; }
  // ForcedReconnectCount: forced reconnects since the last success.
  std::atomic<int32_t>& forced_reconnects() const { return forced_reconnects_; }
  std::atomic<int>& teardowns() const { return teardowns_; }
  std::atomic<bool>& first_frame_policies_applied() const { return first_frame_policies_applied_; }
  std::atomic<int64_t>& session_start_ms() const { return session_start_ms_; }
  // The host platform the version exchange recorded (0 before one) and the protocol versions.
  std::atomic<int32_t>& negotiated_host_os() const { return negotiated_host_os_; }
  std::atomic<int32_t>& protocol_minor_version() const { return protocol_minor_version_; }
  std::atomic<int32_t>& protocol_major_version() const { return protocol_major_version_; }
  std::atomic<bool>& best_proxy_received() const { return best_proxy_received_; }
  base::Event& best_proxy_event() { return best_proxy_event_; }

  // A route of connection attempt `attempt` failed: logged now and kept for the give-up's lines.
  void NoteRouteFailure(int attempt, const std::string& route, const std::string& reason);
  std::vector<std::string> RouteFailureLines() const { return route_failures_.Lines(); }
  void ClearRouteFailures() { route_failures_.Clear(); }

  // The unicode-input-mode text the best-proxy route stored ("0" until then).
  std::string unicode_input_mode();
  void SetUnicodeInputMode(std::string mode);

  // The last LAN set-up's endpoint record; a clean-up shuts its TLS session down.
  void SetSocketRecord(std::unique_ptr<SocketRecord> record);
  bool HasSocketRecord();
  void FreeSocketRecordSSL();

 private:
  SessionContext& ctx_;
  mutable std::atomic<bool> disconnect_in_progress_{false};
  mutable std::atomic<bool> repeat_disconnect_{false};
  mutable std::atomic<bool> relay_attempt_active_{false};
  mutable std::atomic<bool> first_connection_pending_{false};
  mutable std::atomic<bool> first_frame_policies_applied_{false};
  mutable std::atomic<int64_t> session_start_ms_{0};
  mutable std::atomic<int32_t> protocol_level_{1};
  mutable std::atomic<int32_t> connection_state_{-1};
  mutable std::atomic<int32_t> channel_count_{0};
  mutable std::atomic<int32_t> reconnect_counter_{0};
  mutable std::atomic<int> connection_threads_started_{0};
  mutable std::atomic<int> connections_applied_{0};
  mutable std::atomic<int32_t> forced_reconnects_{0};
  mutable std::atomic<int> teardowns_{0};
  mutable std::atomic<int32_t> negotiated_host_os_{0};
  mutable std::atomic<int32_t> protocol_minor_version_{0};
  mutable std::atomic<int32_t> protocol_major_version_{0};

  RouteFailureLog route_failures_;
  mutable std::atomic<bool> best_proxy_received_{false};
  base::Event best_proxy_event_;

  std::string unicode_input_mode_ = "0";  // under ctx_.text_mu
  std::mutex socket_record_mu_;
  std::unique_ptr<SocketRecord> socket_record_;
};

}  // namespace viewer
