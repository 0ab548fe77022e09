#pragma once
// The host's receiver of viewer and service messages. It owns the receive loop over the main service
// socket and the session state that loop keeps, and offers through IMsgReceiverCallback the actions
// that both the service loop and the peer-to-peer listener perform for viewer messages.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"
#include "common/protocol/records.h"
#include "host/app/edition_policy.h"
#include "host/app/host_interfaces.h"
#include "host/app/input_desktop.h"
#include "host/app/service_message_reader.h"
#include "host/app/service_sender.h"
#include "host/app/service_socket.h"
#include "host/encoding/encoding_host.h"

namespace host {

class IOnZAVPrintRequest {
 public:
  virtual ~IOnZAVPrintRequest() = default;
  virtual void OnPrintRequest(const std::string& print_file_path) = 0;
};

class IMsgReceiverCallback : public IRemoteInputBlock {
 public:
  ~IMsgReceiverCallback() override = default;
  virtual void OnFileCopyPasteReceived() = 0;                   // 35
  virtual void CancelDragDrop() = 0;                            // 202
  virtual void OnDragEnter() = 0;                               // 192
  virtual void OnDragLeave() = 0;                               // 193
  virtual void LockNow() = 0;                                   // 81, 124
  virtual void OnRebootRequest(char request) = 0;               // 121
  virtual void ShowRemoteCursor(uint8_t state) = 0;             // 127: byte 1 of its body, 1 shows
  virtual void SetClipboardText(std::string text) = 0;          // 112
  // BlockRemoteInput (128) and IsInputBlocked come from IRemoteInputBlock.
  virtual void OnChatControl(int32_t code) = 0;                 // 11
  virtual void ShowChatWindowWithMsg(const std::string& text) = 0;  // 11
  virtual void RequestSwitchMonitor(const std::array<uint8_t, 6>& record) = 0;  // 10
  virtual void OnKeyEvent(const protocol::KeyEventRecord& record) = 0;          // 4
  virtual void OnPointerEvent(const protocol::PointerEventRecord& record) = 0;  // 5
  virtual void ShowRedirectMic(char state) = 0;                 // 97
  virtual void startSoundRequest(char state) = 0;               // 66
  virtual void OnFileTransferEvent(const std::string& event, const std::string& text) = 0;  // 7, 14
  virtual void RevealTaskBar() = 0;                             // 130
  virtual bool SelectInputDesktop() = 0;                        // every message
  virtual bool SelectDesktop(const std::string* name) = 0;
  virtual void ReleaseModifierKeys() = 0;
  virtual int GetUdpFrameCount() = 0;
  virtual void SetUdpFrameCount(int count) = 0;
  virtual int GetTcpFrameCount() = 0;
  virtual void SetTcpFrameCount(int count) = 0;
  virtual void TypeClipboardKeystrokes(std::u16string text) = 0;  // 141
  virtual void SetStylusScreenSize(int width, int height) = 0;    // 174
};

struct ReceiverConfig {
  int sound_continue_running = 0;  // command-line field 10
  std::string explorer_user;       // the account that owns the desktop session
  std::string viewer_mac_id;       // field 16
  std::string viewer_proxy_topic;  // field 23
  std::string settings_path;       // ZAVSettings.ini
  std::string program_dir;         // the helpers live beside the program
  int viewer_type = 11;
  int viewer_build = 0;
  int content_copy_paste = 0;      // field 15
  int64_t idle_timeout_ms = 20'000;
  base::Clock* clock = nullptr;    // null: the process clock
};

// Why the receive loop ended.
enum class LoopEnd {
  kNone,
  kReadFailed,      // the type byte could not be read (closed, error)
  kSilence,         // nothing from the service for the idle time-out
  kBodyFailed,      // a body could not be read whole
  kOverCap,         // an announced length past its cap
  kUnknownType,
  kShutdownRequest, // 15
  kSessionClosed,   // 123
  kDesktopExit,     // 16 with '3': no clean-up after the loop
  kDesktopSelectFailed,  // older release: the thread could not be moved to the input desktop
  kStopRequested,   // the close-request socket or a failed write
};
const char* LoopEndName(LoopEnd end);

class ZAVMsgReceiver final : public IOnZAVPrintRequest, public IMsgReceiverCallback {
 public:
  static constexpr int64_t kServiceSilenceMs = 20'000;

