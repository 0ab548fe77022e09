#pragma once
// The session's permissions and policies: the policy locks the account's and host's deployment
// policies set (while one is set its command only shows the policy box), what this host and account
// make available, the two clipboard sync switches and the keyboard toggles.
//
// Threads: the commands set the flags on the main thread, connection set-up and the first picture set
// them from the host's and account's answers, and the clipboard, listener and hand-off threads read
// them. Each flag is an atomic read and written alone, so no lock guards them. The session object owns
// the part; its commands, menus, deployments and monitor windows call it.
#include <atomic>
#include <cstdint>
#include <string>

#include "viewer/ports/clipboard_kind.h"

namespace viewer {

struct SessionFacts;

class SessionPermissions {
 public:
  // `facts` and `view_only` are the session's and outlive the part.
  SessionPermissions(const SessionFacts& facts, const std::atomic<bool>& view_only);
  SessionPermissions(const SessionPermissions&) = delete;
  SessionPermissions& operator=(const SessionPermissions&) = delete;

  // Whether `kind` may pass in the direction named: never in view-only mode; file kinds follow the
  // file-transfer setting, content follows its sync switch, and both content and clipboard files need
  // content copy-paste. Logged as the session's permission slot logs it.
  bool ClipboardAllowed(ClipboardKind kind, bool viewer_to_host) const;
  // The same for the slot's bare number; numbers without a kind are refused.
  bool ClipboardAllowed(int32_t kind, bool viewer_to_host) const;
  // The content copy-paste policy settled at construction.
  bool IsContentCopyPasteAllowed() const;

  // A deployment policy's lock by its name ("FILETRANSFER", "LOCKSCREEN_LOCKONEXIT", "BLANKHOSTSCREEN",
  // "BLOCKINPUTS", "REMOTESOUND"); other names change nothing.
  void SetPolicyLock(const std::string& policy, bool locked);

  // Policy locks.
  std::atomic<bool>& ft_policy() const { return ft_policy_; }
  std::atomic<bool>& clipboard_policy() const { return clipboard_policy_; }
  std::atomic<bool>& keystrokes_policy() const { return keystrokes_policy_; }
  std::atomic<bool>& lock_policy() const { return lock_policy_; }
  std::atomic<bool>& bhs_policy() const { return bhs_policy_; }
  std::atomic<bool>& bri_policy() const { return bri_policy_; }
  std::atomic<bool>& sound_policy() const { return sound_policy_; }
  // What the host and the account make available.
  std::atomic<bool>& sound_available() const { return sound_available_; }
  std::atomic<bool>& audio_device_present() const { return audio_device_present_; }
  std::atomic<bool>& file_transfer_available() const { return file_transfer_available_; }
  std::atomic<bool>& usb_redirection_available() const { return usb_redirection_available_; }
  std::atomic<bool>& recording_allowed() const { return recording_allowed_; }
  // The Clipboard Sync switches: host to viewer and viewer to host.
  std::atomic<bool>& clipboard_h2v() const { return clipboard_h2v_; }
  std::atomic<bool>& clipboard_v2h() const { return clipboard_v2h_; }
  // Keyboard toggles.
  std::atomic<bool>& send_key_combinations() const { return send_key_combinations_; }
  std::atomic<bool>& zav_shortcuts() const { return zav_shortcuts_; }
  std::atomic<bool>& input_release_shortcuts() const { return input_release_shortcuts_; }
  std::atomic<bool>& remap_cmd_shortcuts() const { return remap_cmd_shortcuts_; }
  std::atomic<bool>& system_shortcuts() const { return system_shortcuts_; }
  std::atomic<bool>& whiteboard_shortcut() const { return whiteboard_shortcut_; }
  std::atomic<bool>& sticky_note_enabled() const { return sticky_note_enabled_; }

 private:
  const SessionFacts& facts_;
  const std::atomic<bool>& view_only_;
  // Mutable: atomics that const readers may also set, as the session's const queries did.
  mutable std::atomic<bool> ft_policy_{false}, clipboard_policy_{false}, keystrokes_policy_{false};
  mutable std::atomic<bool> lock_policy_{false}, bhs_policy_{false}, bri_policy_{false}, sound_policy_{false};
  mutable std::atomic<bool> sound_available_{true}, audio_device_present_{true};
  mutable std::atomic<bool> file_transfer_available_{true}, usb_redirection_available_{true};
  mutable std::atomic<bool> recording_allowed_{true};
  mutable std::atomic<bool> clipboard_h2v_{true}, clipboard_v2h_{true};
  mutable std::atomic<bool> send_key_combinations_{true};
  mutable std::atomic<bool> zav_shortcuts_{true}, input_release_shortcuts_{false}, remap_cmd_shortcuts_{false},
      system_shortcuts_{false};
  mutable std::atomic<bool> whiteboard_shortcut_{false};
  mutable std::atomic<bool> sticky_note_enabled_{true};
};

}  // namespace viewer
