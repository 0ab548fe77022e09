#pragma once
// View-only mode: the command that enters and leaves it (leaving asks first), the host's and the
// account's policies that may fix it at each first frame, and the state the windows, the pointer and
// the menus follow. The mode itself is ctx_.view_only, which the senders read on their own.
//
// Threads: the command comes from the frame's and the monitor windows' threads, the policies from the
// first-frame slot; the flags are atomics, and mu_ guards the replaceable question. The session object
// owns the part and forwards its view-only calls; tests reach it through the session's parts().
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/ui/ui_types.h"

namespace viewer {

class ZAVClientConnection;
struct SessionContext;

class SessionViewOnly {
 public:
  // `ctx` and `session` outlive the part.
  SessionViewOnly(SessionContext& ctx, ZAVClientConnection& session);
  SessionViewOnly(const SessionViewOnly&) = delete;
  SessionViewOnly& operator=(const SessionViewOnly&) = delete;

  void OnViewOnly();
  // The user's stored choice for this host (never for instant sessions).
  bool IsViewOnly();
  bool IsViewOnlyPolicy() const;
  // The host's and the account's view-only policies, applied at each first frame.
  void ApplyViewOnlyPolicies();
  // The question asked before view-only is left (6 Yes); the real dialog unless replaced.
  void SetViewOnlyConfirmation(std::function<int(ui::HWND__*)> ask);
  bool IsViewOnlyLocked() const { return view_only_policy_locked_.load(); }
  // Windows, pointer and menus follow ctx_.view_only; the user's choice is stored for the host.
  void ApplyViewOnlyState(bool store_choice);

 private:
  SessionContext& ctx_;
  ZAVClientConnection& session_;
  std::atomic<bool> view_only_policy_applying_{false};
  std::atomic<bool> view_only_policy_locked_{false};
  std::atomic<int32_t> view_only_confirm_state_{-1};  // -1: the question is not open
  std::mutex view_only_mu_;
  std::function<int(ui::HWND__*)> view_only_ask_;  // under view_only_mu_
};

}  // namespace viewer
