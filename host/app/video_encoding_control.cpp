#include "host/app/video_encoding_control.h"

#include "host/p2p/p2p_listener.h"

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "host/app/os_facts.h"
#include "host/app/edition_policy.h"
#include "host/app/quality_table.h"
#include "host/older/older_pipeline_rules.h"
#include "platform/system/keep_awake.h"

namespace host {

VideoEncodingControl::VideoEncodingControl(ZAVVideoEncoding& encoding, HostDisplays& displays, ServiceSender* sender,
                                           std::string settings_path, int viewer_type, int viewer_build)
    : encoding_(encoding),
      displays_(displays),
      sender_(sender),
      ini_(std::move(settings_path)),
      viewer_type_(viewer_type),
      viewer_build_(viewer_build) {
  displays_.SetEncoder(this);
  displays_.SetViewer(viewer_type, viewer_build);
  HostRecordingDeps rec;
  rec.stop_event_name = CurrentEdition().older_release ? std::string(older::kRecordingStopEvent)
                                                       : base::MakeGlobalEventName(ini_, "RecordingStop");
  rec.picture_size = [this](int& w, int& h) { return encoding_.SoftwarePictureSize(w, h); };
  rec.copy_picture = [this](AVFrame* dst) { return encoding_.CopySoftwarePicture(dst); };
  rec.send_to_service = [this](const std::string& m) {
    if (sender_ && !m.empty()) sender_->SendMsgWithDataToService(m.data() + 1, m.size() - 1, static_cast<uint8_t>(m[0]));
  };
  recording_ = std::make_unique<HostSessionRecording>(std::move(rec));
  encoding_.SetRecordingObservers([this](size_t bytes) { return recording_->OnFrameSent(bytes); },
                                  [this] { recording_->WakeFromPause(); });
  if (!CurrentEdition().older_release) encoding_.SetRecordingActiveSource([this] { return recording_->recording(); });
  set_power_ = [](display::MonitorPower power) {
    display::DisplaySystem* system = display::GetDisplaySystem();
    return system && system->SetMonitorPower(power);
  };
  keep_awake_ = [awake = std::shared_ptr<platform::system::KeepAwake>(platform::system::OpenLogindKeepAwake())](bool hold) {
    if (!hold) {
      awake->Release();
      return false;
    }
    return awake->Hold();
  };
  // The older release keeps its own monitor power.
  if (!CurrentEdition().older_release) monitor_thread_ = std::thread([this] { MonitorThread(); });
}

void VideoEncodingControl::SetMonitorPowerControl(std::function<bool(display::MonitorPower)> set_power) {
  std::lock_guard<std::mutex> g(power_mu_);
  set_power_ = std::move(set_power);
}

void VideoEncodingControl::SetKeepAwakeControl(std::function<bool(bool)> keep_awake) {
  std::lock_guard<std::mutex> g(power_mu_);
  keep_awake_ = std::move(keep_awake);
}

void VideoEncodingControl::LetSleep() {
  if (awake_asked_ && keep_awake_) keep_awake_(false);
  awake_asked_ = false;
}

void VideoEncodingControl::MonitorThread() {
  while (monitor_run_.load()) {
    monitor_wake_.Wait(1000);
    if (!monitor_run_.load()) break;
    std::lock_guard<std::mutex> g(power_mu_);
    if (blank_screen_.load()) {
      // Nobody at the host sees its screen now: its idle timers must not put it to sleep under the
      // remote user. Asked once a blank screen; a host that cannot say so still blanks.
      if (!awake_asked_ && keep_awake_) keep_awake_(true);
      awake_asked_ = true;
      // Switched off again every round, so a monitor that a local mouse or key woke goes dark again; a
      // display that refused is not asked again until the next blank screen.
      if (!off_refused_ && set_power_) {
        if (set_power_(display::MonitorPower::kOff)) monitor_off_ = true;
        else off_refused_ = true;
      }
    } else {
      LetSleep();
      off_refused_ = false;
      if (monitor_off_.load()) {
        if (set_power_) set_power_(display::MonitorPower::kOn);
        monitor_off_ = false;
      }
    }
    ++monitor_rounds_;
  }
}

VideoEncodingControl::~VideoEncodingControl() {
  {
    std::lock_guard<std::mutex> g(install_mu_);
    if (install_thread_.joinable()) install_thread_.join();
  }
  encoding_.SetRecordingObservers({}, {});
  encoding_.SetRecordingActiveSource({});
  recording_->Shutdown();
  CleanupMonitorThread();
  displays_.SetEncoder(nullptr);
}

void VideoEncodingControl::SetDisplayWatch(std::unique_ptr<display::ChangeWatch> watch) {
  std::lock_guard<std::mutex> g(watch_mu_);
  watch_ = std::move(watch);
}

bool VideoEncodingControl::InitDesktopDimensions() {
  WriteLog(0, "MONITOR : Desktop : Non Driver Mode Enabled");
  int w = 0, h = 0;
  encoding_.GetCaptureSize(w, h);
  if (w % 8 != 0) {
    WriteLog(0, "MONITOR : Desktop : Non 32 bit aligned resolution, non driver mode");
    WriteLog(0, "MONITOR : Desktop : Fitted Width : %d", (w + 31) / 32 * 32);
  }
  WriteLog(0, "MONITOR : Little-Endian System");
  WriteLog(0, "MONITOR : Sent Resolution : Width : %d, Height : %d", w, h);
  MonitorEntry second;
  if (displays_.GetAttachedMonitorCount() >= 2 && displays_.GetMonitor(2, second))
    WriteLog(0, "MONITOR : Desktop : Host Dimensions(2) %d:%d", second.width, second.height);
  // The capture and encoder choice ran in the encoding object's init.
  if (dimensions_not_requested_.load()) {
    WriteLog(0, "MONITOR : Dimensions not requested");
    SendEncoderTypeToViewer();
    return true;
  }
  const bool sent = displays_.SendDesktopInfoToViewer();
  displays_.SetDimensionsSent(true);
  SendEncoderTypeToViewer();
  return sent;
}

void VideoEncodingControl::MarkRelaunch() {
  dimensions_requested_ = true;
  displays_.SetRelaunchPending();
}

void VideoEncodingControl::SendRelaunchMonitorTexts() {
  const int current = displays_.GetCurrentMonitor();
  if (dimensions_requested_.exchange(false)) {
    const int change = displays_.store().GetDisplayChangeType();
    if (change == kChangeAttached || change == kChangeDetached) displays_.SendProtocol19ToViewer();
    displays_.SendProtocol18ToViewer(current);
    if (displays_.GetAttachedMonitorCount() >= 2) displays_.SendProtocol21ToViewer();
    if (current == kAllMonitorsInOne) displays_.SendProtocol20ToViewer();
    WriteLog(0, "KVTVIDEOENCODING::INIT Sent all the skipped protocol");
  }
  if (current == kAllMonitorsInOne && launch_type_.load() != 2) displays_.SendProtocol20ToViewer();
}

void VideoEncodingControl::SetBlankScreenRequest(bool blank) {
  blank_screen_ = blank;
  WriteLog(0, "BLANK_SCREEN : request : %d", blank ? 1 : 0);
  monitor_wake_.Set();
}

bool VideoEncodingControl::IsMagnifierCaptureEnabled() {
  switch (GetOsFacts().GetWindowsVersionCode()) {
    case 11:
    case 13:
    case 15:
    case 18:
      return true;
    default:
      return base::ReadIniString(ini_, "General Settings", "Magnifier", "", 64) == "1";
  }
}

void VideoEncodingControl::OnP2PRestart(int udp_frames_in_advance) {
  encoding_.pacing().udp_frame_sent_count = 1;
  if (P2PViewerLink* link = p2p_link_.load()) link->OnServiceRestart();
  encoding_.SetResetFrameAckRequired(true, udp_frames_in_advance);
  encoding_.RequestKeyFrame(false);
}

void VideoEncodingControl::ProcessQualityRequest(int q, int) {
  const bool older = CurrentEdition().older_release;
  if (q <= 4 && encoding_.GetCodecType() > 0) {
    encoding_.SetCodecType(0);
    SendEncoderTypeToViewer();
    encoding_.SetSwitchMonitorState(true, !older);  // the older release sets the flag without a log line
    encoding_.RequestKeyFrame(false);
  }
  const FramesInAdvance configured{encoding_.ConfiguredUdpFramesInAdvance(), encoding_.ConfiguredTcpFramesInAdvance()};
  const FramesInAdvance f = older ? older::OlderFramesInAdvanceFor(q, configured) : FramesInAdvanceFor(q, configured);
  encoding_.SetFramesInAdvance(f.udp, f.tcp);
  if (frame_counts_) frame_counts_(f.udp, f.tcp);
  const int encode_type = encoding_.GetEncodeType();
  WriteLog(0, "QUALITY_REQUEST : Quality : %d , Encode Type : %d, TCP_ADV_FRME_CNT = %d, UDP_ADV_FRAME_CNT = %d", q,
           encode_type, f.tcp, f.udp);
  // A single monitor's hardware encoder takes the level itself; all monitors in one picture and a
  // running recording are the software encoder's, whatever the encode type.
  const bool to_hardware = encode_type != 0 && encoding_.GetCurrentMonitor() != kAllMonitorsInOne &&
                           !recording_->recording() && encoding_.SetHardwareQuality(q);
  if (!to_hardware) {
    WriteLog(0, "QUALITY_REQUEST : Quality request for %d, S %d", q, audio_video_support_.load());
    const QualitySetting s = QualitySettingFor(q);
    WriteLog(0, "%s", s.pause_text.c_str());
    encoding_.SetSoftwareQuality(s.level, s.crf);
    WriteLog(0, "%s", s.set_text.c_str());
  }
  if (encode_type != 3) encoding_.RequestKeyFrame(false);
}

void VideoEncodingControl::SendEncoderTypeToViewer() {
  if (encoding_.GetEncodeType() == 0) encoding_.SetCodecType(0);
  if (!ViewerTakesCodecNotice(viewer_type_, viewer_build_)) {
    WriteLog(0, "H265 not supported");
    return;
  }
  const uint8_t message[2] = {69, static_cast<uint8_t>(encoding_.GetCodecType())};
  if (sender_) sender_->WriteWhole(message);
  // The service always hears the codec; a viewer on the peer-to-peer route hears it there as well.
  P2PViewerLink* link = p2p_link_.load();
  if (link && link->IsP2PActive()) {
    link->WriteToChannel(&message[1], 1, 69, kP2PMainChannel);
    WriteLog(0, "P2P : SendEncoderTypeToViewer Insession profile type=%d to service", message[1]);
  } else {
    WriteLog(0, "TCP/LAN : SendEncoderTypeToViewer Insession profile type=%d to service", message[1]);
  }
}

bool VideoEncodingControl::ChangeResolution(const std::array<uint8_t, 24>& body) {
  ResolutionRequest r;
  r.height = static_cast<int32_t>(base::ReadLE32(&body[0]));
  r.width = static_cast<int32_t>(base::ReadLE32(&body[4]));
  r.mode = static_cast<int32_t>(base::ReadLE32(&body[8]));
  r.monitor_number = base::ReadLE32(&body[12]);
  SetViewerClientSize(static_cast<int32_t>(base::ReadLE32(&body[16])), static_cast<int32_t>(base::ReadLE32(&body[20])));
  // While the mode changes, a duplication that asks for its reset is rebuilt by the capture paths.
  encoding_.SetResolutionChanging(true);
  // The inventory refuses sizes of 0 and monitor numbers outside its list.
  const bool changed = displays_.store().SetScreenResolution(r);
  if (changed) encoding_.MarkViewerResolutionApplied();
  encoding_.SetResolutionChanging(false);
  return changed;
}

void VideoEncodingControl::SetViewerClientSize(int width, int height) {
  // A viewer that sends no client size (0 by 0) leaves the one it sent before.
  if (width > 0 && height > 0) displays_.SetViewerSize(width, height);
}

void VideoEncodingControl::ForceSystemRefresh() {
  // X clients repaint on their own; the next picture is made a key frame so the viewer is complete.
  WriteLog(0, "MONITOR : KEY_FRAME : Forcing a refresh on the system");
  encoding_.RequestKeyFrame(false);
}

void VideoEncodingControl::SetViewerMode(int mode) {
  viewer_mode_ = mode;
  old_intel_encoder_ = mode == 5;
  displays_.SetViewerMode(mode);
  int w = 0, h = 0;
  encoding_.GetCaptureSize(w, h);
  if (encoding_.GetEncodeType() == 1 && (w >= 3840 || h >= 2160)) encoding_.SetSwitchMonitorState(true);
  WriteLog(0, "ZAV_VIDEO_ENC Reinit  m_switchto_old_intel_enc=%d, m_viewer_width = %d, m_viewer_height = %d",
           mode == 5 ? 1 : 0, displays_.viewer_width(), displays_.viewer_height());
}

void VideoEncodingControl::SetSystemLocked(bool locked) {
  if (P2PViewerLink* link = p2p_link_.load()) link->SetLastToldLockState(locked ? 1 : 0);
}

void VideoEncodingControl::SetLoggedOnUserName(const std::string& name) {
  std::lock_guard<std::mutex> g(state_mu_);
  logged_on_user_ = name;
}

void VideoEncodingControl::SetSessionState(const SessionStateRecord& state) {
  {
    std::lock_guard<std::mutex> g(state_mu_);
    session_state_ = state;
  }
  // Bytes: logon, logoff, lock, unlock, disconnect, connect.
  session_ended_ = state[2] >= 1 || state[1] >= 1;
  locked_ = state[2] >= 1;
  logon_screen_ = state[0] >= 1;
}

bool VideoEncodingControl::IsLockedOrLogonScreen() {
  return locked_.load() || logon_screen_.load();
}

void VideoEncodingControl::SetClipboardText(const std::string& text) {
  // Every line ends CR LF on the host clipboard, whatever the viewer's system ends lines with.
  if (!clipboard_sink_ || !clipboard_sink_(WithCrLf(text))) return;  // given up quietly
  WriteLog(0, "ZAV : EmptyClipboard 4");
  WriteLog(0, "ZAV : Set Clipboard 3");
}

void VideoEncodingControl::RelayToViewerOverP2P(uint8_t type, protocol::ByteView body) {
  P2PViewerLink* link = p2p_link_.load();
  if (!link) {
    WriteLog(0, "P2P : no peer-to-peer route in this session, message %d not relayed", type);
    return;
  }
  const auto le32 = [&body] { return body.size() >= 4 ? static_cast<uint8_t>(base::ReadLE32(body.data())) : uint8_t{0}; };
  switch (type) {
    case 9: link->SendBlankHostScreenStatus(le32()); break;
    case 128: link->SendBRIToViewer(le32()); break;
    case 240: link->SendRecordingStatusToViewer(le32()); break;
    case 97: if (!body.empty()) link->SendRedirectMicStateToViewer(body[0]); break;
    case 131: link->SendP2PSessionIdToViewer(std::string(body.begin(), body.end())); break;
    case 67: link->SendProtocol67ToViewer(); break;
    case 68: link->SendProtocol68ToViewer(); break;
    case 168: link->SendProtocol168ToViewer(); break;
    default:
      link->WriteToChannel(body.data(), static_cast<int64_t>(body.size()), type, kP2PMainChannel);
      break;
  }
}

void VideoEncodingControl::RelayCopyPasteToViewer(protocol::ByteView header, protocol::ByteView content) {
  P2PViewerLink* link = p2p_link_.load();
  if (!link) {
    WriteLog(0, "P2P : no peer-to-peer route in this session, message %d not relayed", 111);
    return;
  }
  if (header.size() < 13) return;
  link->RelayCopyPasteToViewer(111, header.data() + 1, header[0], content);
}

void VideoEncodingControl::RelayCopyPasteDataToViewer(protocol::ByteView length4, protocol::ByteView data) {
  P2PViewerLink* link = p2p_link_.load();
  if (!link) {
    WriteLog(0, "P2P : no peer-to-peer route in this session, message %d not relayed", 111);
    return;
  }
  if (length4.size() < 4) return;
  link->RelayCopyPasteDataToViewer(111, length4.data(), data);
}

void VideoEncodingControl::StartHolePunchingThread(const std::string& pair_info, int channel) {
  if (P2PViewerLink* link = p2p_link_.load()) {
    link->StartHolePunchingThread(pair_info, channel);
  } else {
    WriteLog(0, "P2P : no peer-to-peer route in this session, channel %d stays on the service link", channel);
  }
}

void VideoEncodingControl::UpdateRemotePairInfoForChannel(int channel) {
  if (P2PViewerLink* link = p2p_link_.load()) {
    link->UpdateRemotePairInfoForChannel(channel);
  } else {
    WriteLog(0, "P2P : no peer-to-peer route in this session, channel %d not paired", channel);
  }
}

void VideoEncodingControl::ProcessRecording(int count, int width, int height) {
  recording_->ProcessRecording(static_cast<uint32_t>(count), width, height);
}

void VideoEncodingControl::SendUsbMenuStatusToViewer(uint8_t status) {
  P2PViewerLink* link = p2p_link_.load();
  if (!link || !link->IsP2PActive()) return;
  link->WriteToChannel(&status, 1, 147, kP2PMainChannel);
  WriteLog(0, "====sent SendUsbMenuStatusToViewer to viewer p2p==============%d", status);
}

void VideoEncodingControl::QueueChatMessage(const std::string& text) {
  std::lock_guard<std::mutex> g(chat_mu_);
  chat_queue_.push_back(text);
}

void VideoEncodingControl::SendQueuedChatMessage() {
  std::string entry;
  {
    std::lock_guard<std::mutex> g(chat_mu_);
    if (chat_queue_.empty()) return;
    entry = std::move(chat_queue_.front());
    chat_queue_.pop_front();
  }
  SendChatEntry(entry, p2p_link_.load(), sender_);
}

void VideoEncodingControl::StartVHCEInstallThread(int type) {
  WriteLog(0, "USB : installing VHCE of type====%d,   m_cur_usbcon_udp==%d", type, IsP2PActive() ? 1 : 0);
  std::lock_guard<std::mutex> g(install_mu_);
  if (install_thread_.joinable()) install_thread_.join();
  install_thread_ = std::thread([this, type] {
    if (install_vhci_) install_vhci_(type);
    else WriteLog(0, "USB : no virtual USB host controller on this host");
    SendVHCEInstallationDone();
  });
}

void VideoEncodingControl::SendVHCEInstallationDone() {
  P2PViewerLink* link = p2p_link_.load();
  if (link && link->IsUsbConnected()) {
    WriteLog(0, "USB P2P: sending zavVHCEInstallationDone to viewer");
    link->WriteByteToChannel(172, kP2PMainChannel);
    return;
  }
  WriteLog(0, "USB TCP/LAN: sending zavVHCEInstallationDone to viewer");
  if (sender_) sender_->SendByteToService(172);
}

void VideoEncodingControl::CleanupMonitorThread() {
  if (!monitor_cleaned_.exchange(true)) {
    WriteLog(0, "ZAV : MonitorThread : Cleanup started");
    if (monitor_thread_.joinable()) {
      monitor_run_ = false;
      monitor_wake_.Set();
      WriteLog(0, "BHS : Before cleanup thread.");
      monitor_thread_.join();
      WriteLog(0, "BHS : After cleanup thread.");
    }
    // A monitor the session switched off comes back on with the session's end, and the host may sleep.
    std::lock_guard<std::mutex> g(power_mu_);
    LetSleep();
    if (monitor_off_.exchange(false) && set_power_) set_power_(display::MonitorPower::kOn);
    WriteLog(0, "ZAV : MonitorThread : Cleanup done");
  }
  std::unique_ptr<display::ChangeWatch> watch;
  {
    std::lock_guard<std::mutex> g(watch_mu_);
    watch = std::move(watch_);
  }
  displays_.SetClosing();
  watch.reset();  // waits for a change being handled
}

void VideoEncodingControl::Shutdown() {
  WriteLog(0, "ZAVVideoEncoding:Shutdown() Desktop : Closing================%d", recording_->recording() ? 1 : 0);
  recording_->Shutdown();  // the open segment is dropped
  CleanupMonitorThread();
  encoding_.Shutdown();
}

SessionStatistics VideoEncodingControl::GetSessionStatistics() {
  SessionStatistics s;
  s.codec_type = encoding_.GetCodecType();
  s.viewer_type = viewer_type_;
  s.viewer_version = viewer_build_;
  s.p2p_route = IsP2PActive();
  s.encode_type = encoding_.GetEncodeType();
  s.capture_scale_frames = encoding_.GetCaptureScaleFrameCount();
  s.encoded_frames = encoding_.GetEncodedFrameCount();
  s.sent_frames = static_cast<uint64_t>(encoding_.GetFramesSent());
  s.sent_bytes = static_cast<uint64_t>(encoding_.GetBytesSent());
  s.total_encode_ms = encoding_.GetTotalEncodeTime();
  s.total_frame_ms = encoding_.GetTotalFrameTime();
  s.total_capture_ms = encoding_.GetTotalCaptureTime();
  s.total_scale_ms = encoding_.GetTotalScaleTime();
  s.rtt_count = encoding_.GetRttCount();
  s.average_rtt = encoding_.GetAverageRtt();
  return s;
}

}  // namespace host
