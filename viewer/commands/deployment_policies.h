#pragma once
// Remote sound, blank host screen, block remote input and lock on session end, as an administrator's
// deployment, the account's permission and the user's last choice decide them together. The values
// live in the settings file and are read at every evaluation; the outcome goes to the host (messages
// 9, 128 and 124), to the Actions menus, to the launcher's status pipe and back to the settings file.
//
// A deployment value "0"/"1" is acted on once, when it differs from the acknowledged copy; "2"/"3"
// fix the state off/on on every evaluation. Blank host screen and block remote input stay enforced
// for the life of the process once fixed; sound and lock on session end recompute theirs each time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace viewer {

inline constexpr uint8_t kMsgBlankHostScreen = 9;
inline constexpr uint8_t kMsgBlockRemoteInput = 128;
inline constexpr uint8_t kMsgLockOnSessionEnd = 124;
inline constexpr int kPipeBlankHostScreenOn = 3001;
inline constexpr int kPipeBlockRemoteInputOn = 3002;

// Where the session's values are kept.
struct DeploymentPlaces {
  std::string ini;           // ZAVSettings.ini
  std::string host_section;  // named by the host identifier
  std::string desc_section;  // named by the host description
  bool web_launch = false, instant = false;
  // The section named by [DesktopIconClick] Username, read at each use; default: that name as it is.
  std::function<std::string()> user_section;
};

enum class MenuMark { kCheck, kUncheck, kDisable };

// What the evaluations act on; the session implements it.
class IDeploymentTarget {
 public:
  virtual ~IDeploymentTarget() = default;
  // Writes `type` + `body` to the host; nothing (and no write) when there is no connection.
  virtual std::optional<int> WriteToHost(uint8_t type, const std::vector<uint8_t>& body) = 0;
  // Whether there is a connection to write to.
  virtual bool HasHost() = 0;
  virtual void ConnectionBroken() = 0;
  // The message handler keeps the blank-screen state last sent in message 9.
  virtual void RecordBlankScreen(bool on) = 0;
  // A launcher status code carrying the host description; dropped when there is no pipe.
  virtual void SendPipe(int code) = 0;
  // The item in the Actions menu of every monitor window's toolbar, or of the session's own.
  virtual void MarkMonitorMenus(int id, MenuMark mark) = 0;
  virtual void MarkSessionMenu(int id, MenuMark mark) = 0;
  // The Sound button disappears from every toolbar.
  virtual void HideSoundOption() = 0;
  // Every toolbar's sound flag and the session toolbar's Sound button (image and tooltip).
  virtual void ShowSoundState(bool on) = 0;
};

class DeploymentPolicies {
 public:
  DeploymentPolicies(DeploymentPlaces places, IDeploymentTarget& target);

  void ApplyResumeSoundDeployment();
  void ApplyBlankHostScreenDeployment();
  void ApplyBlockRemoteInputDeployment();
  void ApplyLockOnSessionEndDeployment();
  // The same for a new connection, whose write alone decides: whether its lock message was delivered.
  bool ApplyLockOnSessionEndAndCheck();
  // Instant sessions: the stored choice of the host-description section alone.
  void ApplyBlankHostScreenSetting();
  void ApplyBlockRemoteInputSetting();
  void ApplyLockOnSessionEndSetting();

  void SendHostBlankScreen(bool on);
  void SendBlockRemoteInput(bool on);
  void SendLockOnSessionEnd(bool on);

  // The host's reports of its current state: menus and the stored choice follow.
  void SetBlankHostScreenState(bool on);
  void SetBlockRemoteInputState(bool on);
  void SetLockOnSessionEndState(int state);
  // The host's own blank-screen report: the state follows it, then the menus.
  void OnHostBlankScreenReport(bool on);

  // The menu set-up's verdict for hosts that cannot take these settings; never undone.
  void SetBlankHostScreenNotAllowed() { bhs_not_allowed_.store(true); }
  void SetLockOnSessionEndNotAllowed() { lse_not_allowed_.store(true); }
  // The first frame of some Android hosts: sound starts off and a current deployment applies again.
  void ResetSoundForAndroid();

  bool sound_on() const { return sound_on_.load(); }
  bool sound_enforced() const { return sound_enforced_.load(); }
  bool sound_option() const { return sound_option_.load(); }
  bool screen_blanked() const { return screen_blanked_.load(); }
  // The account's "ResumeSound" permission as the last sound evaluation read it.
  std::string sound_permission() const {
    std::lock_guard<std::mutex> lock(permission_mu_);
    return sound_permission_;
  }
  bool blank_enforced() const { return blank_enforced_.load(); }
  bool input_blocked() const { return input_blocked_.load(); }
  bool block_enforced() const { return block_enforced_.load(); }
  bool lock_on_session_end() const { return lock_on_session_end_.load(); }
  bool lock_enforced() const { return lock_enforced_.load(); }
  bool lock_delivered() const { return lock_delivered_.load(); }
  bool blank_not_allowed() const { return bhs_not_allowed_.load(); }
  bool block_not_allowed() const { return bri_not_allowed_.load(); }
  bool lock_not_allowed() const { return lse_not_allowed_.load(); }

 private:
  struct Common {
    std::string permission, value;
    bool applied_now = false;
  };
  // Steps shared by the four evaluations: the permission, and the deployment value acknowledged.
  Common ReadCommon(const char* permission_key, const char* deployment_key, const char* ack_key);
  std::string Read(const std::string& section, const char* key, size_t size) const;
  void Write(const std::string& section, const char* key, bool on) const;
  void MarkAll(int id, MenuMark mark);
  int Send(uint8_t type, const std::vector<uint8_t>& body);

  DeploymentPlaces places_;
  IDeploymentTarget& target_;
  // Single bytes written whole by whichever thread evaluates; no lock, as the callers take none.
  std::atomic<bool> sound_on_{false}, sound_enforced_{false}, sound_applied_{false}, sound_option_{true};
  std::atomic<bool> screen_blanked_{false}, blank_enforced_{false}, bhs_not_allowed_{false};
  std::atomic<bool> input_blocked_{false}, block_enforced_{false}, bri_not_allowed_{false};
  std::atomic<bool> lock_on_session_end_{false}, lock_enforced_{false}, lse_not_allowed_{false};
  std::atomic<bool> lock_delivered_{true};
  mutable std::mutex permission_mu_;
  std::string sound_permission_;  // under permission_mu_
};

}  // namespace viewer
