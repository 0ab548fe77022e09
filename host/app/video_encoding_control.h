#pragma once
// The host frame's face of the encoding object: what the receive loop and the receiver ask of
// ZAVVideoEncoding, with the duties that concern what the viewer receives (quality, codec notice,
// desktop dimensions, viewer mode) and the monitor side (HostDisplays). The session state the service
// reports is kept here for the parts that read it.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/event.h"
#include "host/app/host_displays.h"
#include "host/app/host_interfaces.h"
#include "host/app/service_sender.h"
#include "host/encoding/zav_video_encoding.h"
#include "host/p2p/p2p_viewer_link.h"
#include "host/services/recording/host_session_recording.h"
#include "platform/display/display.h"

namespace host {

class VideoEncodingControl final : public IVideoEncodingControl, public IDisplayEncoder {
 public:
  VideoEncodingControl(ZAVVideoEncoding& encoding, HostDisplays& displays, ServiceSender* sender,
                       std::string settings_path, int viewer_type, int viewer_build);
  ~VideoEncodingControl() override;

  // The receiver's copies of the frames in advance follow every quality request.
  void SetFrameCountListener(std::function<void(int udp, int tcp)> listener) { frame_counts_ = std::move(listener); }
  // Display changes are followed while the watch lives; CleanupMonitorThread ends it.
  void SetDisplayWatch(std::unique_ptr<display::ChangeWatch> watch);
  void SetDimensionsNotRequested(bool not_requested) { dimensions_not_requested_ = not_requested; }
  // Command-line field 14 (0 a first start, 1 or 2 a relaunch).
  void SetLaunchType(int launch_type) { launch_type_ = launch_type; }
  // A relaunch: the monitor texts of the start go to the viewer again after the desktop dimensions,
  // and RelaunchHostHW says "1" until the first real frame is out.
  void MarkRelaunch();
  // Command-line field 5, which the quality request logs.
  void SetAudioVideoSupport(int value) { audio_video_support_ = value; }
  // Installs the virtual USB host controller (the type in, the outcome out); unset: nothing to install.
  void SetVhciInstaller(std::function<int(int)> install) { install_vhci_ = std::move(install); }
  // How the host's monitors are switched off and on for a blank screen; the display system's by default.
  void SetMonitorPowerControl(std::function<bool(display::MonitorPower)> set_power);
  // How the host is kept from sleeping and idling while its monitors are off for a blank screen (true:
  // hold, false: let go; true back when held); logind's by default.
  void SetKeepAwakeControl(std::function<bool(bool)> keep_awake);
  // Rounds the monitor thread has finished, each with its switch made: what shows that it went on.
  int MonitorRounds() const { return monitor_rounds_.load(); }
  // Where viewer text for the host clipboard goes (the host system's clipboard); unset: nowhere.
  void SetClipboardSink(std::function<bool(const std::string&)> sink) { clipboard_sink_ = std::move(sink); }
  // Message 172 to the viewer: the controller's installation has ended.
  void SendVHCEInstallationDone();
  // The desktop-dimensions step of the start: after the capture and encoder choice, the monitor texts
  // and the codec notice go to the viewer.
  bool InitDesktopDimensions();
  // After the desktop dimensions: the monitor texts a relaunched viewer needs (once, when marked), and
  // the all-monitors text when one picture shows every monitor.
  void SendRelaunchMonitorTexts();
  int viewer_mode() const { return viewer_mode_.load(); }
  bool old_intel_encoder() const { return old_intel_encoder_.load(); }
  bool remote_cursor_shown() const { return show_cursor_.load(); }

