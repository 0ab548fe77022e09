#pragma once
// The host policies the user switches (blank host screen, block remote input, lock on session end)
// and the keyboard-shortcut switches: each toggle writes the stored choice and hands it to the apply
// step, unless a policy lock or an enforced deployment holds it; and the states the host reports for
// the three policies.
//
// Threads: the toggles and the Is* reads run on the frame's thread (the toolbar's and monitor windows'
// commands); the host's state reports come on the handler's listener thread. The states are atomics
// read and written alone; the applier is set before the session runs and not changed after.
// The session object owns the part and forwards its toggles and state slots; only it calls the part.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace viewer {

class SessionPermissions;
class ZAVClientConnection;
struct SessionContext;

class SessionHostPolicies {
 public:
  // The session's own steps a toggle ends in: the box of a locked command, and the deployments'
  // apply step for a written toggle.
  struct Steps {
    std::function<void(const char* policy)> show_policy_box;
    std::function<void(const std::string& key)> apply_toggled;
  };
  // `ctx`, `session` and `permissions` outlive the part.
  SessionHostPolicies(SessionContext& ctx, ZAVClientConnection& session, SessionPermissions& permissions, Steps steps);
  SessionHostPolicies(const SessionHostPolicies&) = delete;
  SessionHostPolicies& operator=(const SessionHostPolicies&) = delete;

  void OnBlankHostScreen();
  void OnBlockRemoteInput();
  void OnLockOnSessionEnd();
  // The stored choices, read at every use.
  bool IsBlankHostScreen() const;
  bool IsBlockRemoteInput() const;
  bool IsLockOnSessionEnd() const;

  void OnZAVKeyboardShortcuts();
  void OnEnableInputReleaseShortcuts();
  void OnEnableRemapCmdShortcuts();
  void OnEnableSystemShortcuts();

  // The policy locks the deployment policies set; while one is set its command only shows the box.
  void SetPolicyLock(const std::string& policy, bool locked);

  // The host's reports of the three policies' states.
  void OnBlankHostScreenState(int32_t state);
  void OnBlankHostScreenMenuState(bool blank);
  void OnBlockRemoteInputState(bool blocked);
  void OnLockOnSessionEndState(uint8_t state);
  // The stored lock-on-session-end choice at start-up, cleared by each connection's reset.
  void SetLockOnSessionEnd(bool on) { lock_on_session_end_.store(on); }
  // Where the toggles keep their choices: the description's section for instant sessions, else the host's.
  std::string ToggleSection() const;

 private:
  bool ReadIsOne(const std::string& section, const char* key) const;
  void ToggleHostPolicy(const char* key, std::atomic<bool>& policy_lock, const char* policy_name);
  void ToggleShortcut(std::atomic<bool>& state, int id, const char* key, const char* entry, const char* command,
                      const char* member);

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  SessionPermissions& permissions_;
  Steps steps_;
  std::atomic<bool> blank_host_screen_{false};
  std::atomic<bool> block_remote_input_{false};
  std::atomic<bool> lock_on_session_end_{false};
};

}  // namespace viewer