  ZAVMsgReceiver(ReceiverConfig config, IVideoEncodingControl* encoding, ServiceSocket* main_socket,
                 ServiceSender* sender, HostParts parts);
  ~ZAVMsgReceiver() override;
  ZAVMsgReceiver(const ZAVMsgReceiver&) = delete;
  ZAVMsgReceiver& operator=(const ZAVMsgReceiver&) = delete;

  void SetRedirectPort(int port) { redirect_port_ = port; }
  int redirect_port() const { return redirect_port_; }

  // The service receive loop; returns when the session is over. The result says why it ended.
  LoopEnd StartZAVMsgReceiverThread();
  // Ends the loop from another thread (the close-request socket): the blocked read is released.
  void RequestStop();

  // IOnZAVPrintRequest
  void OnPrintRequest(const std::string& print_file_path) override;

  // IMsgReceiverCallback
  void OnFileCopyPasteReceived() override;
  void CancelDragDrop() override;
  void OnDragEnter() override;
  void OnDragLeave() override;
  void LockNow() override;
  void OnRebootRequest(char request) override;
  // Starts the host-key popup with its code; the current host adds the viewer's proxy topic, the older
  // release passes the code alone.
  void LaunchMessagePoupExe(const std::string& code, const std::string& second);
  void ShowRemoteCursor(uint8_t state) override;
  void SetClipboardText(std::string text) override;
  void BlockRemoteInput(bool block) override;
  bool IsInputBlocked() override { return input_blocked_.load(); }
  void OnChatControl(int32_t code) override;
  void ShowChatWindowWithMsg(const std::string& text) override;
  void RequestSwitchMonitor(const std::array<uint8_t, 6>& record) override;
  void OnKeyEvent(const protocol::KeyEventRecord& record) override;
  void OnPointerEvent(const protocol::PointerEventRecord& record) override;
  void ShowRedirectMic(char state) override;
  void startSoundRequest(char state) override;
  void OnFileTransferEvent(const std::string& event, const std::string& text) override;
  void RevealTaskBar() override;
  bool SelectInputDesktop() override;
  bool SelectDesktop(const std::string* name) override;
  void ReleaseModifierKeys() override;
  int GetUdpFrameCount() override { return udp_frames_in_advance_.load(); }
  void SetUdpFrameCount(int count) override { udp_frames_in_advance_ = count; }
  int GetTcpFrameCount() override { return tcp_frames_in_advance_.load(); }
  void SetTcpFrameCount(int count) override { tcp_frames_in_advance_ = count; }
  void TypeClipboardKeystrokes(std::u16string text) override;
  void SetStylusScreenSize(int width, int height) override;

  // State the start-up, the engine and the shutdown read.
  bool IsRunning() const { return m_isRunning.load(); }
  void SetRunning(bool running) { m_isRunning = running; }
  bool lock_on_session_end() const { return lock_on_session_end_.load(); }
  bool super_left_down() const { return super_left_down_.load(); }
  bool super_right_down() const { return super_right_down_.load(); }
  bool viewer_text_on_clipboard() const { return clipboard_set_after_.load(); }
  // The clipboard watcher's side of the two flags SetClipboardText raises.
  bool TakeClipboardSetByViewer() { return clipboard_set_before_.exchange(false); }
  void ClearViewerTextOnClipboard() { clipboard_set_after_ = false; }
  const std::string& viewer_name() const { return viewer_name_; }
  // The older release's two lock-screen flags (206 and 205): the keystroke typing goes to the logon
  // desktop while either is set.
  bool lock_screen_first() const { return lock_screen_first_.load(); }
  bool lock_screen_second() const { return lock_screen_second_.load(); }
  // The older release keeps the pairing text of 137 without pairing.
  const std::string& kept_pair_info() const { return kept_pair_info_; }
  const std::string& settings_path() const { return config_.settings_path; }
  const std::string& viewer_mac_id() const { return config_.viewer_mac_id; }
  int viewer_type() const { return config_.viewer_type; }
  void SetDesktopState(int state) { desktop_.SetDesktopState(state); }
  // Moves the receive thread to the named desktop (start-up, before the engine takes the main thread).
  void ChangeDesktopState(std::string_view name) { desktop_.ChangeDesktopState(name); }
  const std::string& thread_desktop() const { return desktop_.thread_desktop(); }
  int desktop_state() const { return desktop_.desktop_state(); }
  void ResetSoundAndMicState() { sound_state_ = '0'; m_prev_redirect_mic_state = '0'; }
  char redirect_mic_state() const { return m_prev_redirect_mic_state; }
  bool winlogon_flag() const { return winlogon_flag_; }
  IVideoEncodingControl* encoding() const { return encoding_; }
  ServiceSender* sender() const { return sender_; }
  const HostParts& parts() const { return parts_; }
  // Waits for the keystroke typing thread to type its whole text (tests).
  void JoinKeystrokeThread();
  // Stops the typing after its current character and joins it (a new text, the session's end).
  void StopKeystrokeThread();

