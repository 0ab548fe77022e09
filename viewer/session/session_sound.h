#pragma once
// The session's remote sound and microphone: the Enable Sound and Redirect Mic commands, the relay
// route's sound channel started on demand, the host's sound and microphone requests, the sound resumed
// at the first picture, and the notice to the sound player as the session ends.
//
// Threads: the commands come from the frame's thread; the host's requests from its readers; the
// channel's state from the connection thread and the readers. The flags are atomics; the sound player's
// slot is set before the session starts. The connection's relay start is read under the session's
// connection lock, through `with_connection`. The session object owns the part and forwards its sound
// calls; its connection code marks the channel up and down.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace viewer {

class SessionPermissions;
class SessionThreads;
class ZAVClientConnection;
struct SessionConnection;
struct SessionContext;

class SessionSound {
 public:
  // What the part asks of the session beyond its public face.
  struct Links {
    // A failed write (negative) reports the loss as the running command's road does; false then.
    std::function<bool(int result)> send_or_disconnect;
    std::function<void(const char* policy)> show_policy_box;
    // Runs `fn` with the current connection (null when none) under the session's connection lock.
    std::function<bool(const std::function<bool(const SessionConnection*)>& fn)> with_connection;
  };
  // `ctx`, `session`, `threads` and `permissions` outlive the part.
  SessionSound(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads,
               SessionPermissions& permissions, Links links);
  SessionSound(const SessionSound&) = delete;
  SessionSound& operator=(const SessionSound&) = delete;

  // Enable Sound: the toolbar's needs a local audio device; the frame's asks the host without one.
  void EnableSound(bool from_frame);
  // The frame's command tells the launcher when the microphone goes off, the toolbar's when it goes on.
  void ToggleRedirectMic(bool from_frame);
  // At the first frame: sound stored on for this host is asked for again.
  void ResumeSoundIfRequired();
  // The relay route's sound channel: started on demand, connected once the relay joined both sides.
  bool StartRemoteSoundChannel(const char* log_text);
  void OnRelaySoundChannelConnected();
  // Message 66 with '1' (the host opens its sound side again); negative when the write failed.
  int SendSoundStartRequest();
  // 97 '1' to the host and the capture on: the microphone is redirected and the sound channel runs.
  void StartMicrophoneAtHost();
  // The host's 97: the Redirect Mic item follows it; a microphone left redirected for this host is
  // redirected again.
  void SetMicOption(bool enabled);
  // The host refused the microphone: sound goes off and the user is told.
  void ShowSoundAllowDenyPopup();
  // The sound stored on for this host.
  bool IsResumeSound();

  bool IsSoundResumed() const { return resumed_.load(); }
  void ClearSoundResumed() { resumed_.store(false); }
  bool IsMicRedirected() const { return mic_redirected_.load(); }
  void ClearMicRedirected() { mic_redirected_.store(false); }
  bool IsSoundChannelEstablished() const { return channel_connected_.load(); }
  // True when the channel was down before (it came up now).
  bool NoteSoundChannelUp() { return !channel_connected_.exchange(true); }
  void NoteSoundChannelDown() { channel_connected_.store(false); }

  // The datagram slot of the sound player; empty (the default) sends no notice.
  void SetSoundPlayerSlot(std::string slot_name) { player_slot_ = std::move(slot_name); }
  void ShutdownSoundPlayer();

 private:
  // The LAN sound socket is connected, or the relay route's channel can be or has been started.
  bool SoundChannelRunning();
  // The LAN route connected its sound socket; the relay route's channel is started here.
  void ResumeRemoteSoundThread();

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  SessionThreads& threads_;
  SessionPermissions& permissions_;
  Links links_;
  std::atomic<bool> resumed_{false};
  std::atomic<bool> mic_redirected_{false};
  std::atomic<bool> channel_connected_{false};
  std::string player_slot_;
};

}  // namespace viewer