  // IVideoEncodingControl
  int GetViewerType() override { return encoding_.GetViewerType(); }
  int ViewerBuild() override { return viewer_build_; }
  void SetMsgReceiverCallback(IRemoteInputBlock* receiver) override { encoding_.SetMsgReceiverCallback(receiver); }
  bool IsP2PActive() override {
    P2PViewerLink* link = p2p_link_.load();
    return link && link->IsP2PActive();
  }
  // The peer-to-peer link with the viewer; set before the receive loop runs, cleared before it goes.
  void SetP2PLink(P2PViewerLink* link) { p2p_link_ = link; }
  // The chat queue: the chat window appends a text or a control text ("-2", "-5", "-6"); each pass of
  // the sender thread sends the oldest, on the main channel while it carries the session, else to the
  // service (the older release, which has no link, too).
  void QueueChatMessage(const std::string& text);
  void SendQueuedChatMessage();
  std::string LoggedOnUserName() {
    std::lock_guard<std::mutex> g(state_mu_);
    return logged_on_user_;
  }
  void SetLastInputTime(int64_t ms) override {
    last_input_ms_ = ms;
    if (on_input_) on_input_();
  }
  // Told of every key and pointer event (the idle time-out); set before the receive loop runs.
  void SetOnInput(std::function<void()> on_input) { on_input_ = std::move(on_input); }
  int PendingDesktop() override { return pending_desktop_.load(); }
  bool HasToShiftDesktop() override { return shift_desktop_.load(); }
  void SetPendingDesktop(int desktop) override {
    pending_desktop_ = desktop;
    shift_desktop_ = true;
  }
  void SetDesktopAccessible(bool accessible) override { desktop_accessible_ = accessible; }
  void PauseScreenCapture() override { encoding_.PauseScreenCapture(); }
  void ResumeScreenCapture() override { encoding_.ResumeScreenCapture(); }
  void SetBlankScreenRequest(bool blank) override;
  void SetBitBltCapture(bool enable) override { encoding_.SetBitBltCapture(enable); }
  void SetMagnifierCapture(bool enable) override {
    magnifier_ = enable;
    encoding_.SetMagnifierCapture(enable);
  }
  bool IsMagnifierCaptureEnabled() override;
  void OnFrameAcknowledged() override { encoding_.OnFrameAcknowledged(); }
  void OnKeyFrameRequest() override { encoding_.OnKeyFrameRequest(); }
  void OnP2PRestart(int udp_frames_in_advance) override;
  void ProcessQualityRequest(int level, int udp_frames_in_advance) override;
  int UdpFramesInAdvance() override { return encoding_.GetUdpFramesInAdvance(); }
  int TcpFramesInAdvance() override { return encoding_.GetTcpFramesInAdvance(); }
  void GetCaptureSize(int& width, int& height) override { encoding_.GetCaptureSize(width, height); }
  int GetEncodeType() override { return encoding_.GetEncodeType(); }
  int GetCodecType() override { return encoding_.GetCodecType(); }
  void SetCodecType(int codec) override { encoding_.SetCodecType(codec); }
  void SendEncoderTypeToViewer() override;
  void OnSwitchMonitorRequest(int first, int second) override { displays_.OnSwitchMonitorRequest(first, second); }
  int CurrentMonitor() override { return displays_.GetCurrentMonitor(); }
  void SetCurrentMonitor(int monitor) override { displays_.SetCurrentMonitor(monitor); }
  bool ChangeResolution(const std::array<uint8_t, 24>& request) override;
  void SetResolutionChanging(bool changing) override { encoding_.SetResolutionChanging(changing); }
  void ForceSystemRefresh() override;
  void SetViewerMode(int mode) override;
  void ShowRemoteCursor(bool show) override {
    show_cursor_ = show;
    if (encoding_.ShowRemoteCursor(show)) SendEncoderTypeToViewer();
  }
  void SendAllMonitorsInfo() override { displays_.SendProtocol20ToViewer(); }
  void SetViewerClientSize(int width, int height) override;
  void SetUsernamePassEmpty(bool empty) override { username_pass_empty_ = empty; }
  bool IsUsernamePassEmpty() override { return username_pass_empty_.load(); }
  // The lock state the viewer has been told (service message 78); a frame tells it only a change.
  void SetSystemLocked(bool locked) override;
  void SetLoggedOnUserName(const std::string& name) override;
  void SetSessionState(const SessionStateRecord& state) override;
  bool IsLockedOrLogonScreen() override;
  // The logon-screen flag before the service's first session state: the command line's sign-out state.
  void SetLogonScreen(bool on) { logon_screen_ = on; }
  bool session_ended() const { return session_ended_.load(); }
  void SetBlockInputState(bool blocked) override { encoding_.SetBlockInputStatus(blocked); }
  bool GetBlockInputStatus() override { return encoding_.GetBlockInputStatus(); }
  void SetClipboardText(const std::string& text) override;
  void RelayToViewerOverP2P(uint8_t type, protocol::ByteView body) override;
  void RelayCopyPasteToViewer(protocol::ByteView header, protocol::ByteView content) override;
  void RelayCopyPasteDataToViewer(protocol::ByteView length4, protocol::ByteView data) override;
  void StartHolePunchingThread(const std::string& pair_info, int channel) override;
  void UpdateRemotePairInfoForChannel(int channel) override;
  void ProcessRecording(int count, int width, int height) override;
  void SendUsbMenuStatusToViewer(uint8_t status) override;
  void StartVHCEInstallThread(int type) override;
  void StopSession() override { encoding_.StopSession(); }
  void CleanupMonitorThread() override;
  void Shutdown() override;
  SessionStatistics GetSessionStatistics() override;

