#pragma once
// The host's capture, encode and send object for one viewer session. It chooses capture and encoder,
// runs the grabber, the software capture and encode threads and the sender, paces frames by the
// viewer's acknowledgements and keeps the session statistics.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"
#include "common/gpu/dxgi_hardware_info.h"
#include "host/capture/ffmpeg_ddm_capture.h"
#include "host/capture/magnifier_capture.h"
#include "host/capture/remote_cursor.h"
#include "host/capture/videodriver.h"
#include "host/encoders/hardware_encoders.h"
#include "host/encoding/bitblt_failure_counter.h"
#include "host/encoding/capture_encoder_choice.h"
#include "host/encoding/capture_timing.h"
#include "host/encoding/drag_listener_h2v.h"
#include "host/encoding/encoded_frame_slot.h"
#include "host/encoding/encoding_host.h"
#include "host/encoding/frame_pacing.h"
#include "host/encoding/host_stage_times.h"
#include "host/encoding/software_encoder.h"
#include "host/encoding/video_encoding_communicator.h"
#include "host/encoding/video_frame_sink.h"
#include "host/input/stylus_video_enc_callback.h"
#include "host/p2p/p2p_session_callback.h"
#include "host/p2p/p2p_usb_reader_writer.h"
#include "platform/capture/capture.h"
#include "platform/capture/cursor_watch.h"
#include "platform/capture/desktop_duplication.h"
#include "platform/gpu/gpu_device.h"
#include "platform/ipc/ipc.h"