 private:
  // The loop's handlers. False ends the loop.
  LoopEnd Handle(const ServiceMessage& m, IServiceBodyReader& source);
  void HandleScreen(const ServiceMessage& m);
  void HandleRelayOrPairing(const ServiceMessage& m);
  // The older release's own handling; false for the types it handles as the current host does.
  bool HandleOlder(const ServiceMessage& m);
  void ApplyOddSizeRule(IVideoEncodingControl& enc, int width, int height);
 public:
  // Message 20 of the older release, from its own geometry table.
  void SendOlderMonitorInfo();
  // The redraw after a monitor or resolution change: the older release's cursor walk when there is one,
  // else the system refresh.
  void OlderRefresh(IVideoEncodingControl& enc);

 private:
  void SyncThreadDesktop();
  void PressEscapeTwice();
  void RelaunchBHSRequest();
  void KeystrokeThread(std::u16string text);
  void StopKeystrokeThreadLocked();  // keystroke_mu_ held
  void RestoreWallpaper(uint8_t request);
  base::Clock& clock() const { return config_.clock ? *config_.clock : base::GetClock(); }

  ReceiverConfig config_;
  IVideoEncodingControl* encoding_;
  ServiceSocket* main_socket_;
  ServiceSender* sender_;
  HostParts parts_;

  std::atomic<bool> m_isRunning{true};
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> input_blocked_{false};
  std::atomic<bool> lock_on_session_end_{false};
  std::atomic<bool> super_left_down_{false}, super_right_down_{false};
  std::atomic<bool> clipboard_set_before_{false}, clipboard_set_after_{false};
  std::atomic<bool> copied_file_{false};
  std::atomic<int> udp_frames_in_advance_{2}, tcp_frames_in_advance_{2};
  bool winlogon_flag_ = false;
  bool chat_open_ = false;
  bool sound_started_ = false;
  char sound_state_ = '0';
  char m_prev_redirect_mic_state = '0';
  bool mic_enabled_ = false;
  uint8_t clipboard_header_byte_ = 0;
  int redirect_port_ = 0;
  std::string viewer_name_;
  std::string kept_pair_info_;
  std::atomic<bool> lock_screen_first_{false}, lock_screen_second_{false};
  std::string print_file_path_;
  std::string logged_on_user_;
  InputDesktopModel desktop_;
  std::mutex keystroke_mu_;  // who starts, stops and joins the typing thread
  std::thread keystroke_thread_;
  std::mutex keystroke_wait_mu_;  // guards keystroke_stop_
  std::condition_variable keystroke_cv_;
  bool keystroke_stop_ = false;
};

// The monitor number a switch request selects, from the two values and the viewer type; `current` when
// the pair selects nothing.
int SelectedMonitorFor(int first, int second, int viewer_type, int current);
// The host clipboard form of viewer text: LF gets a CR before it except from viewer types 6 and 11.
std::string ClipboardTextForHost(std::string_view text, int viewer_type);
// The file-transfer log line for an event and its text; empty when the event writes nothing.
std::string FileTransferLogLine(const std::string& event, const std::string& text);

}  // namespace host