  // IDisplayEncoder
  void SetSwitchMonitorState(bool state) override { encoding_.SetSwitchMonitorState(state); }
  bool InitDesktopCapture() override { return encoding_.InitDesktopCapture(); }
  void NotifyMonitorSwitch(int monitor) override { encoding_.NotifyMonitorSwitch(monitor); }
  bool SwitchCaptureArea(int monitor, const MonitorEntry& entry) override {
    recording_->OnMonitorSwitch();
    return encoding_.SwitchCaptureArea(monitor, entry);
  }
  void ClearRelaunchMarker() override { encoding_.ClearRelaunchMarker(); }
  void StorePreviousCaptureSize(int width, int height) override { encoding_.StorePreviousCaptureSize(width, height); }

 private:
  ZAVVideoEncoding& encoding_;
  HostDisplays& displays_;
  ServiceSender* sender_;
  const std::string ini_;
  const int viewer_type_;
  const int viewer_build_;
  std::function<void(int, int)> frame_counts_;
  std::function<void()> on_input_;
  std::mutex watch_mu_;
  std::unique_ptr<display::ChangeWatch> watch_;

  std::atomic<int64_t> last_input_ms_{0};
  std::atomic<int> pending_desktop_{0};
  std::atomic<bool> shift_desktop_{false};
  std::atomic<bool> desktop_accessible_{true};
  std::atomic<bool> blank_screen_{false};
  std::atomic<bool> magnifier_{false};
  std::atomic<bool> show_cursor_{false};
  std::atomic<int> viewer_mode_{4};
  std::atomic<int> audio_video_support_{0};
  std::atomic<bool> old_intel_encoder_{false};
  std::atomic<bool> dimensions_not_requested_{false};
  std::atomic<bool> dimensions_requested_{false};
  std::atomic<int> launch_type_{0};
  std::atomic<bool> username_pass_empty_{false};
  std::mutex chat_mu_;
  std::deque<std::string> chat_queue_;
  // From the service's session state: what the keystroke typing and the peer-to-peer listener ask.
  std::atomic<bool> session_ended_{false};
  std::atomic<bool> locked_{false};
  std::atomic<bool> logon_screen_{false};
  std::mutex state_mu_;
  std::string logged_on_user_;
  SessionStateRecord session_state_{};
  std::atomic<P2PViewerLink*> p2p_link_{nullptr};
  std::function<int(int)> install_vhci_;
  std::mutex install_mu_;
  std::thread install_thread_;  // one installation at a time; joined by the next and at the end
  std::function<bool(const std::string&)> clipboard_sink_;
  // The monitor thread: the host's monitors off while a blank screen is asked for, on again after.
  void MonitorThread();
  // Gives back the keep-awake a blank screen asked for; under power_mu_.
  void LetSleep();
  std::mutex power_mu_;
  std::function<bool(display::MonitorPower)> set_power_;
  std::function<bool(bool)> keep_awake_;
  bool awake_asked_ = false;  // monitor thread and clean-up, under power_mu_
  bool off_refused_ = false;  // the display refused to switch off during this blank screen; monitor thread
  base::Event monitor_wake_{base::ResetKind::kAuto};
  std::atomic<bool> monitor_run_{true};
  std::atomic<bool> monitor_off_{false};
  std::atomic<int> monitor_rounds_{0};
  std::atomic<bool> monitor_cleaned_{false};
  std::thread monitor_thread_;
  std::unique_ptr<HostSessionRecording> recording_;  // last: ends before what it reads from
};

}  // namespace host