namespace host {

// The command-line values that initialisation takes (the host frame parses them).
struct EncodingInitArgs {
  bool connection_type_is_1 = false;  // field 1 equals "1"
  int desktop_state = 2;              // 1 Winlogon, 2 Default
  int sound_stats = 0;                // field 4
  int audio_video_support = 0;        // field 5
  int host_pref = 0;                  // field 6
  int sync_remote_cursor = 0;         // field 8
  int relaunch_host = 0;              // field 9
  int sound_continue = 0;             // field 10
  int show_remote_cursor = 0;         // field 11
  int selected_monitor = 1;           // field 12
  int connection_type = 0;            // field 13
  int is_relaunch = 0;                // field 14
  std::string client_resolution;      // field 25
  int copy_paste_enabled = 0;         // field 15
  int session_state = 0;              // field 18
  int recording_enabled = 0;          // field 19
  int viewer_version = 0;             // field 20
  int decode_type = 0;                // field 21
  int block_input = 0;                // field 22
  int signout_state = 0;              // field 24
  std::string proxy_topic;            // field 23
  std::string viewer_resolution;      // field 26: width "*" height
};

// What the object is built on. The capture belongs to the software capture thread.
struct EncodingDeps {
  std::unique_ptr<platform::IScreenCapture> capture;
  // Desktop duplication for the software path; null: every capture is a full grab.
  std::unique_ptr<platform::IDesktopDuplication> duplication;
  // Cursor shape changes for the viewer's own cursor; null: no cursor messages.
  std::unique_ptr<platform::ICursorWatch> cursor_watch;
  std::function<std::unique_ptr<gpu::Device>()> make_capture_device;  // null: the memory device
  display::MirrorDisplay* mirror_devices = nullptr;  // the mirror driver's devices; null: none at all
  IVideoFrameSink* frame_sink = nullptr;
  IServiceLink* service = nullptr;
  IMonitorSource* monitors = nullptr;
  IHardwareEncoderFactory* encoders = nullptr;
  gpu::DXGIHardwareInfo* hardware = nullptr;
  std::string settings_path;          // ZAVSettings.ini
  base::Clock* clock = nullptr;       // null: the process clock
  int encoder_threads = 0;            // libx264 threads (0: its own choice)
  // Sends the oldest chat entry waiting for the viewer; the sender thread calls it once a pass.
  std::function<void()> send_queued_chat;
  // Restarts session recording at the current capture size (recording's ProcessRecording(0, 0, 0)).
  std::function<void()> restart_recording;
  // Set where no encoded frame within the wait (45 s at quality 4 to 6, else 24 s) closes the host; the
  // sender keeps waiting after the call. Unset: the sender waits on while capture is paused.
  std::function<void()> close_on_sender_hang;
  // Ends the main service socket once the sender's loop is over, which ends the session on the host
  // side; null: no socket to end.
  std::function<void()> close_service_socket;
  // The monitor size list the vendor encoders check the duplication size against; without it (the
  // standard edition) they take the duplication's size on the first attempt.
  bool monitor_size_list = true;
  // Whether the system sound streams now (the sound module); null: it never does.
  std::function<bool()> sound_streaming;
  // The Windows version the host reports of itself (the OS facts); duplication needs 6.2 or later.
  uint32_t os_major = 10, os_minor = 0;
  // The rest of the version record: the platform (2: NT) and the product type (1 workstation, 2 domain
  // controller, 3 server).
  uint32_t os_platform_id = 2;
  int os_product_type = 1;
  // The older release: failed full grabs are only logged (and paused), never end the host.
  bool older_release = false;
  // The older release's own capture and encoder choice (its adapter scan); null: the current host's.
  // It ends the process itself when nothing can encode.
  std::function<EncoderChoice(const EncoderChoiceInputs&, IntelEnoderInterface* intel, AmdEncoder* amd)>
      older_choice;
  // The older release's input-desktop switch (its monitor power-off on an AMD machine); null: none.
  std::function<void()> desktop_switch;
  // The input desktop's name as the grabber opens it, empty when it cannot be opened (the current
  // host's check); null: it always opens.
  std::function<std::string()> input_desktop;
  // Opens the lock that every host of the user holds for each capture ("ZAVRegularLock"); null:
  // the captures take no shared lock.
  std::function<std::unique_ptr<platform::ipc::NamedMutex>()> open_regular_lock;
  // The current host's monitor switch of a sign-out relaunch (`ProcessSwitchMonitorSignOut`): the
  // monitor is selected, captured and told to the viewer. Null: none.
  std::function<void(int monitor)> sign_out_switch;
  // A relaunch (launch type 1 or 2) marks the start's monitor texts as asked for again and the
  // relaunch as settling ([ReLaunch] RelaunchHostHW). Null: nothing is marked.
  std::function<void()> mark_relaunch;
  // The older release's own steps of init, each at its place there; null: the current host's steps.
  // Its monitor inventory and the restore of the previous session's modes: the monitor to capture.
  std::function<int()> older_select_monitor;
  // Its start-up messages, which run `choose` (the encoder choice) after them.
  std::function<void(const std::function<void()>& choose)> older_init_desktop_dimensions;
  // Its sign-out handling for the selected monitor, before any thread starts.
  std::function<void(int selected_monitor)> older_sign_out;
};

// The system's class as the capture paths tell systems apart: 2 for Windows 7 and Server 2012, 1 for
// Vista, XP, 2000 and Windows 8, 3 for NT 4 and older, 0 for the rest (8.1, 10 and later) and for a
// platform other than NT; `server` for every product type but a workstation.
struct OsClassification {
  int code = 0;
  bool server = false;
};
OsClassification ClassifyOsVersion(uint32_t platform_id, uint32_t major, uint32_t minor, int product_type);

// The software encoder check's line for the quality level in force ("FFMPEG : 2 selected - check").
std::string CheckEncodeQualityLine(int quality, bool older);
// The switch line names the encoder in use.
std::string SwitchMonitorInitiatedLine(int encode_type, int from, int to);
// The same level as the set-up after a monitor switch names it.
std::string InitEncodingQualityLine(int quality, bool older);

// The parts of the session that serve the encoding object's interfaces: the peer-to-peer viewer link
// (its channels' owner, readers and writers), the drag notice and the stylus channel's view.
struct ViewerLinkParts {
  IP2PSessionCallback* sessions = nullptr;
  IP2PUsbReaderWriter* channels = nullptr;
  IstylusVideoEncCallbk* stylus = nullptr;
};

class ZAVVideoEncoding final : public IP2PSessionCallback,
                               public IDragListnerH2V,
                               public IVideoEncodingCommunicator,
                               public IP2PUsbReaderWriter,
                               public IstylusVideoEncCallbk {
 public:
  static constexpr size_t kSlotBytes = 4'000'000;  // encoded-frame slot and the sender's message buffer
  static constexpr int kMaxPackets = 100;          // packet sizes the slot keeps

  ZAVVideoEncoding(EncodingDeps deps, int viewer_type, int ack_reqd);
  ~ZAVVideoEncoding();
  ZAVVideoEncoding(const ZAVVideoEncoding&) = delete;
  ZAVVideoEncoding& operator=(const ZAVVideoEncoding&) = delete;

  // Takes the command line over, reads the pipeline settings, chooses capture and encoder and starts
  // the threads. Ends the process (exit code 1) when no encoder at all can work. `before_threads`
  // tells the viewer the screen: it runs before the sender exists, so no picture comes ahead of it.
  bool init(const EncodingInitArgs& args, const std::function<void()>& before_threads = {});
  // Stops and joins every thread; the destructor calls it.
  void Shutdown();
  // The session is over: the encoder threads leave their loops (Shutdown joins them).
  void StopSession() { m_sessionRunning = false; }
  // The sender writes [ReLaunch] RelaunchHostHW = "0" again after its next large frame.
  void ClearRelaunchMarker() { m_firstLargeFrameSent = false; }
  // Whether the peer-to-peer channel carries the session now; set while the link lives, cleared
  // (waiting for a reader in progress) before it goes. Unset: the service socket always.
  void SetP2PRouteSource(std::function<bool()> active);
  // Whether a session recording runs now (it reads the software encoder's pictures); unset: never.
  void SetRecordingActiveSource(std::function<bool()> active);
  // Recording restarts 100 ms after the first real frame of a session that records.
  void StartRelaunchRecordThread();

  // Viewer messages: acknowledgement (68) on the service socket or the peer-to-peer channel,
  // key-frame request (126).
  void OnFrameAcknowledged();
  void OnP2PFrameAcknowledged();
  void OnKeyFrameRequest();
  void RequestKeyFrame(bool force_refresh);
  void PauseScreenCapture();
  void ResumeScreenCapture();
  void SetResetFrameAckRequired(bool tcp_pacing, int udp_frames_in_advance);
  // Message 127: draw the cursor into the frames or not. True when leaving the NVIDIA path for it moved
  // the codec to H.264 (the viewer is then to be told the codec profile).
  bool ShowRemoteCursor(bool show);
  bool IsRemoteCursorShown() const { return m_showRemoteCursor.load(); }
  // The next capture delivers a picture even without a change, so it carries the current cursor.
  void RequestCursorRedraw() { RequestRepeatFrame(); }
  // The capture object of the active encode type delivers its next picture even when nothing changed
  // (the software path's, or the Intel, AMD or NVIDIA encoder's); nothing when that object is missing.
  void RequestRepeatFrame();
  // The older release's key-frame walk: while a switch is in progress the grabber leaves the software
  // path's continuous-frame flag as the walk set it.
  void SetSwitchInProgress(bool on) { m_switchInProgress = on; }
  bool IsSwitchInProgress() const { return m_switchInProgress.load(); }
  // The software path's capture delivers every pass (its continuous-frame flag).
  void SetContinuousFrames(bool on);
  bool IsContinuousFrames() const { return m_duplicationAlwaysDeliver.load(); }
  // The host session's lock state, which the cursor messages of the other platforms carry.
  void SetSessionLocked(bool locked);
  RemoteCursor* remote_cursor() { return m_remoteCursor.get(); }
  // Host text for the viewer's clipboard: the sender sends it as message 111 on its next pass.
  void SetOutgoingClipboardText(std::string text);
  // The session kind the start-up read from the settings: an attended (instant) session, and whether
  // the viewer's quality follows the link by itself.
  void SetAttended(bool on) { m_attended = on; }
  bool IsAttended() const { return m_attended.load(); }
  void SetAutoQuality(bool on) { m_autoQuality = on; }
  bool IsAutoQuality() const { return m_autoQuality.load(); }

  // Quality and monitor changes the host frame decides on.
  // Sets the quality level and the software encoder's crf between two encodes.
  void SetSoftwareQuality(int level, const std::string& crf);
  // Hands a viewer's quality (0 to 7) to the active hardware encoder alone, whose encode thread applies
  // it; false when no hardware encoder is active.
  bool SetHardwareQuality(int quality);
  int GetQualityLevel() const { return m_qualityLevel.load(); }
  void SetFramesInAdvance(int udp, int tcp);
  int GetUdpFramesInAdvance() const { return m_pacing.udp_frames_in_advance.load(); }
  int GetTcpFramesInAdvance() const { return m_pacing.tcp_frames_in_advance.load(); }
  int ConfiguredUdpFramesInAdvance() const { return m_udpConfigured.load(); }
  int ConfiguredTcpFramesInAdvance() const { return m_tcpConfigured.load(); }
  void SetSwitchMonitorState(bool state, bool log = true);
  // Moves the capture to `entry` (monitor `monitor`): the capture area, the software encoder rebuilt at
  // the new size and the captured images dropped, all between two encodes. False for an empty area.
  bool SwitchCaptureArea(int monitor, const MonitorEntry& entry);
  void StorePreviousCaptureSize(int width, int height);
  // The user's idle time-out read at init, in minutes; 0 when the user has none.
  int IdleTimeoutMinutes() const { return m_idleTimeoutMinutes.load(); }
  // [General Settings] CursorNew was "1" at init: the pointer moves relatively on several monitors.
  bool IsCursorNewImplementation() const { return m_cursorNew.load(); }
  int SlowTransfer() const { return m_nSlowTransfer.load(); }
  // Held by the capture thread for each picture; whoever rebuilds the capture area holds it first.
  std::mutex& capture_mutex() { return m_captureMutex; }
  // The active encoder's capture learns of the switch to `monitor` (which becomes the current one).
  void NotifyMonitorSwitch(int monitor);

  // Hands the interfaces on to the parts that serve them; a part not set (or cleared) answers as
  // nothing connected. Set before the channels start, cleared once they have ended.
  void SetViewerLinkParts(const ViewerLinkParts& parts);
  void SetDragPart(IDragListnerH2V* drag) { m_parts.drag = drag; }

  // IP2PSessionCallback
  void onP2PHolePunchData(const std::string& pair_info, int channel) override {
    if (auto* p = m_parts.sessions.load()) p->onP2PHolePunchData(pair_info, channel);
  }
  void onP2PConnected(int64_t stream_handle, int channel) override {
    if (auto* p = m_parts.sessions.load()) p->onP2PConnected(stream_handle, channel);
  }
  void onP2PDisconnected(int channel) override {
    if (auto* p = m_parts.sessions.load()) p->onP2PDisconnected(channel);
  }
  void ResumeTCP(bool from_keep_alive, bool second, int channel) override {
    if (auto* p = m_parts.sessions.load()) p->ResumeTCP(from_keep_alive, second, channel);
  }
  void SendPairInfoIfRequierd(int channel) override {
    if (auto* p = m_parts.sessions.load()) p->SendPairInfoIfRequierd(channel);
  }
  bool TimerP2PRestartThreadRequired() override {
    auto* p = m_parts.sessions.load();
    return p && p->TimerP2PRestartThreadRequired();
  }
  void OnP2PReadData(const uint8_t* data, int64_t length, int channel) override {
    if (auto* p = m_parts.sessions.load()) p->OnP2PReadData(data, length, channel);
  }

  // IDragListnerH2V
  void SendDragPath() override {
    if (auto* p = m_parts.drag.load()) p->SendDragPath();
  }
  bool IsP2PConnected() override {
    auto* p = m_parts.drag.load();
    return p && p->IsP2PConnected();
  }

  // IP2PUsbReaderWriter
  bool ReadFromChannel(int64_t length, int channel) override {
    auto* p = m_parts.channels.load();
    return p && p->ReadFromChannel(length, channel);
  }
  int32_t WriteToChannel(const uint8_t* data, int64_t length, uint8_t type, int channel) override {
    auto* p = m_parts.channels.load();
    return p ? p->WriteToChannel(data, length, type, channel) : 0;
  }
  int32_t WriteByteToChannel(uint8_t byte, int channel) override {
    auto* p = m_parts.channels.load();
    return p ? p->WriteByteToChannel(byte, channel) : 0;
  }
  const uint8_t* GetLastReadData(int channel) override {
    auto* p = m_parts.channels.load();
    return p ? p->GetLastReadData(channel) : nullptr;
  }
  int64_t GetLastReadLength(int channel) override {
    auto* p = m_parts.channels.load();
    return p ? p->GetLastReadLength(channel) : 0;
  }
  int32_t WriteRawToChannel(const uint8_t* data, int64_t length, int channel) override {
    auto* p = m_parts.channels.load();
    return p ? p->WriteRawToChannel(data, length, channel) : 0;
  }

  // IstylusVideoEncCallbk
  bool IsStylusP2PConnected() override {
    auto* p = m_parts.stylus.load();
    return p && p->IsStylusP2PConnected();
  }
  int32_t WriteP2PChannel(const uint8_t* data, int64_t length, int channel) override {
    auto* p = m_parts.stylus.load();
    return p ? p->WriteP2PChannel(data, length, channel) : 0;
  }
  bool ReadP2PChannel(int64_t length, int channel) override {
    auto* p = m_parts.stylus.load();
    return p && p->ReadP2PChannel(length, channel);
  }
  const uint8_t* GetP2PReadBuffer(int channel) override {
    auto* p = m_parts.stylus.load();
    return p ? p->GetP2PReadBuffer(channel) : nullptr;
  }
  int64_t GetP2PReadLength(int channel) override {
    auto* p = m_parts.stylus.load();
    return p ? p->GetP2PReadLength(channel) : 0;
  }
  int GetAttachedMonitorCount() override {
    auto* p = m_parts.stylus.load();
    return p ? p->GetAttachedMonitorCount() : 0;
  }
  int32_t GetMonitorLeft() override {
    auto* p = m_parts.stylus.load();
    return p ? p->GetMonitorLeft() : 0;
  }
  int32_t GetMonitorTop() override {
    auto* p = m_parts.stylus.load();
    return p ? p->GetMonitorTop() : 0;
  }

  // Session statistics.
  // The software path's own counts, plus the Intel encoder's while it is the session's encoder.
  uint64_t GetCaptureScaleFrameCount() const;
  uint64_t GetTotalCaptureTime() const;
  uint64_t GetEncodedFrameCount() const;
  uint64_t GetTotalEncodeTime() const;
  uint64_t GetTotalScaleTime() const;  // the Intel encoder's alone: the software path scales in its encode
  uint64_t GetTotalFrameTime() const { return m_totalFrameMs.load(); }
  double GetAverageRtt() const;
  uint64_t GetRttCount() const { return m_rttCount.load(); }
  struct InitResults {
    int intel_status, nvidia_status, amd_status, adapters_used, intel_monitor;
  };
  InitResults GetInitResults() const {
    return {m_intelInitStatus.load(), m_nvidiaInitStatus.load(), m_amdInitStatus.load(), m_adaptersUsed.load(),
            m_intelInitMonitor.load()};
  }
  void AddRttSample(uint64_t ms);
  void SendSessionStatistics();
  int64_t GetFramesSent() const { return m_framesSent.load(); }
  // Frames captured or encoded that never went out (across a pause, a change, an oversize frame).
  int64_t GetFramesDropped() const { return m_framesDropped.load(); }
  int64_t GetBytesSent() const { return m_bytesSent.load(); }

  int GetEncodeType() const { return m_IsHWEnabled.load(); }
  // Times the Intel encoder was initialised again after a capture failure.
  int GetIntelReinitialisations() const { return m_intelReinitialisations.load(); }
  int GetNvidiaReinitialisations() const { return m_nvidiaReinitialisations.load(); }
  bool IsBitBltCapture() const { return m_enableBitBlt.load(); }
  // True when the last capture went through a full grab rather than duplication.
  bool IsGdiPathInUse() const { return m_gdiPathInUse.load(); }
  // Capture through the magnifier (privacy windows left out); turning it on also moves to full grabs.
  void SetMagnifierCapture(bool enable);
  bool IsMagnifierCapture() const { return m_magnifierMode.load(); }
  int GetCurrentMonitor() const { return m_currentMonitor; }
  // The message receiver (m_msg_rec_callback); set once it exists, before the session's first picture
  // can need it, and kept while this object lives.
  void SetMsgReceiverCallback(IRemoteInputBlock* receiver) { m_msg_rec_callback = receiver; }
  // The block-input status: remote input is to be blocked again once capture works (the block does not
  // follow the input to another desktop). The receiver's block requests, the peer-to-peer listener and a
  // capture that fails while input is blocked set it; the capture that blocks again clears it.
  bool GetBlockInputStatus() const { return m_blockInputStatus.load(); }
  void SetBlockInputStatus(bool status) { m_blockInputStatus = status; }
  int GetViewerType() const { return m_viewerType; }
  int GetOsVersionCode() const { return m_osVersionCode; }
  bool IsServerOs() const { return m_isServerOs; }
  int GetFrameSleepMs() const { return m_frameSleepMs.load(); }
  void GetCaptureSize(int& width, int& height) const;
  // The session recording's source: the software encoder's picture (YUV 4:2:0). The size is false
  // when the software path is not the one encoding; the copy takes the encode lock and fails when
  // `dst` is not of the picture's size.
  bool SoftwarePictureSize(int& width, int& height);
  bool CopySoftwarePicture(AVFrame* dst);
  FramePacing& pacing() { return m_pacing; }
  // The session recording hears of the first large frame the sender sends after the start or a monitor
  // switch (its size; true when that started again a recording the switch had stopped) and of every
  // picture the software path encodes. Either may be empty; the calls run under a lock that clearing
  // them waits for.
  void SetRecordingObservers(std::function<bool(size_t sent_bytes)> first_large_frame,
                             std::function<void()> picture_encoded);

  // IVideoEncodingCommunicator
  bool IsRunning() override { return m_sessionRunning.load(); }
  void NotifyFrameEncoded() override { m_encodeDoneEvent.Set(); }
  // X has no separate secure desktop: the check only notes a desktop that cannot be opened, and the
  // older release's switch does its own work.
  bool SwitchToInputDesktop() override;
  bool IsDebugLogEnabled() override { return m_debugLog.load(); }
  void OnIntelCaptureDone() override { m_intelCaptureDoneEvent.Set(); }
  void OnNvidiaCaptureDone() override { m_nvidiaCaptureDoneEvent.Set(); }
  void SavePreviousScreenSize() override;
  bool ReturnPacingCredit() override;
  bool GetSwitchMonitorState() override { return m_switchMonitorState.load(); }
  bool IsResolutionChanging() override { return m_resolutionChanging.load(); }
  void SetResolutionChanging(bool changing) { m_resolutionChanging = changing; }
  // A resolution the viewer asked for took effect: the next Intel set-up starts from a fresh capture.
  void MarkViewerResolutionApplied() { m_viewerResolutionApplied = true; }
  bool IsViewerResolutionApplied() const { return m_viewerResolutionApplied.load(); }
  bool IsCapturePaused() override { return m_IsScreenCapturePause.load(); }
  bool IsAbove1080p() override { return m_isAbove1080p.load(); }
  int32_t GetCodecType() override { return m_codecType.load(); }
  void SetCodecType(int32_t codec) override;
  void SetBitBltCapture(bool enable) override;
  // The full-screen capture made ready (at start and again after a display change).
  bool InitDesktopCapture();
  // The primary display device the last capture set-up found.
  std::string GetPrimaryDisplayDevice() {
    std::lock_guard<std::mutex> g(m_captureAreaLock);
    return m_primaryDisplayDevice;
  }
  bool GetSignOutState() override { return m_signOutState.load(); }
  void SetEncWidthAndHeight(int width, int height, bool suppress) override;
  std::vector<std::pair<int, int>> GetMonitorSizeList() override;

  // While the system sound streams, pictures carry the time (milliseconds since 1970, the clock of the
  // sound frames' stamps), so the viewer can hold the sound to the picture; otherwise 1, which tells
  // the viewer to leave the sound alone.
  int64_t PictureTimeStamp() const;

 private:
  void RelaunchRecordThread();  // restarts the recording at the capture size 100 ms later
  // A failed capture notes a block of remote input that is on; `said` is the capture path's line.
  void NoteInputBlock(const char* said);
  // A capture that worked blocks remote input again while the status says so and the block still holds.
  void ReapplyInputBlock(const char* said);
  base::Clock& clock() const { return m_clock ? *m_clock : base::GetClock(); }
  // The Intel encoder whose counts join the statistics: only while encode type 1 is in force.
  const IntelEnoderInterface* StatisticsIntelEncoder() const;

  // Software encoder set-up (first time, and again after a monitor or resolution change). The older
  // release's set-ups are InitCodec, ResetCodec and CheckEncodingEx: the same work in its own log words.
  bool InitFfmpegEncoder(int width, int height);
  bool ResetFfmpegEncoder(int width, int height);
  bool CheckEncodeInit();
  bool InitCodec(int width, int height);
  bool ResetCodec(int width, int height);
  bool CheckEncodingEx();
  // The edition's check; its result is m_softwareEncoderUsable.
  bool CheckSoftwareEncoder();
  bool OpenCheckCodec(int width, int height, bool older);
  bool OpenResetCodec(int width, int height, bool older);
  bool RunEncoderCheck(bool older);
  bool InitEncodingEx();
  void CleanupEncodingEx();
  void SelectCaptureAndEncoder();

  // Capture and encode steps.
  bool CaptureDesktop();
  bool CaptureScreenGdi();
  bool CaptureMagnifier();
  // The magnifier's next picture (the privacy windows left out), null when none came in time.
  std::unique_ptr<MagnifierCapture::Frame> GrabMagnifierFrame(int* width, int* height);
  bool CaptureScreenDuplication();
  // Holds the duplication's read while the running encode is expected to outlast it; returns the time held.
  int64_t HoldReadForEncode();
  int InitialiseDuplication();
  // Before the capture thread frees or remakes the converted surface.
  void DropConvertedPicture();
  void PopulateListWithNewCapturedScreen();
  void EncodeStep();
  void EncodeCapturedScreen(const platform::BgraFrame& image);
  bool WaitOrStop(base::Event& event);
  void Pause(int64_t ms) { m_stopEvent.Wait(ms); }

  // Threads.
  void GrabberThread();
  void SoftwareRound();
  void HardwareRound(int& retry_count);
  // Flushes, closes and initialises the Intel encoder again; false when that fails.
  // `switch_monitor`: the older release keeps the encoder's capture object and moves it to the
  // current monitor (its offsets) instead of making a fresh one.
  bool ReinitialiseIntelEncoder(bool switch_monitor = false, bool resolution_reset = false);
  bool ReinitialiseIntelWithRetries(int& retry_count, bool switch_monitor = false, bool resolution_reset = false);
  // Destroys and initialises the NVIDIA encoder again; `status` is the failed capture's, 0 when the
  // encoder was never ready. False when the initialisation fails.
  // `keep_capture`: the capture may be kept on the device (no release asked for); the set-up decides.
  bool ReinitialiseNvidiaEncoder(int status, bool keep_capture = false);
  void LeaveHardwareEncoding();
  void SenderThread();
  bool SendFrame(const VideoFrame& frame);
  bool IsP2PRouteActive();
  bool IsRecordingActive();
  void SendQueuedCursor();
  void SendPendingClipboardText();
  void FfmpegCaptureThread();
  void FfmpegEncodeThread();

  EncodingDeps m_deps;
  base::Clock* m_clock;
  const int m_viewerType;
  const bool m_ackReqd;
  int m_osVersionCode = 0;  // set by the constructor, read-only after it
  bool m_isServerOs = false;
  std::string m_iniFilePath;

  // Flags shared between the threads.
  std::atomic<bool> m_sessionRunning{false};
  std::atomic<bool> m_isRunning{false};       // the sender runs
  std::atomic<bool> m_sendSideEnded{false};
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_IsHWEnabled{1};
  std::atomic<int> m_codecType{0};
  std::atomic<bool> m_IsScreenCapturePause{false};
  std::atomic<bool> m_resolutionChanging{false};
  std::atomic<bool> m_viewerResolutionApplied{false};
  std::atomic<bool> m_switchMonitorState{false};
  std::atomic<bool> m_signOutState{false};
  std::atomic<bool> m_debugLog{false};
  std::atomic<bool> m_attended{false};
  std::atomic<bool> m_autoQuality{false};
  std::atomic<bool> m_showRemoteCursor{false};
  std::atomic<bool> m_cursorRedrawRequested{false};
  std::atomic<bool> m_enableBitBlt{false};
  std::atomic<bool> m_prevBitBlt{false};
  std::atomic<bool> m_gdiPathInUse{false};
  std::atomic<bool> m_softwareEncoderUsable{false};
  std::atomic<bool> m_hwEncoderReady{false};
  void KeepInitResults(const EncoderChoice& c);
  std::atomic<int> m_intelInitStatus{0};  // the last Intel InitializeX result of the choice (0 = success)
  // The choice's other results, kept as it left them (cleared at each choice; the AMD one only the older
  // release's choice can set); the adapter count is what the last InitializeX reported.
  std::atomic<int> m_nvidiaInitStatus{0};
  std::atomic<int> m_amdInitStatus{0};
  std::atomic<int> m_adaptersUsed{0};
  std::atomic<int> m_intelInitMonitor{-1};  // the monitor of the last Intel initialisation; -1 before one
  std::atomic<bool> m_hardwareAllowed{true};
  std::atomic<bool> m_keyFrameNeeded{false};
  std::atomic<bool> m_resumeCreditPending{false};
  std::atomic<IRemoteInputBlock*> m_msg_rec_callback{nullptr};
  std::atomic<bool> m_blockInputStatus{false};
  std::atomic<bool> m_ffmpegKeyFrameRequested{false};
  std::atomic<bool> m_skipPacing{false};
  std::atomic<bool> m_FirstImageCapture{false};
  std::atomic<bool> m_no_capture_error{true};
  std::atomic<bool> m_ffmpeg_cap_scaled{false};
  std::atomic<bool> m_set_encode_from_cap_thread{false};
  std::atomic<bool> m_firstLargeFrameSent{false};
  bool m_lastP2PState = false;  // the sender thread's own
  std::mutex m_recordingActiveMu;
  std::function<bool()> m_recordingActive;
  std::mutex m_p2pRouteMu;
  std::function<bool()> m_p2pRouteActive;
  // The command line's recording restarts once per process: after a monitor switch the recording the
  // switch stopped resumes, and a second start would toggle it off again.
  bool m_relaunchRecordStarted = false;  // the sender thread's own
  std::mutex m_recordingObserverMu;
  std::function<bool(size_t)> m_onFirstLargeFrame;
  std::function<void()> m_onPictureEncoded;
  std::atomic<int> m_frameSleepMs;
  std::atomic<int64_t> m_ackTimer{100};
  std::atomic<int> m_screenWidth{0}, m_screenHeight{0};
  std::atomic<int> m_scaledWidth{0}, m_scaledHeight{0};
  std::atomic<int> m_prevScreenWidth{0}, m_prevScreenHeight{0};
  int m_monitorLeft = 0, m_monitorTop = 0;  // with the screen size: under m_captureAreaLock once running
  std::string m_MonitorName;
  std::atomic<int> m_currentMonitor{1};
  std::atomic<int> m_qualityLevel{4};
  std::atomic<int> m_udpConfigured{2}, m_tcpConfigured{2};
  bool m_web_frame_cnt_adv = false;
  VideoFrameForm m_frameForm = VideoFrameForm::kPacketList;
  EncodingInitArgs m_args;
  int m_viewer_width = 0, m_viewer_height = 0;
  bool m_useVppEncoder = false;  // the scaling Intel encoder: it is given the viewer's size
  int m_emptyFrameCount = 0;

  // Statistics.
  std::atomic<uint64_t> m_capturedFrames{0}, m_captureTimeMs{0}, m_encodedFrames{0}, m_encodeTimeMs{0};
  std::atomic<uint64_t> m_totalFrameMs{0};
  std::atomic<uint64_t> m_rttSum{0}, m_rttCount{0};
  std::atomic<int64_t> m_bytesSent{0}, m_framesSent{0}, m_framesDropped{0};

  // Events (auto-reset unless noted).
  base::Event m_ffmpegCaptureStartEvent, m_ffmpegCaptureDoneEvent, m_ffmpegEncodeStartEvent,
      m_ffmpeg_encode_finish_event, m_intelCaptureDoneEvent, m_nvidiaCaptureDoneEvent, m_encodeDoneEvent,
      m_encoded_frame_ready_event, m_capture_encode_start_event;
  base::Event m_grabberResumeEvent, m_senderResumeEvent;  // manual-reset
  // Set when an encode step ends; the duplication's read waits on it (HoldReadForEncode).
  base::Event m_encodeIdleEvent;
  std::atomic<int64_t> m_encodeStartUs{-1};  // the running encode step's start, -1 when none runs
  CaptureTiming m_captureTiming;
  FramePacing m_pacing;

  // Locks, in the order they may be taken.
  std::mutex m_ffmpegEncodeLock;
  std::mutex m_capturedScreensLock;
  std::mutex m_encode_lock;
  std::mutex m_encodedBufferMutex;
  std::mutex m_captureStateLock;
  std::mutex m_clipboardTextLock;  // the text and its flag change together
  std::string m_clipboardText;
  bool m_clipboardChanged = false;
  std::atomic<bool> m_duplicationAvailable{true};  // Windows 8 or later
  std::atomic<int> m_idleTimeoutMinutes{0};
  std::atomic<bool> m_cursorNew{false};
  std::atomic<int> m_nSlowTransfer{0};
  std::mutex m_captureMutex;  // one grab at a time; taken before every other lock here
  struct {
    std::atomic<IP2PSessionCallback*> sessions{nullptr};
    std::atomic<IP2PUsbReaderWriter*> channels{nullptr};
    std::atomic<IDragListnerH2V*> drag{nullptr};
    std::atomic<IstylusVideoEncCallbk*> stylus{nullptr};
  } m_parts;
  std::mutex m_captureAreaLock;  // the captured rectangle, read by the capture thread at every grab
  std::string m_primaryDisplayDevice;  // under m_captureAreaLock
  // Held for each capture: every host of the user opens the same one, so their captures never overlap.
  std::unique_ptr<platform::ipc::NamedMutex> m_regularLock;
  std::mutex m_gdiCaptureLock;  // each capture proper (duplication or full grab), inside the regular lock

  // Software path.
  SoftwareEncoder m_encoder;
  platform::BgraFrame m_grabBuffer;     // the capture thread's own
  platform::BgraFrame m_captureRecord;  // the latest image; swapped in under m_encode_lock
  // Duplication hands the encoder its converted surface in place, under m_encode_lock: the capture
  // converts into it only while no encode reads it.
  bool m_recordIsYuv = false;  // under m_encode_lock: the latest image is the converted surface
  struct ConvertedPicture {
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int linesizes[3] = {0, 0, 0};
    uint64_t version = 0;  // the surface's content (DuplicationCapture::surface_version)
    SoftwareEncoder::PictureChange change;  // what its last conversion changed
  };
  // Under m_encode_lock: the surface's planes; null when there is none of the encoder's size (none
  // yet, a monitor switch, the capture made anew).
  ConvertedPicture m_converted;
  std::unique_ptr<FFmpegDDMCapture> m_ffmpegDuplication;  // the capture thread's
  int m_duplicationAdapters = 0;
  int m_duplicationFailures = 0, m_duplicationSecondCounter = 0;
  int m_lastInitialisingResult = 0;
  std::atomic<bool> m_duplicationResetRequested{false};
  // The capture thread's word on its duplication after each capture, for the grabber's fall-backs.
  std::atomic<bool> m_duplicationInUse{false};
  std::atomic<int> m_duplicationFailureCount{0};
  std::atomic<bool> m_duplicationAlwaysDeliver{true};
  std::atomic<bool> m_switchInProgress{false};
  // The older release: a monitor switch on the Intel path, taken up by the grabber's next round.
  std::atomic<bool> m_intelSwitchPending{false};
  std::atomic<bool> m_magnifierMode{false};  // the grabber's word to the duplication
  std::deque<const platform::BgraFrame*> m_capturedScreens;
  BitBltFailureCounter m_bitbltFailures;
  int64_t m_frameIndex = 0;

  EncodedFrameSlot m_slot;
  // The sender's copy of the frame; not cleared, so only the pages frames reach become resident.
  std::unique_ptr<uint8_t[]> m_messageBuffer;
  base::Event m_stopEvent;               // manual-reset: set at shutdown; every pause waits on it

  // Hardware encoders.
  std::shared_ptr<IntelEnoderInterface> m_intelEncoder;
  std::thread m_intelSessionCheck;  // a session check that outlived the choice's wait; joined at the end
  std::atomic<int> m_intelReinitialisations{0};
  std::atomic<int> m_nvidiaReinitialisations{0};
  std::atomic<bool> m_isAbove1080p{false};  // the display offers a mode wider than 1920 and one taller than 1080
  std::unique_ptr<NvEncoder> m_nvEncoder;
  std::unique_ptr<AmdEncoder> m_amdEncoder;

  // The mirror driver: built and torn down with the object; its driver mode is never entered.
  std::unique_ptr<VIDEODRIVER> m_videoDriver;
  std::unique_ptr<HostStageTimes> m_stageTimes;
  std::unique_ptr<RemoteCursor> m_remoteCursor;  // null: no cursor thread runs  // null unless the settings ask for stage times

  std::thread m_captureThread, m_encodeThread, m_senderThread, m_grabberThread;
  std::thread m_relaunchRecordThread;  // started by the sender thread, joined at shutdown
};

}  // namespace host
