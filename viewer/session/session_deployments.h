#pragma once
// The session's deployment policies and the first picture's account rules: the policies object (made
// on first use, with the target that carries its host messages, menu marks and launcher reports), the
// evaluations at connection set-up, at a toggle and at the first picture, the connection-time reports
// and the customer texts the connection request sends.
//
// Threads: the connection thread applies the connection's evaluations and marks the connection start;
// the window thread runs the start-up and toggled ones; the first picture's steps run where the
// handler reports it. The policies are made once under deployments_once_; the flags are atomics; the
// proxy time and the customer texts are guarded by ctx_.text_mu (the session's report-text lock).
// The session object owns the part and forwards its calls; its commands and slots reach the policies
// through policies().
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "viewer/commands/deployment_policies.h"
#include "viewer/session/session_facts.h"

namespace viewer {

class SessionPermissions;
class SessionRecording;
class SessionThreads;
class ZAVClientConnection;
class ZAVMsgHandler;
struct SessionContext;

class SessionDeployments {
 public:
  // `ctx`, `session`, `threads`, `permissions` and `recording` outlive the part.
  SessionDeployments(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads,
                     SessionPermissions& permissions, SessionRecording& recording);
  ~SessionDeployments();
  SessionDeployments(const SessionDeployments&) = delete;
  SessionDeployments& operator=(const SessionDeployments&) = delete;

  // Remote sound, blank host screen, block remote input and lock on session end as the deployment
  // policies decide them.
  DeploymentPolicies& policies();
  // At connection set-up: the evaluations that tell the new connection's host its state.
  void ApplyConnectionDeployments();
  void ApplyStartupDeployments();
  // The end of a handshake: the lock-on-session-end policy told to the host through the connection
  // being set up (not yet the session's); false when its message could not be written.
  bool ApplyLockOnSessionEndAndCheck(ZAVMsgHandler& connecting);
  // A user's toggle wrote the stored choice: evaluate that setting again.
  void ApplyToggledDeployment(const std::string& key);
  // The first picture: the account's key-combination and recording policies; then the Android sound
  // rule, the blank-screen and sound deployments and the schedule's defaults (until the process has
  // shown a picture, ctx_.video_shown).
  void ApplyFirstFrameAccountPolicies();
  void ApplyFirstFrameDeployments();

  // A connection thread starts: the connection times count from here.
  void MarkConnectionStart();
  void NoteProxyReplyTime();
  // Once per process: first picture's time since its connection thread started, to the web report.
  void ReportConnectionTimeOnce();
  std::string proxy_connection_time_text();

  CustomerTexts customer_texts();
  void SetCustomerTexts(CustomerTexts texts);

 private:
  std::string DescSection() const;

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  SessionThreads& threads_;
  SessionPermissions& permissions_;
  SessionRecording& recording_;
  std::once_flag deployments_once_;
  std::unique_ptr<IDeploymentTarget> deployment_target_;
  std::unique_ptr<DeploymentPolicies> deployments_;
  std::atomic<bool> connection_time_reported_{false};
  std::atomic<int64_t> connection_start_ms_{0};  // on the session clock, when a connection thread starts
  std::string proxy_connection_time_text_;        // under ctx_.text_mu
  CustomerTexts customer_texts_;                  // under ctx_.text_mu
};

}  // namespace viewer
