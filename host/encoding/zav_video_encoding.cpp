#include "host/encoding/zav_video_encoding.h"

#include "host/capture/frame_cursor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/process_exit.h"
#include "host/capture/magnifier_capture.h"
#include "host/encoders/encoder_display_params.h"
#include "host/encoders/nvenc_encoder.h"
#include "platform/display/display.h"
#include "platform/memory/large_pages.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace host {
namespace {

constexpr int kExitNoEncoder = 1;
// Lost screen access ends the session as every other end does, with 0.
constexpr int kExitCaptureLost = 0;
constexpr uint8_t kHostClipboardTextMessage = 111;
constexpr size_t kMaxHostClipboardText = 1'000'000;

std::string ReadSetting(const std::string& path, const char* section, const char* key, const char* def = "",
                        size_t size = 8) {
  return base::ReadIniString(path, section, key, def, size);
}

}  // namespace

ZAVVideoEncoding::ZAVVideoEncoding(EncodingDeps deps, int viewer_type, int ack_reqd)
    : m_deps(std::move(deps)),
      m_clock(m_deps.clock),
      m_viewerType(viewer_type),
      m_ackReqd(ack_reqd != 0),
      m_frameSleepMs(ack_reqd != 0 ? 3 : 10),
      m_ffmpegCaptureStartEvent(base::ResetKind::kAuto, false, m_clock),
      m_ffmpegCaptureDoneEvent(base::ResetKind::kAuto, false, m_clock),
      m_ffmpegEncodeStartEvent(base::ResetKind::kAuto, false, m_clock),
      m_ffmpeg_encode_finish_event(base::ResetKind::kAuto, false, m_clock),
      m_intelCaptureDoneEvent(base::ResetKind::kAuto, false, m_clock),
      m_nvidiaCaptureDoneEvent(base::ResetKind::kAuto, false, m_clock),
      m_encodeDoneEvent(base::ResetKind::kAuto, false, m_clock),
      m_encoded_frame_ready_event(base::ResetKind::kAuto, false, m_clock),
      m_capture_encode_start_event(base::ResetKind::kAuto, false, m_clock),
      m_grabberResumeEvent(base::ResetKind::kManual, false, m_clock),
      m_senderResumeEvent(base::ResetKind::kManual, false, m_clock),
      m_encodeIdleEvent(base::ResetKind::kAuto, false, m_clock),
      m_pacing(m_clock),
      m_encoder(m_deps.encoder_threads),
      m_stopEvent(base::ResetKind::kManual, false, m_clock) {
  m_iniFilePath = m_deps.settings_path;
  m_bitbltFailures.SetOlderRule(m_deps.older_release);
  m_stageTimes = HostStageTimes::FromSettings(m_iniFilePath);
  // The mirror driver classifies the same version record the host reports everywhere else; this
  // program runs only on x86-64.
  const OsVersionFacts facts{m_deps.os_platform_id == 2, static_cast<int>(m_deps.os_major),
                               static_cast<int>(m_deps.os_minor), m_deps.os_product_type == 1, true};
  m_videoDriver = std::make_unique<VIDEODRIVER>(m_deps.mirror_devices, [facts] { return facts; }, m_iniFilePath);
  if (!m_deps.older_release) WriteLog(0, "MONITOR : Setting monitor at Constructor.");
  m_currentMonitor = 1;
  const OsClassification os =
      ClassifyOsVersion(m_deps.os_platform_id, m_deps.os_major, m_deps.os_minor, m_deps.os_product_type);
  m_osVersionCode = os.code;
  m_isServerOs = os.server;
  WriteLog(0, "ZAV : Desktop : ZAVVideoEncoding - OSVersion [%d]", m_osVersionCode);
}

OsClassification ClassifyOsVersion(uint32_t platform_id, uint32_t major, uint32_t minor, int product_type) {
  OsClassification os;
  if (platform_id != 2) return os;
  WriteLog(0, "ZAV : Desktop :   [%d][%d][%d]", product_type, static_cast<int>(major), static_cast<int>(minor));
  os.server = product_type != 1;
  if (major == 6 && minor == 1) {
    os.code = 2;
  } else if (major == 6 && minor == 0) {
    os.code = 1;
  } else if (major == 6 && minor == 2) {
    const bool server = product_type == 3 || product_type == 2;
    if (server) WriteLog(0, "ZAV : Desktop : ZAVVideoEncoding 2 2012 server");
    os.code = server ? 2 : 1;
  } else if (major == 5 && minor <= 2) {
    os.code = 1;
  } else if (major <= 4) {
    os.code = 3;
  }
  return os;
}

ZAVVideoEncoding::~ZAVVideoEncoding() {
  Shutdown();
  if (m_intelSessionCheck.joinable()) {
    WriteLog(0, "INTEL : waiting for the session check to end");
    m_intelSessionCheck.join();
  }
  if (m_IsHWEnabled.load() == gpu::kEncodeIntel && m_intelEncoder) {
    m_intelEncoder->FlushEncoder();
    m_intelEncoder->CloseResources();
  } else if (m_IsHWEnabled.load() == gpu::kEncodeAmd && m_amdEncoder) {
    m_amdEncoder->Terminate();
  } else if (m_IsHWEnabled.load() == gpu::kEncodeNvidia) {
    WriteLog(0, "NVIDIA : Calling DestroyEncoder at step : 6");
    if (m_nvEncoder) m_nvEncoder->DestroyEncoder();
  }
}

bool ZAVVideoEncoding::WaitOrStop(base::Event& event) {
  while (!m_stopping.load()) {
    if (event.Wait(-1)) return !m_stopping.load();
  }
  return false;
}

void ZAVVideoEncoding::Shutdown() {
  if (m_stopping.exchange(true)) return;
  m_sessionRunning = false;
  m_isRunning = false;
  m_sendSideEnded = true;
  m_stopEvent.Set();
  // A thread may wait on the same event more than once on its way out, so keep waking until all
  // have ended.
  std::atomic<bool> joined{false};
  std::thread waker([&] {
    while (!joined.load()) {
      for (base::Event* e : {&m_ffmpegCaptureStartEvent, &m_ffmpegCaptureDoneEvent, &m_ffmpegEncodeStartEvent,
                             &m_ffmpeg_encode_finish_event, &m_encodeDoneEvent, &m_encoded_frame_ready_event,
                             &m_capture_encode_start_event, &m_grabberResumeEvent, &m_senderResumeEvent})
        e->Set();
      m_pacing.WakeAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (std::thread* t : {&m_grabberThread, &m_senderThread, &m_encodeThread, &m_captureThread, &m_relaunchRecordThread})
    if (t->joinable()) t->join();
  if (m_remoteCursor) m_remoteCursor->Stop();
  joined = true;
  waker.join();
}

bool ZAVVideoEncoding::init(const EncodingInitArgs& args, const std::function<void()>& before_threads) {
  m_args = args;
  const bool older = m_deps.older_release;
  m_frameForm = protocol::ChooseVideoFrameForm(args.audio_video_support, m_viewerType);
  if (older) {
    // The older release knows no viewer size and keeps no GPU-detection state.
    WriteLog(0, "ZAVVideoEncoding::init DecoderType =======%d , BlockRemoteInput : %d", args.decode_type,
             args.block_input == 1 ? 1 : 0);
  } else {
    auto star = args.viewer_resolution.find('*');
    if (star != std::string::npos) {
      m_viewer_width = std::atoi(args.viewer_resolution.substr(0, star).c_str());
      m_viewer_height = std::atoi(args.viewer_resolution.substr(star + 1).c_str());
    }
    WriteLog(0, "ZAVVideoEncoding::init capture ====VIEWER_WIDTH : %d, VIEWER_HEIGHT = %d", m_viewer_width,
             m_viewer_height);
    if (m_deps.hardware) m_deps.hardware->SelectActiveHardware();
  }
  m_signOutState = args.signout_state != 0;

  // Frames in advance: the configured values apply only on connection type 1.
  const std::string& ini = m_iniFilePath;
  int udp_configured = std::atoi(ReadSetting(ini, "General Settings", "frame_count", m_viewerType == 13 ? "13" : "14").c_str());
  const char* tcp_default = (m_viewerType == 13 || m_viewerType == 14 || m_viewerType == 16) ? "5"
                            : m_viewerType == 15                                            ? "4"
                                                                                            : "8";
  int tcp_configured = std::atoi(ReadSetting(ini, "General Settings", "tcp_frame_count", tcp_default).c_str());
  m_web_frame_cnt_adv = ReadSetting(ini, "General Settings", "web_advanced_frame", "0") == "1";
  const bool use_configured = args.connection_type == 1;
  m_udpConfigured = udp_configured;
  m_tcpConfigured = tcp_configured;
  m_pacing.udp_frames_in_advance = use_configured ? udp_configured : 2;
  m_pacing.tcp_frames_in_advance = use_configured ? tcp_configured : 2;
  WriteLog(0, "ZAVVideoEncoding::init capture ============%d======UDP==frame in advance", m_pacing.udp_frames_in_advance.load());
  WriteLog(0, "ZAVVideoEncoding::init: capture ============%d======TCP==frame in advance", m_pacing.tcp_frames_in_advance.load());
  WriteLog(0, "ZAVVideoEncoding::init: capture m_web_frame_cnt_adv============%d======TCP==frame in advance",
           m_web_frame_cnt_adv ? 1 : 0);
  WriteLog(0, "Zovizuvo : Connection type :  %d , Launch type : %d, CPEnable : %d , Recording : %d",
           args.connection_type, args.is_relaunch, args.copy_paste_enabled, args.recording_enabled);
  m_hardwareAllowed = true;

  // A relaunch whose previous session never got a real frame out runs without hardware encoding.
  if (args.relaunch_host == 1 && ReadSetting(ini, "ReLaunch", "RelaunchHostHW") == "1") {
    m_hardwareAllowed = false;
    WriteLog(0, "Relaunch without sending any frame hardware encoding :false");
  } else {
    base::WriteIniString(ini, "ReLaunch", "RelaunchHostHW", "1");
  }
  if (args.relaunch_host == 1) WriteLog(0, "SignOut Send Dimensions");

  m_sessionRunning = true;
  m_isRunning = true;
  m_hwEncoderReady = false;
  WriteLog(0, "Init : Desktop : Current %d", args.desktop_state);
  m_resolutionChanging = false;
  m_qualityLevel = 4;
  m_IsScreenCapturePause = false;
  m_enableBitBlt = false;

  // The captured monitor.
  m_currentMonitor = m_deps.older_select_monitor ? m_deps.older_select_monitor() : args.selected_monitor;
  MonitorEntry entry;
  bool have = m_deps.monitors && m_deps.monitors->GetMonitor(m_currentMonitor, entry);
  if (!have && m_deps.monitors && m_deps.monitors->GetMonitor(1, entry)) {
    m_currentMonitor = 1;
    have = true;
  }
  if (!have) {
    int w = 0, h = 0;
    if (m_deps.capture) m_deps.capture->GetScreenSize(w, h);
    entry = MonitorEntry{0, 0, w, h, "screen"};
  }
  m_monitorLeft = entry.left;
  m_monitorTop = entry.top;
  m_screenWidth = m_scaledWidth = entry.width;
  m_screenHeight = m_scaledHeight = entry.height;
  m_MonitorName = entry.device_name;
  m_showRemoteCursor = args.show_remote_cursor != 0;

  m_debugLog = ReadSetting(ini, "General Settings", "debug_desktop") == "1";
  WriteLog(0, m_debugLog ? "---------------------DEBUG_LOG ENABLED---------------------"
                         : "---------------------DEBUG_LOG DISABLED--------------------");
  WriteLog(0, "ZAV : Desktop INIT: 4");

  if (m_deps.open_regular_lock) m_regularLock = m_deps.open_regular_lock();
  if (m_deps.encoders) {
    const bool vpp = !older && m_viewerType == 11 && args.viewer_version > 7695 &&
                     (m_currentMonitor == 1 || m_currentMonitor == 2) && m_viewer_width > 0 && m_viewer_height > 0 &&
                     (m_scaledWidth >= 3840 || m_scaledHeight >= 2160);
    m_useVppEncoder = vpp;
    m_intelEncoder = m_deps.encoders->CreateIntelEncoder(vpp);
    m_intelEncoder->StartThreads(this);
    m_amdEncoder = m_deps.encoders->CreateAmdEncoder(this);
    m_intelEncoder->SetEnableSW(ReadSetting(ini, "General Settings", "enablesw") == "1");
  }
  WriteLog(0, "ZAV : Desktop INIT: 5");
  const bool relaunch = args.is_relaunch == 1 || args.is_relaunch == 2;
  if (relaunch) {
    if (m_deps.mark_relaunch) m_deps.mark_relaunch();
    base::WriteIniString(ini, "ReLaunch", "Session_Monitor", "1");
  }

  std::string profile = ReadSetting(ini, "encoder", "profile", "1");
  WriteLog(0, "ZAVVideoEncoding::init encode type ==========%s", profile.c_str());
  if (args.decode_type == 0 || (args.decode_type == 1 && profile == "0") ||
      (args.decode_type == 1 && profile == "1" && m_IsHWEnabled.load() <= 0)) {
    SetCodecType(0);
    WriteLog(0, "ZAVVideoEncoding::init encode type is H264");
  } else if (args.decode_type == 1 && profile == "1") {
    SetCodecType(1);
    WriteLog(0, "ZAVVideoEncoding::init encode type is H265 MAIN");
  }

  if (!older && relaunch) {
    WriteLog(0, "MONITOR : desktop got relaunch : relaunch type : %d, and state : %d", args.is_relaunch,
             args.relaunch_host);
    const int monitor = args.relaunch_host == 2 && args.is_relaunch == 2 ? 1 : m_currentMonitor.load();
    if (m_deps.sign_out_switch) m_deps.sign_out_switch(monitor);
  }

  if (display::DisplaySystem* displays = display::GetDisplaySystem()) {
    display::DisplayTopology topology;
    if (displays->GetTopology(topology)) m_isAbove1080p = OffersModeAbove1080p(topology);
  }
  if (m_deps.older_init_desktop_dimensions) {
    m_deps.older_init_desktop_dimensions([this] { SelectCaptureAndEncoder(); });
  } else {
    SelectCaptureAndEncoder();
  }
  if (m_deps.older_sign_out) m_deps.older_sign_out(m_currentMonitor.load());

  // The cursor object exists before the sender, which reads it; its threads start after the others.
  CursorMetrics cursor_metrics{};
  if (m_deps.cursor_watch) {
    cursor_metrics = RemoteCursor::InitCursorMetrics(m_deps.cursor_watch.get());
    m_remoteCursor = std::make_unique<RemoteCursor>(*m_deps.cursor_watch, args.sync_remote_cursor, cursor_metrics);
    m_remoteCursor->SetSessionLocked(args.session_state == 1);
  }

  m_duplicationAvailable = m_deps.os_major > 6 || (m_deps.os_major == 6 && m_deps.os_minor > 1);
  const std::string user = ReadSetting(ini, "RegSettings", "Username", "", 512);
  m_idleTimeoutMinutes = 0;
  if (ReadSetting(ini, user.c_str(), "Idle_timeout_status") == "1") {
    const int minutes = std::atoi(ReadSetting(ini, user.c_str(), "idle_timeout_minutes", "30", 32).c_str());
    m_idleTimeoutMinutes = minutes > 0 ? minutes : 30;
    WriteLog(0, "ZAV : Settings : Inactivity Timeout : %d", m_idleTimeoutMinutes.load());
  }

  if (before_threads) before_threads();
  WriteLog(0, "Launching grab and send thread");
  if (m_viewerType != 5) WriteLog(0, "AudioVideoSync : RemoteSound is %d", args.sound_stats);
  m_captureThread = std::thread(&ZAVVideoEncoding::FfmpegCaptureThread, this);
  m_encodeThread = std::thread(&ZAVVideoEncoding::FfmpegEncodeThread, this);
  m_senderThread = std::thread(&ZAVVideoEncoding::SenderThread, this);
  // The grabber's shared picture of the screen is made while it waits to start.
  if (m_deps.duplication && !m_enableBitBlt.load() && !m_magnifierMode.load())
    m_deps.duplication->PrepareSharedPicture((m_screenWidth.load() + 1) & ~1, (m_screenHeight.load() + 1) & ~1);
  Pause(100);
  m_grabberThread = std::thread(&ZAVVideoEncoding::GrabberThread, this);
  WriteLog(0, "Launching grab and send thread:%d ", m_viewerType);
  Pause(100);

  if (m_remoteCursor) {
    const RemoteCursor::Thread kind =
        RemoteCursor::ChooseThread(m_viewerType, args.sync_remote_cursor, cursor_metrics.wide, cursor_metrics.tall);
    if (kind != RemoteCursor::Thread::kNone) m_remoteCursor->Start(kind, [this] { return m_frameSleepMs.load(); });
  }

  if (ReadSetting(ini, "General Settings", "bitblt") == "1") {
    m_enableBitBlt = true;
    WriteLog(0, older ? "Bitblt : Init : Under general settings bitblt set true capture happen with bitblt."
                      : "BITBLT : Init : Under general settings bitblt set true capture happen with bitblt.");
  }
  m_nSlowTransfer = std::atoi(ReadSetting(ini, "General Settings", "slow", "0").c_str());
  WriteLog(0, "m_nSlowTransfer value :  %d", m_nSlowTransfer.load());
  // The cursor watch is the change hook: without one (no display, or no XFixes) there is no hook to
  // install, and the session goes on without shape messages.
  if (!m_deps.cursor_watch) WriteLog(0, "SetWinEventHook Error =%ld", -1L);
  const std::string cursor_new = ReadSetting(ini, "General Settings", "CursorNew");
  m_cursorNew = cursor_new == "1";
  WriteLog(0, "ZAV: InitialiseCursor strIsCursorNew = %s", cursor_new.c_str());
  WriteLog(0, "ZAV: InitialiseCursor IsCursorNewImplimentation = %d", cursor_new == "1" ? 1 : 0);
  return true;
}

void ZAVVideoEncoding::SelectCaptureAndEncoder() {
  m_switchMonitorState = false;
  m_softwareEncoderUsable = CheckSoftwareEncoder();
  EncoderChoiceInputs in;
  in.viewer_type = m_viewerType;
  in.bitblt_setting = ReadSetting(m_iniFilePath, "General Settings", "bitblt");
  in.host_hw_setting = ReadSetting(m_iniFilePath, "Advanced Settings", "HostHW");
  in.host_pref = m_args.host_pref;
  in.software_usable = m_softwareEncoderUsable;
  // Headless means no adapter to duplicate. On X the screen itself is the duplication's adapter, so a
  // display without graphics hardware (no RandR provider) is headless only when duplication cannot open.
  in.headless = m_deps.monitors ? m_deps.monitors->IsHeadlessMachine() && !m_deps.duplication : false;
  in.physical_monitor_attached = m_deps.monitors ? m_deps.monitors->IsPhysicalMonitorAttached() : true;
  in.enable_bitblt = m_enableBitBlt;
  in.hardware_allowed = m_hardwareAllowed ? 1 : 0;
  in.show_remote_cursor = m_showRemoteCursor;
  in.debug_log = m_debugLog;
  in.current_monitor = m_currentMonitor;
  in.monitor_name = m_MonitorName;
  in.scaled_width = m_scaledWidth;
  in.scaled_height = m_scaledHeight;
  in.intel_width = m_useVppEncoder ? m_viewer_width : m_scaledWidth.load();
  in.intel_height = m_useVppEncoder ? m_viewer_height : m_scaledHeight.load();
  in.connection_type = m_args.connection_type;

  if (m_deps.older_choice) {
    const EncoderChoice c = m_deps.older_choice(in, m_intelEncoder.get(), m_amdEncoder.get());
    m_IsHWEnabled = c.encode_type;
    m_enableBitBlt = c.enable_bitblt;
    m_hwEncoderReady = c.hw_encoder_ready;
    KeepInitResults(c);
    return;
  }
  gpu::DXGIHardwareInfo* hw = m_deps.hardware;
  std::unique_ptr<gpu::DXGIHardwareInfo> none;
  if (!hw) {
    none = std::make_unique<gpu::DXGIHardwareInfo>("");
    hw = none.get();
  }
  std::unique_ptr<IHardwareEncoderFactory> unavailable;
  IHardwareEncoderFactory* factory = m_deps.encoders;
  if (!factory) {
    unavailable = CreateUnavailableEncoderFactory();
    factory = unavailable.get();
  }
  CaptureEncoderChooser chooser(*hw, *factory, this, clock());
  EncoderChoice c = chooser.SelectCaptureAndEncoder(in, m_intelEncoder, m_nvEncoder);
  if (std::thread check = chooser.TakeSessionCheck(); check.joinable()) {
    if (m_intelSessionCheck.joinable()) m_intelSessionCheck.join();
    m_intelSessionCheck = std::move(check);
  }
  m_IsHWEnabled = c.encode_type;
  m_enableBitBlt = c.enable_bitblt;
  m_hwEncoderReady = c.hw_encoder_ready;
  KeepInitResults(c);
  if (c.fatal) {
    base::ProcessExit::Exit(kExitNoEncoder);
  }
}

void ZAVVideoEncoding::KeepInitResults(const EncoderChoice& c) {
  m_intelInitStatus = c.intel_status;
  m_nvidiaInitStatus = c.nvidia_status;
  m_amdInitStatus = c.amd_status;
  m_adaptersUsed = c.adapters_used;
  if (c.intel_init_monitor != -1) m_intelInitMonitor = c.intel_init_monitor;
}

// ---- software encoder set-up ----

bool ZAVVideoEncoding::InitFfmpegEncoder(int width, int height) { return OpenCheckCodec(width, height, false); }

bool ZAVVideoEncoding::InitCodec(int width, int height) { return OpenCheckCodec(width, height, true); }

bool ZAVVideoEncoding::OpenCheckCodec(int width, int height, bool older) {
  if (older) WriteLog(0, "Checking CODEC");
  if (m_intelEncoder && m_intelEncoder->GetEnableSW()) {
    WriteLog(0, older ? "Intel Software is Enabled - Skippng CODEC Init - check"
                      : "FFMPEG : Intel Software is Enabled - Skippng CODEC Init.");
    return false;
  }
  if (m_encoder.Open(width, height, width, height, SoftwareEncoder::kInitialCrf,
                     older ? kOlderInitCodecTexts : kCurrentCodecTexts) != SoftwareEncoder::OpenResult::kOk)
    return false;
  m_screenWidth = m_scaledWidth = width;
  m_screenHeight = m_scaledHeight = height;
  return true;
}

bool ZAVVideoEncoding::ResetFfmpegEncoder(int width, int height) { return OpenResetCodec(width, height, false); }

bool ZAVVideoEncoding::ResetCodec(int width, int height) { return OpenResetCodec(width, height, true); }

bool ZAVVideoEncoding::OpenResetCodec(int width, int height, bool older) {
  if (older) WriteLog(0, "Restting CODEC");
  if (m_intelEncoder && m_intelEncoder->GetEnableSW()) {
    WriteLog(0, older ? "Intel Software is Enabled - Skippng CODEC Init"
                      : "FFMPEG : Intel Software is Enabled - Skippng CODEC Init.");
    return false;
  }
  if (!older) WriteLog(0, "FFMPEG : Restting Codec Encoder.");
  if (m_encoder.Open(width, height, m_screenWidth, m_screenHeight, SoftwareEncoder::kResetCrf,
                     older ? kOlderResetCodecTexts : kCurrentResetCodecTexts) != SoftwareEncoder::OpenResult::kOk) {
    Pause(2000);
    base::ProcessExit::Exit(kExitNoEncoder);
  }
  return true;
}

namespace {
std::string QualityLevelWord(int quality) {
  switch (quality) {
    case 0: return "Better Speed";
    case 1: case 2: case 3: case 5: case 6: return std::to_string(quality);
    default: return "Default";
  }
}
}  // namespace

std::string SwitchMonitorInitiatedLine(int encode_type, int from, int to) {
  const char* kind = encode_type == gpu::kEncodeIntel    ? "INTEL : "
                     : encode_type == gpu::kEncodeAmd    ? "AMD : "
                     : encode_type == gpu::kEncodeNvidia ? "NVIDIA :"
                                                         : "FFMPEG : ";
  char line[160];
  std::snprintf(line, sizeof line, "SWITCH_MONITOR : %sSwitchMonitor Initiated ( Switch from monitor %d to %d )", kind,
                from, to);
  return line;
}

std::string CheckEncodeQualityLine(int quality, bool older) {
  return (older ? "ZAV : Desktop : InitEncodingEx: " : "FFMPEG : ") + QualityLevelWord(quality) + " selected - check";
}

std::string InitEncodingQualityLine(int quality, bool older) {
  return (older ? "ZAV : Desktop : InitEncodingEx: " : "FFMPEG : InitEncodingEx: ") + QualityLevelWord(quality) +
         " selected";
}

bool ZAVVideoEncoding::CheckSoftwareEncoder() {
  return m_deps.older_release ? CheckEncodingEx() : CheckEncodeInit();
}

bool ZAVVideoEncoding::CheckEncodeInit() { return RunEncoderCheck(false); }

// Registering the codecs first, as the older library needed, has no counterpart: current FFmpeg
// registers them itself.
bool ZAVVideoEncoding::CheckEncodingEx() { return RunEncoderCheck(true); }

bool ZAVVideoEncoding::RunEncoderCheck(bool older) {
  if (older) WriteLog(0, "ZAV : Desktop : Check Encoding START");
  WriteLog(0,
           older ? "Check - Actual height: %d, width: %d; scalled height: %d, width: %d: pseudo height: %d, width: %d"
                 : "FFMPEG : Actual height: %d, width: %d; scalled height: %d, width: %d: pseudo height: %d, width: %d",
           m_screenHeight.load(), m_screenWidth.load(), m_scaledHeight.load(), m_scaledWidth.load(),
           m_screenHeight.load(), m_screenWidth.load());
  const bool ok = older ? InitCodec(m_screenWidth, m_screenHeight) : InitFfmpegEncoder(m_screenWidth, m_screenHeight);
  WriteLog(0, "%s", CheckEncodeQualityLine(m_qualityLevel.load(), older).c_str());
  if (!ok) return false;
  SoftwareEncoder::PictureFailure failure = SoftwareEncoder::PictureFailure::kNone;
  if (!(m_intelEncoder && m_intelEncoder->GetEnableSW()) && !m_encoder.AllocatePicture(&failure)) {
    const bool frame = failure == SoftwareEncoder::PictureFailure::kFrame;
    if (older)
      WriteLog(0, frame ? "Could not allocate video frame - check" : "Could not allocate the video frame data - check");
    else
      WriteLog(0, frame ? "FFMPEG : Could not allocate video frame - check"
                        : "FFMPEG : Could not allocate the video frame data - check");
    return false;
  }
  WriteLog(0, "End of Check Encode INIt");
  return true;
}

bool ZAVVideoEncoding::InitEncodingEx() {
  const bool older = m_deps.older_release;
  if (older) {
    WriteLog(0, "ZAV : Desktop : Init Encoding START");
    WriteLog(0, "Actual height: %d, width: %d; Scaleld height: %d, width: %d; pseudo height: %d, width: %d",
             m_screenHeight.load(), m_screenWidth.load(), m_scaledHeight.load(), m_scaledWidth.load(),
             m_screenHeight.load(), m_screenWidth.load());
  }
  if (!m_softwareEncoderUsable) {
    WriteLog(0, "Skipping Default as NOT supported");
    return false;
  }
  if (!older) {
    WriteLog(0, "FFMPEG : Initialize Codec Encoder.");
    WriteLog(0, "FFMPEG : Actual height: %d, width: %d; Scaleld height: %d, width: %d; pseudo height: %d, width: %d",
             m_screenHeight.load(), m_screenWidth.load(), m_scaledHeight.load(), m_scaledWidth.load(),
             m_screenHeight.load(), m_screenWidth.load());
  }
  if (older)
    ResetCodec(m_scaledWidth, m_scaledHeight);
  else
    ResetFfmpegEncoder(m_screenWidth, m_screenHeight);
  WriteLog(0, "%s", InitEncodingQualityLine(m_qualityLevel.load(), older).c_str());
  SoftwareEncoder::PictureFailure failure = SoftwareEncoder::PictureFailure::kNone;
  if (!m_encoder.AllocatePicture(&failure)) {
    const bool frame = failure == SoftwareEncoder::PictureFailure::kFrame;
    if (older)
      WriteLog(0, frame ? "Could not allocate video frame" : "Could not allocate the video frame data");
    else
      WriteLog(0, frame ? "FFMPEG : Could not allocate video frame" : "FFMPEG : Could not allocate the video frame data");
    Pause(2000);
    base::ProcessExit::Exit(kExitNoEncoder);
  }
  WriteLog(0, "End of Encode INIt");
  return true;
}

bool ZAVVideoEncoding::SoftwarePictureSize(int& width, int& height) {
  std::lock_guard<std::mutex> g(m_ffmpegEncodeLock);
  const bool software = m_IsHWEnabled.load() == 0 || m_currentMonitor == 0 || IsRecordingActive();
  if (!software || !m_softwareEncoderUsable.load() || !m_encoder.has_picture()) return false;
  width = m_encoder.picture()->width;
  height = m_encoder.picture()->height;
  return true;
}

bool ZAVVideoEncoding::CopySoftwarePicture(AVFrame* dst) {
  // The encode step holds this lock while it fills and encodes the picture, and a monitor switch while
  // it reallocates it, so the copy is always of one whole picture.
  std::lock_guard<std::mutex> g(m_ffmpegEncodeLock);
  // The capture thread converts the next image into its surface under this one.
  std::lock_guard<std::mutex> picture_guard(m_encode_lock);
  AVFrame* pic = m_encoder.has_picture() ? m_encoder.picture() : nullptr;
  if (!pic || !dst || pic->width != dst->width || pic->height != dst->height || pic->format != dst->format) return false;
  if (!m_recordIsYuv) return av_frame_copy(dst, pic) >= 0;
  if (!m_converted.planes[0]) return false;
  av_image_copy(dst->data, dst->linesize, m_converted.planes, m_converted.linesizes, AV_PIX_FMT_YUV420P, dst->width,
                dst->height);
  return true;
}

void ZAVVideoEncoding::CleanupEncodingEx() {
  WriteLog(0, "ZAV : Desktop : CleanupEncodingEx START");
  m_encoder.Cleanup(m_viewerType != 5);
}

// ---- capture ----

bool ZAVVideoEncoding::InitDesktopCapture() {
  // The whole-screen images are sized by the first grab that uses them: while duplication captures,
  // they would only hold 8 MB each (33 MB at 4K) of zeros.
  if (!m_deps.capture) WriteLog(0, "ZAV : Desktop : Error: InitDesktopCapture: GetDC()Failed");
  WriteLog(0, "ZAV : Desktop : InitDesktopCapture 0");
  if (m_deps.monitors) {
    std::string primary;
    try {
      primary = m_deps.monitors->FindPrimaryDisplayDevice();
    } catch (const std::exception&) {
      // The set-up goes on without it, as it does without the screen.
      WriteLog(0, "ZAV : Desktop : InitDesktopCapture: GetPrimaryDevice - exception");
    }
    std::lock_guard<std::mutex> g(m_captureAreaLock);
    m_primaryDisplayDevice = primary;
  }
  return m_deps.capture != nullptr;
}

bool ZAVVideoEncoding::CaptureDesktop() {
  // Every host of the user opens the same lock, so their captures never overlap, whichever road each
  // takes; the capture lock is taken inside it.
  const bool held = m_regularLock && m_regularLock->Lock(-1) != platform::ipc::WaitResult::kFailed;
  struct Release {
    platform::ipc::NamedMutex* lock;
    ~Release() {
      if (lock && !lock->Unlock()) WriteLog(0, "ZAV : Desktop : CaptureDesktop: Release Error");
    }
  } release{held ? m_regularLock.get() : nullptr};
  std::lock_guard<std::mutex> gdi_guard(m_gdiCaptureLock);
  // Duplication unless the session moved to full grabs, the system predates it (Windows 8), or several
  // adapters would have to be joined.
  const bool gdi = m_magnifierMode.load() || m_enableBitBlt.load() || !m_deps.duplication || !m_duplicationAvailable.load() ||
                   (m_duplicationAdapters >= 2 && m_currentMonitor.load() == 0);
  if (!gdi) {
    m_gdiPathInUse = false;
    return CaptureScreenDuplication();
  }
  m_gdiPathInUse = true;
  if (m_ffmpegDuplication) {
    // Its device belongs to this thread; nothing else will use it now.
    DropConvertedPicture();
    m_ffmpegDuplication.reset();
  }
  return CaptureScreenGdi();
}

std::unique_ptr<MagnifierCapture::Frame> ZAVVideoEncoding::GrabMagnifierFrame(int* width, int* height) {
  *width = *height = 0;
  MagnifierCapture& magnifier = MagnifierCapture::GetInstance();
  if (!magnifier.IsInitialized() && !magnifier.Initialize()) return nullptr;
  magnifier.Capture();
  return magnifier.WaitForFrame(clock(), width, height);
}

bool ZAVVideoEncoding::CaptureMagnifier() {
  MagnifierCapture& magnifier = MagnifierCapture::GetInstance();
  if (!magnifier.IsInitialized()) {
    WriteLog(0, "Magnifier not initialized, reinitializing...");
    if (!magnifier.Initialize()) return false;
  }
  int width = 0, height = 0;
  std::unique_ptr<MagnifierCapture::Frame> frame = GrabMagnifierFrame(&width, &height);
  if (!frame) return false;
  if (width != m_screenWidth.load() || height != m_screenHeight.load()) {
    WriteLog(0, "Frame size mismatch - skipping copy");
    return false;
  }
  m_grabBuffer.Resize(width, height);
  std::memcpy(m_grabBuffer.pixels.data(), frame->pixels.data(), static_cast<size_t>(width) * height * 4);
  std::lock_guard<std::mutex> g(m_encode_lock);
  std::swap(m_grabBuffer, m_captureRecord);
  m_recordIsYuv = false;
  return true;
}

bool ZAVVideoEncoding::CaptureScreenGdi() {
  if (m_magnifierMode.load()) return CaptureMagnifier();
  if (MagnifierCapture::GetInstance().IsInitialized()) MagnifierCapture::GetInstance().Uninitialize();
  if (!m_deps.capture) return false;
  platform::CaptureRect rect;
  {
    std::lock_guard<std::mutex> g(m_captureAreaLock);
    rect = {m_monitorLeft, m_monitorTop, m_screenWidth, m_screenHeight};
  }
  const int64_t grab_start_us = m_stageTimes ? HostStageTimes::NowUs() : 0;
  platform::CaptureResult r = m_deps.capture->Grab(rect, m_grabBuffer);
  const int64_t grab_us = m_stageTimes ? HostStageTimes::NowUs() - grab_start_us : 0;
  CaptureFailureDecision d = m_bitbltFailures.OnResult(r);
  if (r == platform::CaptureResult::kOk) {
    if (m_showRemoteCursor.load()) {
      platform::CursorImage cursor;
      const bool showing = m_deps.capture->GetCursorImage(cursor);
      if (!DrawCursorOnFrame(m_grabBuffer, cursor, showing, rect.x, rect.y))
        WriteLog(0, "Exception : ShowRemoteCursor : CURSOR_SHOWING : Failed DrowIconEx");
    }
    std::lock_guard<std::mutex> g(m_encode_lock);
    std::swap(m_grabBuffer, m_captureRecord);
    m_recordIsYuv = false;
    if (m_stageTimes) m_stageTimes->OnCaptured(grab_start_us, grab_us);
    return true;
  }
  WriteLog(0, "ZAV : Desktop : Bitblt failed %d", SystemErrorOf(r));
  if (d.sleep_ms) Pause(d.sleep_ms);
  if (d.fatal) {
    WriteLog(0, "ZAV : Desktop closing m_bitblt_fail_cnt=%d", d.count);
    Pause(500);
    base::ProcessExit::Exit(kExitCaptureLost);
  }
  return false;
}

int ZAVVideoEncoding::InitialiseDuplication() {
  DropConvertedPicture();
  m_ffmpegDuplication = std::make_unique<FFmpegDDMCapture>(
      DuplicationDeps{m_deps.duplication.get(), m_deps.make_capture_device, m_clock, !m_deps.older_release});
  m_ffmpegDuplication->SetStopFlag(&m_stopping);
  m_ffmpegDuplication->SetResetRequestFlag(&m_duplicationResetRequested);
  m_duplicationAdapters = 0;
  int left, top;
  std::string name;
  {
    std::lock_guard<std::mutex> g(m_captureAreaLock);
    left = m_monitorLeft;
    top = m_monitorTop;
    name = m_MonitorName;
  }
  const int result = m_ffmpegDuplication->InitialisingDevice(
      &m_duplicationFailures, &m_duplicationSecondCounter, m_currentMonitor.load(), name, &m_duplicationAdapters,
      m_showRemoteCursor.load(), left, top, m_debugLog.load(), m_args.connection_type);
  if (m_ffmpegDuplication->inner()) m_ffmpegDuplication->inner()->m_alwaysDeliver = true;
  return result;
}

bool ZAVVideoEncoding::CaptureScreenDuplication() {
  const int64_t start_us = HostStageTimes::NowUs();
  m_lastInitialisingResult = 1;
  auto initialise = [&](const char* extended_text) {
    m_lastInitialisingResult = InitialiseDuplication();
    if ((m_duplicationAdapters > 1 && m_currentMonitor.load() == 0) || m_lastInitialisingResult == 3) {
      WriteLog(0, "%s", extended_text);
      return false;
    }
    if (m_lastInitialisingResult == 2 || m_lastInitialisingResult == 0) {
      m_enableBitBlt = true;
      WriteLog(0,
               m_deps.older_release ? "FFMPEG : Initialising Device Failed : Error : %d, Switching to bitblt"
                                    : "FFMPEG : Initialising Device Failed : Error : %d, Switching to BITBLT",
               m_lastInitialisingResult);
      return false;
    }
    return true;
  };
  if (!m_ffmpegDuplication && !initialise(m_deps.older_release ? " FFMPEG : Switch type : EXTENDED_MONITOR, going with bitblt."
                                                               : "FFMPEG : Switch type : EXTENDED_MONITOR, going with BITBLT."))
    return false;
  if (m_duplicationResetRequested.exchange(false)) m_ffmpegDuplication->RequestReset();
  if (m_ffmpegDuplication->IsResetRequired() && IsResolutionChanging()) {
    m_resolutionChanging = false;
    DropConvertedPicture();
    if (DuplicationCapture* inner = m_ffmpegDuplication->inner()) {
      inner->ReleaseDirectXDevice();
      inner->ReleaseYUVShaders();
      inner->ReleaseYUVSurface();
    }
    m_ffmpegDuplication.reset();
    WriteLog(0, "FFMPEG : deleted directx capture module.");
    if (!initialise(" FFMPEG : Switch type : Extended monitor.")) return false;
  } else if (m_ffmpegDuplication->IsResetRequired() && m_ffmpegDuplication->inner()) {
    // A monitor switch: the same outputs, another one of them.
    Pause(100);
    int left, top;
    std::string name;
    {
      std::lock_guard<std::mutex> g(m_captureAreaLock);
      left = m_monitorLeft;
      top = m_monitorTop;
      name = m_MonitorName;
    }
    DropConvertedPicture();
    if (m_ffmpegDuplication->inner()->Initialize(m_currentMonitor.load(), name, m_showRemoteCursor.load(),
                                                 m_args.connection_type, left, top) < 0) {
      WriteLog(0, "FFMPEG : Reintialized YUV objects failed during Switch monitor.");
      return false;
    }
    m_ffmpegDuplication->ClearReset();
  }
  if (!m_ffmpegDuplication || m_lastInitialisingResult != 1 || !m_ffmpegDuplication->inner()) {
    WriteLog(0, "FFMPEG : Exception before going to D3D class.");
    m_resolutionChanging = true;
    return false;
  }
  const int64_t held_us = HoldReadForEncode();
  const int64_t read_start_us = HostStageTimes::NowUs();
  CursorRecord cursor;
  if (m_showRemoteCursor.load() && m_deps.capture) cursor.showing = m_deps.capture->GetCursorImage(cursor.image);
  m_ffmpegDuplication->inner()->SetDrawCursor(m_showRemoteCursor.load());
  m_ffmpegDuplication->inner()->m_alwaysDeliver =
      m_duplicationAlwaysDeliver.load() || m_cursorRedrawRequested.exchange(false);
  const int code = m_ffmpegDuplication->Capture(m_showRemoteCursor.load() ? &cursor : nullptr, GetSignOutState());
  if (code == 0) m_captureTiming.OnRead(HostStageTimes::NowUs() - read_start_us - m_ffmpegDuplication->last_wait_us());
  if (code != 0) {
    if (code == kCaptureBlackScreen) m_enableBitBlt = true;
    WriteLog(0, "FFMPEG : Capture failed from DDM.");
    m_resolutionChanging = true;
    NoteInputBlock("BLOCKINPUT : ffmpeg BRI status is : TRUE.");
    return false;
  }
  int width, height;
  {
    std::lock_guard<std::mutex> g(m_captureAreaLock);
    width = m_screenWidth;
    height = m_screenHeight;
  }
  // The capture stage is the work done, as for a grab: neither the wait for a change nor the wait for
  // the encoder to let go of its picture is counted.
  int64_t work_us = HostStageTimes::NowUs() - start_us - held_us - m_ffmpegDuplication->last_wait_us();
  // The encoder reads the converted surface itself, so the conversion waits until the encode that
  // reads it has ended.
  std::lock_guard<std::mutex> g(m_encode_lock);
  const int64_t convert_start_us = HostStageTimes::NowUs();
  const AVCodecContext* encoder = m_encoder.has_picture() ? m_encoder.context() : nullptr;
  if (!encoder) return false;
  // A monitor switch made the encoder anew at another size after this image was taken.
  if (encoder->width != width || encoder->height != height) {
    m_converted = {};
    return false;
  }
  m_converted = {};
  if (!m_ffmpegDuplication->ScaleAfterCapture() ||
      !m_ffmpegDuplication->ConvertedPlanes(m_converted.planes, m_converted.linesizes, width, height)) {
    m_converted = {};
    WriteLog(0, m_deps.older_release ? "FFMPEG : ScaleAfterCapture failed moving to bitblt"
                                     : "FFMPEG : ScaleAfterCapture failed moving to BITBLT");
    return false;
  }
  ReapplyInputBlock("BLOCKINPUT : Initiated from ffmpeg graber thread.");
  if (m_converted.linesizes[0] <= 0) {
    WriteLog(0, "FFMPEG : image size is less than 0 so try again.");
    return false;
  }
  m_converted.version = m_ffmpegDuplication->converted_version();
  if (const DuplicationCapture* inner = m_ffmpegDuplication->inner()) {
    m_converted.change.since = inner->previous_version();
    for (const gpu::PixelRect& r : inner->converted_rects())
      m_converted.change.rects.push_back({r.x, r.y, r.width, r.height});
  }
  work_us += HostStageTimes::NowUs() - convert_start_us;
  m_recordIsYuv = true;
  if (m_stageTimes) m_stageTimes->OnCaptured(start_us + held_us, std::max<int64_t>(0, work_us));
  return true;
}

void ZAVVideoEncoding::NoteInputBlock(const char* said) {
  IRemoteInputBlock* receiver = m_msg_rec_callback.load();
  if (!receiver || !receiver->IsInputBlocked()) return;
  m_blockInputStatus = true;
  WriteLog(0, "%s", said);
}

void ZAVVideoEncoding::ReapplyInputBlock(const char* said) {
  IRemoteInputBlock* receiver = m_msg_rec_callback.load();
  if (!receiver || !GetBlockInputStatus()) return;
  // A block the viewer has lifted meanwhile is not put back.
  if (!receiver->IsInputBlocked()) {
    SetBlockInputStatus(false);
    return;
  }
  WriteLog(0, "%s", said);
  receiver->BlockRemoteInput(true);
  SetBlockInputStatus(false);
}

int64_t ZAVVideoEncoding::HoldReadForEncode() {
  const int64_t begin_us = HostStageTimes::NowUs();
  for (;;) {
    const int64_t started_us = m_encodeStartUs.load();
    const int64_t now_us = HostStageTimes::NowUs();
    if (started_us < 0 || m_stopping.load()) return now_us - begin_us;
    const int64_t hold_us = m_captureTiming.HoldUs(now_us - started_us);
    if (hold_us <= 0) return now_us - begin_us;
    // Woken early when the encode ends; a wake left over from an earlier encode only loops.
    m_encodeIdleEvent.Wait((hold_us + 999) / 1000);
  }
}

void ZAVVideoEncoding::DropConvertedPicture() {
  std::lock_guard<std::mutex> g(m_encode_lock);
  m_converted = {};
}

void ZAVVideoEncoding::PopulateListWithNewCapturedScreen() {
  std::lock_guard<std::mutex> g(m_capturedScreensLock);
  const bool software = m_IsHWEnabled.load() == 0 || m_currentMonitor == 0 || IsRecordingActive();
  m_capturedScreens.clear();
  if (software) m_capturedScreens.push_back(&m_captureRecord);
  if (m_debugLog) WriteLog(0, "DEBUG : PopulateListWithNewCapturedScreen");
}

bool ZAVVideoEncoding::SwitchToInputDesktop() {
  if (m_deps.desktop_switch) m_deps.desktop_switch();
  // No access-denied case exists here, so the Rodiru edition's pause line never follows this one.
  if (m_deps.input_desktop && m_deps.input_desktop().empty())
    WriteLog(0, "DESKTOP_STATE : OpenInputDesktop at graber thread : Error : %d", 0);
  return false;
}

void ZAVVideoEncoding::FfmpegCaptureThread() {
  WriteLog(0, "===================StartFFmpegCaptureThread===============created");
  while (!m_sendSideEnded.load()) {
    if (!WaitOrStop(m_ffmpegCaptureStartEvent)) break;
    if (m_ffmpeg_cap_scaled.load()) continue;
    m_no_capture_error = true;
    if (m_debugLog) WriteLog(0, "ffmpeg capture started");
    SwitchToInputDesktop();
    const int64_t t0 = clock().NowMs();
    bool ok;
    {
      std::lock_guard<std::mutex> capture(m_captureMutex);
      ok = CaptureDesktop();
    }
    {
      const DuplicationCapture* inner = m_ffmpegDuplication ? m_ffmpegDuplication->inner() : nullptr;
      m_duplicationInUse = inner != nullptr;
      m_duplicationFailureCount = inner ? inner->m_failureCount.load() : 0;
    }
    if (m_debugLog) WriteLog(0, "StartFFmpegCaptureThread::waiting for m_encode_lock");
    {
      std::lock_guard<std::mutex> g(m_encode_lock);
      m_no_capture_error = ok;
    }
    if (m_debugLog) WriteLog(0, "StartFFmpegCaptureThread::released m_encode_lock");
    if (ok) {
      m_ffmpeg_cap_scaled = true;
      m_captureTimeMs += static_cast<uint64_t>(clock().NowMs() - t0);
      ++m_capturedFrames;
    }
    {
      std::lock_guard<std::mutex> g(m_captureStateLock);
      if (m_debugLog)
        WriteLog(0,
                 "StartFFmpegCaptureThread::ffmpeg capture completedm_set_encode_from_cap_thread===%d m_no_capture_error = "
                 "%d m_ffmpeg_cap_scaled===%d",
                 m_set_encode_from_cap_thread.load() ? 1 : 0, m_no_capture_error.load() ? 1 : 0,
                 m_ffmpeg_cap_scaled.load() ? 1 : 0);
      if (ok && m_ffmpeg_cap_scaled.load() && m_set_encode_from_cap_thread.load()) {
        m_set_encode_from_cap_thread = false;
        m_ffmpegEncodeStartEvent.Set();
      } else if (!ok && m_set_encode_from_cap_thread.load()) {
        m_set_encode_from_cap_thread = false;
        m_ffmpeg_encode_finish_event.Set();
        if (m_debugLog) WriteLog(0, "StartFFmpegCaptureThread======set event m_capture_encode_start_event");
      }
    }
    if (!m_FirstImageCapture.load()) m_ffmpegCaptureDoneEvent.Set();
  }
  DropConvertedPicture();
  m_ffmpegDuplication.reset();  // its device belongs to this thread
}

// ---- encode ----

void ZAVVideoEncoding::FfmpegEncodeThread() {
  WriteLog(0, "StartFFmpegEncodeThread  for bitblt started");
  while (!m_sendSideEnded.load()) {
    if (!WaitOrStop(m_ffmpegEncodeStartEvent)) break;
    if (!m_softwareEncoderUsable.load()) {
      WriteLog(0, "ffmpeg NOT supported StartFFmpegEncodeThread Terminated");
      // The grabber waits for this request's end.
      m_ffmpeg_encode_finish_event.Set();
      return;
    }
    bool has_image = m_ffmpeg_cap_scaled.load();
    if (!has_image) {
      std::lock_guard<std::mutex> g(m_captureStateLock);
      if (m_ffmpeg_cap_scaled.load()) {
        if (m_debugLog) WriteLog(0, "StartFFmpegEncodeThread::ffmpeg capture happened so call encode");
        has_image = true;
      } else if (!m_no_capture_error.load()) {
        if (m_debugLog)
          WriteLog(0, "StartFFmpegEncodeThread::ffmpeg capture has some issue so SetEvent(thisClass->m_ffmpeg_encode_finish_event ");
        m_ffmpeg_encode_finish_event.Set();
      } else {
        m_set_encode_from_cap_thread = true;
        if (m_debugLog) WriteLog(0, "StartFFmpegEncodeThread::ffmpeg capture still happening so wait for encode");
      }
    }
    if (has_image && (IsCapturePaused() || m_resumeCreditPending.load())) {
      // An image taken across a pause is stale: throw it away and start again from a key frame.
      m_keyFrameNeeded = false;
      RequestKeyFrame(false);
      if (m_debugLog) WriteLog(0, "StartFFmpegEncodeThread::ENCODE THREAD: discard captured scaled frame and recapture");
      m_set_encode_from_cap_thread = false;
      ++m_framesDropped;
      m_ffmpeg_encode_finish_event.Set();
      m_ffmpeg_cap_scaled = false;
      m_resumeCreditPending = false;
      m_ffmpegCaptureStartEvent.Set();
      if (m_debugLog) WriteLog(0, "StartFFmPegEncodeThread===222===set event m_capture_encode_start_event");
      m_capture_encode_start_event.Set();
      continue;
    }
    const bool encode = has_image;
    if (encode) {
      PopulateListWithNewCapturedScreen();
      m_prevScreenWidth = m_screenWidth.load();
      m_prevScreenHeight = m_screenHeight.load();
      m_prevBitBlt = m_enableBitBlt.load();
      EncodeStep();
    }
  }
}

void ZAVVideoEncoding::EncodeStep() {
  std::lock_guard<std::mutex> encode_guard(m_ffmpegEncodeLock);
  size_t entries;
  {
    std::lock_guard<std::mutex> g(m_capturedScreensLock);
    entries = m_capturedScreens.size();
  }
  const bool software = m_IsHWEnabled.load() == 0 || m_currentMonitor == 0 || IsRecordingActive();
  if (entries == 0 || !software) {
    if (m_debugLog) WriteLog(0, "StartFFmpegEncodeThread::encoded list is empty");
    m_skipPacing = true;
    m_ffmpeg_encode_finish_event.Set();
    return;
  }
  if (m_debugLog) {
    const AVCodecContext* c = m_encoder.has_context() ? m_encoder.context() : nullptr;
    WriteLog(0,
             "StartFFmpegEncodeThread::ffmpeg encode started encodingwidth==%d screenwidth==%d====encodingheight==%d==="
             "screenheight===%d",
             c ? c->width : 0, m_screenWidth.load(), c ? c->height : 0, m_screenHeight.load());
  }
  m_set_encode_from_cap_thread = false;
  m_ffmpeg_cap_scaled = false;
  // The next image is captured while this one is encoded.
  const int64_t step_start_us = HostStageTimes::NowUs();
  m_encodeStartUs = step_start_us;
  m_ffmpegCaptureStartEvent.Set();
  for (size_t i = 0; i < entries; ++i) {
    std::unique_lock<std::mutex> list_lock(m_capturedScreensLock);
    if (m_capturedScreens.empty()) break;
    const platform::BgraFrame* image = m_capturedScreens.front();
    m_capturedScreens.pop_front();
    if (!image) {
      if (m_debugLog) WriteLog(0, "StartFFmpegEncodeThread::tempPGDI is NULL");
      continue;
    }
    list_lock.unlock();
    const int64_t t0 = clock().NowMs();
    {
      if (m_debugLog) WriteLog(0, "StartFFmpegEncodeThread::waiting for m_encode_lock");
      std::lock_guard<std::mutex> g(m_encode_lock);
      if (m_debugLog) WriteLog(0, "StartFFmpegEncodeThread::received m_encode_lock");
      EncodeCapturedScreen(*image);  // or the YUV record, whichever is the latest
    }
    ++m_encodedFrames;
    m_encodeTimeMs += static_cast<uint64_t>(clock().NowMs() - t0);
  }
  m_captureTiming.OnEncoded(HostStageTimes::NowUs() - step_start_us);
  m_encodeStartUs = -1;
  m_encodeIdleEvent.Set();
  m_ffmpeg_encode_finish_event.Set();
  if (m_debugLog) WriteLog(0, "StartFFmpegEncodeThread::ffmpeg encode completed");
}

void ZAVVideoEncoding::EncodeCapturedScreen(const platform::BgraFrame& image) {
  if (!m_encoder.has_picture()) return;
  // An image taken before a monitor switch has the old size, and a picture made anew by the switch
  // holds no image yet; the converter is set up for the new size.
  const AVFrame* pic = m_encoder.picture();
  const int width = m_recordIsYuv ? pic->width : image.width;
  const int height = m_recordIsYuv ? pic->height : image.height;
  if ((m_recordIsYuv && !m_converted.planes[0]) || width != m_screenWidth.load() || height != m_screenHeight.load()) {
    ++m_framesDropped;
    RequestKeyFrame(false);
    return;
  }
  const int64_t encode_start_us = m_stageTimes ? HostStageTimes::NowUs() : 0;
  if (!m_recordIsYuv) {
    if (!m_encoder.Convert(image.pixels.data(), image.stride, image.height)) {
      WriteLog(0, "FFMPEG : converting the %dx%d image failed", image.width, image.height);
      return;
    }
    if (m_debugLog) WriteLog(0, "DEBUG : Scaling BitBlt Image of Size %d", image.stride * image.height);
  }
  const bool key = m_ffmpegKeyFrameRequested.exchange(false);
  // The viewer plays the picture against the sound by this stamp, so it is the moment of the encode,
  // not of the send.
  const int64_t stamp = PictureTimeStamp();
  bool dropped = false;
  auto on_packet = [&](const AVPacket& pkt) {
    if (m_debugLog) WriteLog(0, "DEBUG : Encoded Data Size %d", pkt.size);
    if (m_stageTimes) m_stageTimes->OnEncoded(pkt.pts, HostStageTimes::NowUs() - encode_start_us);
    if (IsCapturePaused()) {
      m_pacing.ReturnCredit();
      WriteLog(0, "ENCODE: desktop capture paused so skip encoding");
      dropped = true;
      return;
    }
    const auto key = (pkt.flags & AV_PKT_FLAG_KEY) ? EncodedFrameSlot::KeyFlag::kYes : EncodedFrameSlot::KeyFlag::kNo;
    if (m_slot.Append(pkt.data, static_cast<size_t>(pkt.size), pkt.pts, key, stamp) ==
        EncodedFrameSlot::AppendResult::kOverflow)
      dropped = true;
  };
  // Repeats of a still picture go only to this system's own viewer (type 11), whose decoder takes them:
  // their run of non-reference pictures is one that streams of picture order count type 2 are not
  // meant to hold, and other viewers' decoders are not known to.
  const uint64_t version = m_viewerType == 11 ? m_converted.version : 0;
  const bool ok = m_recordIsYuv ? m_encoder.EncodeLentPicture(m_converted.planes, m_converted.linesizes, key,
                                                              ++m_frameIndex, on_packet, version,
                                                              version != 0 ? &m_converted.change : nullptr)
                                : m_encoder.EncodeFrame(key, ++m_frameIndex, on_packet);
  m_encoded_frame_ready_event.Set();
  if (ok) {
    std::lock_guard<std::mutex> g(m_recordingObserverMu);
    if (m_onPictureEncoded) m_onPictureEncoded();
  }
  if (dropped) ++m_framesDropped;
  if (!ok || dropped) RequestKeyFrame(false);
}

// ---- grabber ----

void ZAVVideoEncoding::GrabberThread() {
  WriteLog(0, "Grab - Initialise for intelEncoder %d, HW status: %d, initialised: %d", m_intelInitStatus.load(),
           m_IsHWEnabled.load(),
           m_hwEncoderReady.load() ? 1 : 0);
  if (!InitDesktopCapture()) WriteLog(0, "ZAV : Desktop : ERROR : ZAVServer_Grab_thread : InitEncodingStuff FALSE");
  WriteLog(0, "ZAV : Desktop : EncodeHWStartEvent NOT SET");
  m_prevScreenWidth = m_screenWidth.load();
  m_prevScreenHeight = m_screenHeight.load();
  m_prevBitBlt = m_enableBitBlt.load();
  int retry_count = 0;
  int rounds = 0;
  while (IsRunning()) {
    if (m_viewerType == 15) {
      if (ReadSetting(m_iniFilePath, "Advanced Settings", "EnableAutoQuality") != "1") {
        WriteLog(0, "ZAV : Desktop : _this->timer: 300");
        m_ackTimer = 300;
      } else {
        m_ackTimer = (m_qualityLevel >= 4 && m_qualityLevel <= 6) ? 30000 : -1;
      }
    }
    if (IsCapturePaused()) {
      WriteLog(0, "GRABBER THREAD ZAV : Desktop : Paused Screen Updates so wait inside grabber thread");
      if (!WaitOrStop(m_grabberResumeEvent)) break;
      WriteLog(0, "GRABBER THREAD ZAV : Desktop : Screen Updates Resumed so resume grabber thread");
      WriteLog(0, "GRABBER THREAD::previous screen resolution was===> %d x %d and current is===>%d x %d",
               m_prevScreenWidth.load(), m_prevScreenHeight.load(), m_screenWidth.load(), m_screenHeight.load());
    }
    // Windows 7 class systems get a rest between rounds.
    if (m_osVersionCode == 2) clock().SleepMs(20);
    // The first pictures carry the cursor even on a still screen.
    if (rounds < 3) {
      ++rounds;
      RequestCursorRedraw();
    }

    // A recording takes the software encoder's pictures, so the hardware encoder stands down for it.
    const bool hardware =
        !m_enableBitBlt.load() && m_IsHWEnabled.load() > 0 && m_currentMonitor != 0 && !IsRecordingActive();
    if (hardware)
      HardwareRound(retry_count);
    else
      SoftwareRound();
    if (m_skipPacing.load()) m_capture_encode_start_event.Set();
  }
}

void ZAVVideoEncoding::LeaveHardwareEncoding() {
  if (m_IsHWEnabled.load() == gpu::kEncodeIntel && m_intelEncoder) {
    m_intelEncoder->FlushEncoder();
    m_intelEncoder->CloseResources();
    m_intelEncoder->ReleaseCapture();
  } else if (m_IsHWEnabled.load() == gpu::kEncodeNvidia) {
    WriteLog(0, "NVIDIA : Calling DestroyEncoder at step : 1");
    if (m_nvEncoder) {
      m_nvEncoder->DestroyEncoder();
      {
        std::lock_guard<std::mutex> g(m_nvEncoder->device_mutex());
        m_nvEncoder->ReleaseDevice();
      }
      m_nvEncoder.reset();
    }
  }
  m_hwEncoderReady = false;
  SetEncWidthAndHeight(0, 0, false);
  m_IsHWEnabled = gpu::kEncodeFfmpeg;
  if (m_codecType.load() > 0) SetCodecType(0);
  Pause(100);
}

void ZAVVideoEncoding::SoftwareRound() {
  const bool bitblt_round = m_enableBitBlt.load();
  if (m_hwEncoderReady.load()) LeaveHardwareEncoding();
  // Quiet screens deliver at once only while the logon desktop is shown, or while the older release's
  // key-frame walk wants every picture.
  if (!m_switchInProgress.load()) m_duplicationAlwaysDeliver = m_args.desktop_state == 1;
  if (!m_FirstImageCapture.load()) {
    if (m_debugLog) {
      if (bitblt_round)
        WriteLog(0, " GRABBER THREAD BitBlt==========>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>m_FirstImageCapture    is true");
      else
        WriteLog(0, " GRABBER THREAD==========FFMPEG>>>>>>>>>>>>>>>>m_IsHWEnabled======%d>>>>>>>>>>>>>>>>>>"
                    "m_FirstImageCapture    is true", m_IsHWEnabled.load());
    }
    m_resumeCreditPending = false;
    m_ffmpeg_cap_scaled = false;
    m_ffmpegCaptureStartEvent.Set();
    if (!WaitOrStop(m_ffmpegCaptureDoneEvent)) return;
    m_FirstImageCapture = true;
  }
  const int64_t t0 = clock().NowMs();
  m_ffmpegEncodeStartEvent.Set();
  if (!WaitOrStop(m_ffmpeg_encode_finish_event)) return;
  m_totalFrameMs += static_cast<uint64_t>(clock().NowMs() - t0);
  if (m_debugLog)
    WriteLog(0, bitblt_round ? "GRABER_THREAD : BITBLT : m_ffmpeg_encode_finish_event  triggered ffmpeg encode finished"
                             : "GRABBER THREAD m_ffmpeg_encode_finish_event  triggered ffmpeg encode finished");
  if (!m_no_capture_error.load()) {
    // The duplication capture belongs to the capture thread: it is asked to reset through the flag
    // it takes up before its next capture.
    const bool duplication = m_duplicationInUse.load();
    if (bitblt_round) {
      WriteLog(0, "GRABER_THREAD : BITBLT : FFMPEG encoding flow:  Directx Capture error");
      if (duplication) {
        m_duplicationResetRequested = true;
        Pause(500);
      }
    } else {
      WriteLog(0, "GRABBER THREAD FFMPEG encoding flow:  Directx Capture error");
      if (!m_gdiPathInUse.load()) {
        WriteLog(0, "GRABBER THREAD FFMPEG encoding flow reseting DirectX ResetCaptureReq %d:%d",
                 m_enableBitBlt.load() ? 1 : 0, m_gdiPathInUse.load() ? 1 : 0);
        if (duplication) {
          if (m_duplicationFailureCount.load() > 4) {
            m_enableBitBlt = true;
            m_gdiPathInUse = true;
            m_duplicationFailureCount = 0;
            WriteLog(0, "FFMPEG encoding flow ZAV: Desktop: Switching to BitBlt as Capture module failed");
          }
          m_duplicationResetRequested = true;
        }
      }
    }
    m_no_capture_error = true;
    m_set_encode_from_cap_thread = false;
    m_ffmpegCaptureStartEvent.Set();
    return;  // the next round starts at once, without waiting for the sender
  }
  if (m_skipPacing.load() || IsCapturePaused()) return;
  if (m_debugLog)
    WriteLog(0, bitblt_round ? "GRABBER THREAD Bitblt::WaitForSingleObject(_this->m_capture_encode_start_event"
                               "=====================111111111===========1"
                             : "GRABBER THREAD::WaitForSingleObject(_this->m_capture_encode_start_event"
                               "=====================111111111===========1");
  WaitOrStop(m_capture_encode_start_event);
  if (m_debugLog)
    WriteLog(0, bitblt_round ? "GRABBER THREAD Bitblt::WaitForSingleObject(_this->m_capture_encode_start_event"
                               "===================2222222222222222222222"
                             : "GRABBER THREAD::WaitForSingleObject(_this->m_capture_encode_start_event"
                               "===================2222222222222222222222");
}

void ZAVVideoEncoding::HardwareRound(int& retry_count) {
  if (m_slot.packet_count() >= 1) return;  // the sender has not taken the last frame
  const int type = m_IsHWEnabled.load();
  const bool intel = type == gpu::kEncodeIntel && m_intelEncoder;
  const bool nvidia = type == gpu::kEncodeNvidia && m_nvEncoder;
  if (!m_hwEncoderReady.load() || (!intel && !nvidia)) {
    // The encoder choice's second pass leaves NVIDIA unready: it is initialised again before its first
    // frame. Nothing else that is unready can be initialised again here: software takes over.
    if (nvidia && ReinitialiseNvidiaEncoder(0)) return;
    if (!nvidia) WriteLog(0, "HW acceleration failed to Initialize - MFX_ERR_NEEDS_RE_INITIALIZATION");
    LeaveHardwareEncoding();
    return;
  }
  if (intel && m_intelSwitchPending.exchange(false) && !ReinitialiseIntelWithRetries(retry_count, true)) {
    LeaveHardwareEncoding();
    return;
  }
  const int64_t t0 = clock().NowMs();
  if (intel) {
    IntelEnoderInterface& enc = *m_intelEncoder;
    if (!enc.IsFirstFrameDone()) {
      if (m_debugLog) WriteLog(0, "GRABER_THREAD : INTEL : deirectx capture first frame done");
      m_resumeCreditPending = false;
      enc.SetFrameCaptured(false);
      enc.GetCaptureScaleEvent().Set();
      if (!WaitOrStop(m_intelCaptureDoneEvent)) return;
      enc.SetFirstFrameDone(true);
      enc.SetFrameSkipped(false);
    }
    if (enc.IsFrameSkipped()) {
      WriteLog(0, "GRABER_THREAD : INTEL : Encoder skipped one frame, recapture again.");
      m_resumeCreditPending = false;
      enc.SetFrameSkipped(false);
      enc.SetFrameCaptured(false);
      enc.GetCaptureScaleEvent().Set();
    }
    CursorRecord cursor;
    if (m_showRemoteCursor.load() && m_deps.capture) cursor.showing = m_deps.capture->GetCursorImage(cursor.image);
    ReapplyInputBlock("BLOCKINPUT : Initiated from Graber thread");
    enc.RunEncode(m_showRemoteCursor.load() ? &cursor : nullptr);
  } else {
    NvEncoder& enc = *m_nvEncoder;
    if (!enc.IsFirstFrameDone()) {
      if (m_debugLog) WriteLog(0, "GRABER_THREAD : NVIDIA : deirectx capture first frame done");
      m_resumeCreditPending = false;
      enc.SetFrameReady(false);
      enc.SignalCapture();
      if (!WaitOrStop(m_nvidiaCaptureDoneEvent)) return;
      enc.SetFirstFrameDone(true);
      enc.SetFrameSkipped(false);
      m_keyFrameNeeded = false;
    }
    if (enc.IsFrameSkipped()) {
      WriteLog(0, "GRABER_THREAD : NVIDIA : Encoder skipped one frame, recapture again.");
      m_resumeCreditPending = false;
      enc.SetFrameSkipped(false);
      enc.SetFrameReady(false);
      enc.SignalCapture();
    }
    CursorRecord cursor;
    if (m_showRemoteCursor.load() && m_deps.capture) cursor.showing = m_deps.capture->GetCursorImage(cursor.image);
    ReapplyInputBlock("BLOCKINPUT : Initiated from Graber thread");
    enc.RunEncode(m_showRemoteCursor.load() ? &cursor : nullptr);
  }
  if (!WaitOrStop(m_encodeDoneEvent)) return;
  m_totalFrameMs += static_cast<uint64_t>(clock().NowMs() - t0);
  const int status = intel ? m_intelEncoder->GetEncodeStatus() : m_nvEncoder->GetEncodeStatus();
  if (m_debugLog)
    WriteLog(0, intel ? "GRABBER THREAD :INTEL : RunEncode completed with return value============================== : %d"
                      : "GRABBER THREAD :NVIDIA : RunEncode completed with return value============================== : %d",
             status);
  if (status == 0 && !m_switchMonitorState.load()) {
    retry_count = 0;
    const bool skipped = intel ? m_intelEncoder->IsFrameSkipped() : m_nvEncoder->IsFrameSkipped();
    if (!skipped) {
      auto packets = intel ? m_intelEncoder->GetBitstream() : m_nvEncoder->GetBitstream();
      // The encoder stamped the picture as it took it in, on the clock the sound is stamped on: that is
      // the moment the viewer plays it against the sound, not the later one of the send.
      const bool sound = m_deps.sound_streaming && m_deps.sound_streaming();
      for (const auto& p : packets) {
        if (m_slot.Append(p.data.data(), p.data.size(), p.pts, EncodedFrameSlot::KeyFlag::kUnknown,
                          sound ? p.pts : 1) == EncodedFrameSlot::AppendResult::kOverflow) {
          RequestKeyFrame(false);
          break;
        }
      }
      if (m_slot.packet_count() >= 1) m_encoded_frame_ready_event.Set();
      if (!m_skipPacing.load()) {
        if (m_debugLog)
          WriteLog(0, intel ? "GRABBER THREAD: INTEL WaitForSingleObject(_this->m_capture_encode_start_event"
                              "=====================111111111===========1"
                            : "GRABBER THREAD: NVIDIA WaitForSingleObject(_this->m_capture_encode_start_event"
                              "=====================111111111===========1");
        WaitOrStop(m_capture_encode_start_event);
        if (m_debugLog)
          WriteLog(0, intel ? "GRABBER THREAD: INTEL WaitForSingleObject(_this->m_capture_encode_start_event"
                              "====================2222222222222"
                            : "GRABBER THREAD: NVIDIA WaitForSingleObject(_this->m_capture_encode_start_event"
                              "====================2222222222222");
      }
    } else {
      WriteLog(0, "GRABBER THREAD:  since frame encode skipped from Encoder so go for recapture and encode");
    }
    return;
  }
  // A frame encoded while a monitor switch is under way is not sent: the encoder is set up again for
  // the new monitor below, as after a failure.
  NoteInputBlock("BLOCKINPUT : BRI status is : TRUE.");
  WriteLog(0, intel ? "INTEL : RunEncode error : %d" : "NVIDIA : RunEncode error : %d ", status);
  DuplicationCapture* intel_capture = intel ? m_intelEncoder->GetCapture() : nullptr;
  const bool intel_capture_failing = intel_capture && intel_capture->m_failureCount >= 5;
  if (intel && (intel_capture_failing || status == IntelEnoderInterface::kCaptureBlack)) {
    if (intel_capture) intel_capture->m_failureCount = 0;
    m_enableBitBlt = true;
    m_gdiPathInUse = true;
    WriteLog(0, m_deps.older_release ? "INTEL : Switching to BitBlt as Directx Capture module failed."
                                     : "INTEL : Switching to BITBLT as Directx Capture module failed.");
    LeaveHardwareEncoding();
    return;
  }
  if (nvidia && m_nvEncoder->GetCaptureFailureCount() > 4) {
    m_nvEncoder->ResetCaptureFailureCount();
    m_enableBitBlt = true;
    m_gdiPathInUse = true;
    WriteLog(0, m_deps.older_release ? "NVIDIA : Switching to BitBlt as Directx Capture module failed."
                                     : "NVIDIA : Switching to BITBLT as Directx Capture module failed.");
    LeaveHardwareEncoding();
    return;
  }
  if (nvidia) {
    // Every NVIDIA failure sets the encoder up again at once, in this round; the device is given up only
    // where the capture cannot be kept (see the set-up).
    SetSwitchMonitorState(false);
    if (!ReinitialiseNvidiaEncoder(status, true)) LeaveHardwareEncoding();
    return;
  }
  // A duplication made again while the mode changes has the new size: it is set up again as well.
  const bool resolution_reset =
      intel && status == IntelEnoderInterface::kCaptureRecreated && IsResolutionChanging();
  const bool switching = m_switchMonitorState.load();
  if (intel && (status == IntelEnoderInterface::kCaptureFailed || resolution_reset || switching)) {
    // A capture that failed is set up again at once, with a fresh duplication: that is no retry. So is
    // a monitor switch, whose state ends here; without it every later frame would be held back.
    if (switching) SetSwitchMonitorState(false);
    if (!ReinitialiseIntelWithRetries(retry_count, status == 0, resolution_reset)) LeaveHardwareEncoding();
    return;
  }
  if (++retry_count < 6) {
    // An Intel encoder that failed is released and set up again before it is tried again; the set-up
    // releases it.
    if (intel) WriteLog(0, "DIRECTX : releasing intel & directx : case 3");
    WriteLog(0, "HW acceleration failed to capture/encode - Retry %d", retry_count);
    Pause(100);
    if (!ReinitialiseIntelWithRetries(retry_count)) LeaveHardwareEncoding();
    return;
  }
  WriteLog(0, "HW acceleration failed to capture/encode - error: %d", status);
  LeaveHardwareEncoding();
}

bool ZAVVideoEncoding::ReinitialiseIntelEncoder(bool switch_monitor, bool resolution_reset) {
  ++m_intelReinitialisations;
  const bool older = m_deps.older_release;
  if (!older) WriteLog(0, "DIRECTX : releasing intel & directx : case 2");
  m_intelEncoder->FlushEncoder();
  m_intelEncoder->CloseResources();
  bool keep_capture = switch_monitor;
  // After a mode change the viewer asked for, the old capture has the old size: it is not kept.
  const bool applied = m_viewerResolutionApplied.exchange(false);
  if (resolution_reset || applied) {
    SetResolutionChanging(false);
    m_intelEncoder->ReleaseCapture();
    keep_capture = false;
    WriteLog(0, "RESOLUTION_CHANGE : resetting directx here.");
  } else if (m_deps.monitors && m_deps.monitors->IsCaptureResetRequested()) {
    // The all-monitors picture has ended: its capture covers the old area.
    WriteLog(0, "INTEL : Consider its multiple monitor to single window.");
    m_deps.monitors->ClearCaptureResetRequest();
    m_intelEncoder->ReleaseCapture();
    keep_capture = false;
  }
  int adapters = 0;
  int left = 0, top = 0;
  std::string name;
  {
    std::lock_guard<std::mutex> g(m_captureAreaLock);
    // The captured monitor's corner, for every set-up: the cursor is placed relative to it.
    left = m_monitorLeft, top = m_monitorTop;
    name = m_MonitorName;
  }
  // The older release re-initialises the plain encoder after every monitor or resolution change.
  if (older && switch_monitor) WriteLog(0, "INTEL : InitializeX step 3");
  if (!older) {
    WriteLog(0, "INTEL : InitializeX step 3");
    WriteLog(0, "INTEL_REINIT  SCALING_WIDTH = %d,  SCALING_HEIGHT = %d", m_scaledWidth.load(), m_scaledHeight.load());
    WriteLog(0, m_useVppEncoder ? "INTEL_REINIT NEW INTEL ENCODER" : "OLD_INTEL_REINIT   OLD INTEL ENCODER");
  }
  const int status = m_intelEncoder->InitializeX(m_currentMonitor, name,
                                                 m_useVppEncoder ? m_viewer_width : m_scaledWidth.load(),
                                                 m_useVppEncoder ? m_viewer_height : m_scaledHeight.load(), &adapters, m_showRemoteCursor.load(), m_debugLog,
                                                 m_args.connection_type, keep_capture, left, top);
  if (status != 0) {
    if (older) WriteLog(0, "INTEL : HW acceleration failed to Initialize");
    return false;
  }
  if (!older) {
    WriteLog(0, "ENCODE : Have some issue with ");
    WriteLog(0, "IntelEncoder - vpp sts %d", status);
  }
  return true;
}

// Failed set-ups count with failed captures and encodes: the sixth in a row leaves for software.
bool ZAVVideoEncoding::ReinitialiseIntelWithRetries(int& retry_count, bool switch_monitor, bool resolution_reset) {
  while (!ReinitialiseIntelEncoder(switch_monitor, resolution_reset)) {
    if (++retry_count >= 6) {
      if (!m_deps.older_release) WriteLog(0, "HW acceleration failed to Initialize - MFX_ERR_NEEDS_RE_INITIALIZATION");
      return false;
    }
    WriteLog(0, "HW acceleration failed to Initialize/capture/encode - Retry %d", retry_count);
    Pause(100);
    if (!IsRunning()) return false;
  }
  return true;
}

std::vector<std::pair<int, int>> ZAVVideoEncoding::GetMonitorSizeList() {
  std::vector<std::pair<int, int>> sizes;
  if (!m_deps.monitors || !m_deps.monitor_size_list) return sizes;
  const int count = m_deps.monitors->GetAttachedMonitorCount();
  for (int k = 1; k <= count; ++k) {
    MonitorEntry entry;
    if (!m_deps.monitors->GetMonitor(k, entry)) break;
    sizes.emplace_back(entry.width, entry.height);
  }
  return sizes;
}

bool ZAVVideoEncoding::ReinitialiseNvidiaEncoder(int status, bool keep_capture) {
  ++m_nvidiaReinitialisations;
  WriteLog(0, "NVIDIA : Calling DestroyEncoder at step : 2");
  m_nvEncoder->DestroyEncoder();
  auto release_device = [&] {
    std::lock_guard<std::mutex> g(m_nvEncoder->device_mutex());
    m_nvEncoder->ReleaseDevice();
    keep_capture = false;
  };
  // The device goes where its capture cannot be kept: a mode change (the old size), the end of the
  // all-monitors picture (the old area), a capture that failed; an encoder that was never ready keeps it.
  if (IsResolutionChanging()) {
    SetResolutionChanging(false);
    m_nvEncoder->SetResolutionChanged(true);
    release_device();
    WriteLog(0, "RESOLUTION_CHANGE : NVIDIA : resetting directx here.");
  } else if (m_deps.monitors && m_deps.monitors->IsCaptureResetRequested()) {
    WriteLog(0, "NVIDIA : Consider its multiple monitor to single window.");
    m_deps.monitors->ClearCaptureResetRequest();
    release_device();
  } else if (status == NvencEncoder::kStatusReinitialise) {
    release_device();
    WriteLog(0, "NVIDIA : going with reintialize");
  }
  m_hwEncoderReady = false;
  int adapters = 0;
  int record[13] = {};
  WriteLog(0, "NVIDIA : InitializeX step 3");
  // A set-up that is not a monitor switch takes the size from its new capture; the screen's is a hint.
  const int init_status = m_nvEncoder->InitializeX(m_currentMonitor, m_MonitorName, m_screenWidth, m_screenHeight,
                                                   &adapters, m_showRemoteCursor.load(), m_debugLog, 0, keep_capture,
                                                   record, 0, 0);
  if (init_status != 0) {
    // The caller moves the session to software encoding.
    Pause(1000);
    WriteLog(0, "NVIDIA : InitializeNvidia encoder failed at step : 3");
    return false;
  }
  WriteLog(0, "NVIDIA : InitializeNvidia encoder successfull at step : 3");
  WriteLog(0, "ENCODE : Have some issue with ");
  m_hwEncoderReady = true;
  WriteLog(0, "IntelEncoder - vpp sts %d", 0);
  return true;
}

// ---- sender ----

void ZAVVideoEncoding::SenderThread() {
  if (!m_messageBuffer) {
    // Sized for the largest frame the slot takes; a usual frame writes a few pages of it.
    m_messageBuffer = std::make_unique_for_overwrite<uint8_t[]>(m_slot.capacity());
    platform::memory::AvoidLargePages(m_messageBuffer.get(), m_slot.capacity());
  }
  // The grabber waits for the sender's go-ahead on the same event, so the sender starts by waiting
  // for the first frame instead; otherwise both would wait for each other.
  WriteLog(0, "SENDER THREAD Wait for send event");
  WriteLog(0, "SENDER THREAD Begin send : %d", m_isRunning.load() ? 1 : 0);
  bool skip_wait = false;
  bool no_frame_retry = false;
  bool await_key_frame = false;  // a frame was dropped: nothing but a key frame may follow it
  int64_t frames = 0;
  int64_t rate_frames = 0;
  int64_t rate_clock = clock().NowMs();
  while (m_isRunning.load()) {
    if (!no_frame_retry && !m_skipPacing.load()) {
      if (m_ackReqd) m_pacing.Pace(skip_wait, m_viewerType, m_web_frame_cnt_adv, m_ackTimer.load(), m_debugLog, m_stopping);
      while (m_slot.packet_count() < 1 && !m_stopping.load()) {
        const int64_t wait = (m_qualityLevel >= 4 && m_qualityLevel <= 6) ? 45000 : 24000;
        if (m_debugLog) WriteLog(0, "SENDER THREAD waiting for  : encoded frame==%d", wait == 45000 ? 1 : 2);
        if (m_encoded_frame_ready_event.Wait(wait)) {
          if (m_debugLog) WriteLog(0, "SENDER THREAD encoded frame  received m_encoded_frame_ready_event");
        } else {
          if (m_deps.close_on_sender_hang) {
            if (wait == 45000)
              WriteLog(0, "SENDER THREAD CLOSE : deskto hung..so closing slow m_qualityValue: %d", m_qualityLevel.load());
            else
              WriteLog(0, "SENDER THREAD CLOSE : deskto hung 2..so closing slow m_qualityValue: %d", m_qualityLevel.load());
            m_deps.close_on_sender_hang();
            continue;
          }
          WriteLog(0, "Rodiru : %d: m_IsScreenCapturePause: %d", wait == 45000 ? 1 : 2,
                   IsCapturePaused() ? 1 : 0);
          if (IsCapturePaused()) {
            WriteLog(0, "Rodiru : %d: m_IsScreenCapturePause is true", wait == 45000 ? 1 : 2);
            WaitOrStop(m_senderResumeEvent);
          }
        }
      }
      if (m_stopping.load()) break;
    }
    if (!m_pacing.tcp_pacing.load() && !m_skipPacing.load()) m_pacing.udp_frame_sent_count.fetch_add(1);
    no_frame_retry = false;
    m_skipPacing = false;

    EncodedFrameSlot::Taken taken;
    if (!m_slot.Take(m_messageBuffer.get(), taken)) {
      no_frame_retry = true;
      Pause(m_frameSleepMs.load());
      m_capture_encode_start_event.Set();
      if (m_debugLog) WriteLog(0, "SENDER THREAD: SetEvent(_this->m_capture_encode_start_event) triggered");
    } else {
      m_capture_encode_start_event.Set();
      if (m_debugLog) WriteLog(0, "SENDER THREAD======set event m_capture_encode_start_event");
      ++frames;
      if (m_deps.send_queued_chat) m_deps.send_queued_chat();
      if (IsCapturePaused()) {
        WriteLog(0, "SENDER THREAD : ZAV : Desktop : Paused sender thread");
        if (!WaitOrStop(m_senderResumeEvent)) break;
        WriteLog(0, "SENDER THREAD :ZAV : Desktop : resume  sender thread");
        m_keyFrameNeeded = true;
      }
      // The viewer's decoder on the new route starts from a key frame (the NVIDIA encoder makes its
      // own at the switch).
      const bool p2p = IsP2PRouteActive();
      if (p2p && m_IsHWEnabled.load() != gpu::kEncodeNvidia && p2p != m_lastP2PState) {
        m_keyFrameNeeded = true;
        WriteLog(0, "SENDER THREAD ZAV : connection switched to P2P so send key frame first");
      }
      m_lastP2PState = p2p;
      // After a dropped frame, a frame encoded before the key-frame request took effect refers to the
      // dropped one: the viewer would show a broken picture until the key frame, so it goes too.
      const bool refers_to_dropped = await_key_frame && taken.key == EncodedFrameSlot::KeyFlag::kNo;
      if (m_keyFrameNeeded.load() || refers_to_dropped || m_screenWidth.load() != m_prevScreenWidth.load() ||
          m_screenHeight.load() != m_prevScreenHeight.load() || m_enableBitBlt.load() != m_prevBitBlt.load()) {
        // The viewer cannot use this frame (it follows a gap or a change): drop it and restart from a
        // key frame.
        skip_wait = true;
        m_pacing.ReturnCredit();
        RequestKeyFrame(false);
        if (m_ffmpeg_cap_scaled.exchange(false)) m_ffmpegCaptureStartEvent.Set();
        m_keyFrameNeeded = false;
        m_resumeCreditPending = false;
        await_key_frame = true;
        ++m_framesDropped;
        WriteLog(0, "SENDER THREAD: previous screen resolution was===> %d x %d and current is===>%d x %d",
                 m_prevScreenWidth.load(), m_prevScreenHeight.load(), m_screenWidth.load(), m_screenHeight.load());
      } else {
        await_key_frame = false;
        VideoFrame frame;
        frame.form = m_frameForm;
        frame.payload = m_messageBuffer.get();
        frame.payload_size = taken.length;
        frame.packet_count = taken.packet_count;
        frame.packet_sizes = taken.packet_sizes.data();
        frame.frame_index = taken.pts;
        // A picture that came without a stamp gets one here, just after its encode.
        frame.pts = taken.stamp != EncodedFrameSlot::kNoStamp ? taken.stamp : PictureTimeStamp();
        SendPendingClipboardText();
        if (!SendFrame(frame)) break;
        SendQueuedCursor();
      }
      // Without acknowledgements the sender keeps the frame rate near 40 by pausing longer.
      ++rate_frames;
      const int64_t now = clock().NowMs();
      if (now - rate_clock > 1000) {
        if (!m_ackReqd) {
          const int64_t fps = rate_frames * 1000 / (now - rate_clock);
          if (fps > 40)
            m_frameSleepMs += 2;
          else if (m_frameSleepMs.load() > 10)
            m_frameSleepMs -= 1;
        }
        rate_frames = 0;
        rate_clock = now;
      }
    }
    if (m_debugLog) WriteLog(0, "SENDER THREAD: ========================case 64 send completed");
  }
  WriteLog(0, "SENDER THREAD :ZAV : Desktop : Update Thread End%lld", static_cast<long long>(frames));
  m_isRunning = false;
  m_sendSideEnded = true;
  if (m_deps.close_service_socket) m_deps.close_service_socket();
}

void ZAVVideoEncoding::SetViewerLinkParts(const ViewerLinkParts& parts) {
  m_parts.sessions = parts.sessions;
  m_parts.channels = parts.channels;
  m_parts.stylus = parts.stylus;
}

void ZAVVideoEncoding::SetRecordingObservers(std::function<bool(size_t)> first_large_frame,
                                             std::function<void()> picture_encoded) {
  std::lock_guard<std::mutex> g(m_recordingObserverMu);
  m_onFirstLargeFrame = std::move(first_large_frame);
  m_onPictureEncoded = std::move(picture_encoded);
}

int64_t ZAVVideoEncoding::PictureTimeStamp() const {
  if (!m_deps.sound_streaming || !m_deps.sound_streaming()) return 1;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool ZAVVideoEncoding::SendFrame(const VideoFrame& frame) {
  if (!m_deps.frame_sink) return true;
  if (!m_firstLargeFrameSent.load()) {
    if (frame.payload_size > 10000) {
      m_firstLargeFrameSent = true;
      base::WriteIniString(m_iniFilePath, "ReLaunch", "RelaunchHostHW", "0");
      m_emptyFrameCount = 0;
      {
        std::lock_guard<std::mutex> g(m_recordingObserverMu);
        if (m_onFirstLargeFrame && m_onFirstLargeFrame(static_cast<size_t>(frame.payload_size)))
          WriteLog(0, "SENDER THREAD :resume recording after Switch Monitor");
      }
      if (m_args.recording_enabled) {
        if (!m_relaunchRecordStarted) {
          m_relaunchRecordStarted = true;
          WriteLog(0, "SENDER THREAD :S3_Recording : Reconecting start record");
          StartRelaunchRecordThread();
        }
      } else {
        WriteLog(0, "SENDER THREAD :S3_Recording : Recording not set to true");
      }
    } else if (frame.form != VideoFrameForm::kWebViewer && frame.payload_size <= 0) {
      ++m_emptyFrameCount;
      WriteLog(0, frame.form == VideoFrameForm::kAudioVideo ? "SENDER THREAD :DIRECTX : Image size is less than : %d"
                                                            : "SENDER THREAD :DIRECTX : other----- : Image size is less than : %d",
               frame.payload_size);
    }
    if (m_emptyFrameCount >= 100) {
      // The duplication that gave the blank frames is reset by its capture thread before it goes.
      if (m_IsHWEnabled.load() == gpu::kEncodeFfmpeg && !m_gdiPathInUse.load() && m_duplicationInUse.load())
        m_duplicationResetRequested = true;
      m_gdiPathInUse = true;
      m_enableBitBlt = true;
      WriteLog(0, "SENDER THREAD :DIRECTX : Getting blank frames (Switching to BitBlt) Total frames : %d",
               m_emptyFrameCount);
    }
  }
  const bool p2p = IsP2PRouteActive();
  if (m_debugLog)
    WriteLog(0, p2p ? "SENDER THREAD: UDP===64 send ==========================started imgsize==%d"
                    : "SENDER THREAD: TCP===64 send ==========================started imgsize==%d",
             frame.payload_size);
  const int64_t send_start_us = m_stageTimes ? HostStageTimes::NowUs() : 0;
  if (!m_deps.frame_sink->SendVideoFrame(frame)) {
    WriteLog(0, "SENDER THREAD :ZAV : Desktop : UpdateSender : Send Fails (Exit) %d",
             m_deps.frame_sink->LastSendError());
    m_isRunning = false;
    m_sendSideEnded = true;
    return false;
  }
  if (m_debugLog)
    WriteLog(0, p2p ? "SENDER THREAD: UDP===64 send ==========================finished"
                    : "SENDER THREAD: TCP===64 send ==========================finished");
  if (m_stageTimes) {
    const int64_t end_us = HostStageTimes::NowUs();
    m_stageTimes->OnSent(frame.frame_index, end_us - send_start_us, frame.payload_size, end_us);
  }
  if (frame.form != VideoFrameForm::kWebViewer) m_bytesSent += frame.payload_size;
  ++m_framesSent;
  return true;
}

void ZAVVideoEncoding::SetP2PRouteSource(std::function<bool()> active) {
  std::lock_guard<std::mutex> g(m_p2pRouteMu);
  m_p2pRouteActive = std::move(active);
}

void ZAVVideoEncoding::SetRecordingActiveSource(std::function<bool()> active) {
  std::lock_guard<std::mutex> g(m_recordingActiveMu);
  m_recordingActive = std::move(active);
}

bool ZAVVideoEncoding::IsRecordingActive() {
  std::lock_guard<std::mutex> g(m_recordingActiveMu);
  return m_recordingActive && m_recordingActive();
}

bool ZAVVideoEncoding::IsP2PRouteActive() {
  std::lock_guard<std::mutex> g(m_p2pRouteMu);
  return m_p2pRouteActive && m_p2pRouteActive();
}

void ZAVVideoEncoding::StartRelaunchRecordThread() {
  WriteLog(0, "S3_Recording : Calling relaunch record thread");
  // Only the sender thread starts it; an earlier one has long finished its 100 ms.
  if (m_relaunchRecordThread.joinable()) m_relaunchRecordThread.join();
  m_relaunchRecordThread = std::thread([this] { RelaunchRecordThread(); });
}

void ZAVVideoEncoding::RelaunchRecordThread() {
  clock().SleepMs(100);
  if (!m_stopping.load() && m_deps.restart_recording) m_deps.restart_recording();
}

// ---- requests from the viewer and the session ----

void ZAVVideoEncoding::OnFrameAcknowledged() { m_pacing.OnServiceAck(m_viewerType, m_web_frame_cnt_adv, m_debugLog); }

void ZAVVideoEncoding::OnP2PFrameAcknowledged() { m_pacing.OnP2PAck(m_debugLog); }

void ZAVVideoEncoding::RequestKeyFrame(bool) {
  RequestCursorRedraw();
  const int type = m_IsHWEnabled.load();
  if (type == gpu::kEncodeIntel && m_intelEncoder)
    m_intelEncoder->ForceKeyFrame();
  else if (type == gpu::kEncodeNvidia && m_nvEncoder)
    m_nvEncoder->RequestKeyFrame();
  else
    m_ffmpegKeyFrameRequested = true;
}

void ZAVVideoEncoding::OnKeyFrameRequest() { RequestKeyFrame(false); }

void ZAVVideoEncoding::RequestRepeatFrame() {
  switch (m_IsHWEnabled.load()) {
    case gpu::kEncodeIntel:
      if (m_intelEncoder) m_intelEncoder->RequestRepeatFrame();
      break;
    case gpu::kEncodeAmd:
      if (m_amdEncoder) m_amdEncoder->RequestRepeatFrame();
      break;
    case gpu::kEncodeNvidia:
      if (m_nvEncoder) m_nvEncoder->RequestRepeatFrame();
      break;
    default:
      m_cursorRedrawRequested = true;
      break;
  }
}

void ZAVVideoEncoding::SetContinuousFrames(bool on) {
  m_duplicationAlwaysDeliver = on || m_args.desktop_state == 1;
}

bool ZAVVideoEncoding::ShowRemoteCursor(bool show) {
  m_showRemoteCursor = show;
  bool codec_changed = false;
  // The full grab draws the cursor itself, and the software path's duplication reads the flag at
  // every capture; the Intel and AMD captures are told. Only the NVIDIA path cannot draw the cursor:
  // showing it leaves that path for BitBlt and H.264.
  if (m_gdiPathInUse.load()) return false;
  if (m_intelEncoder && m_IsHWEnabled.load() == gpu::kEncodeIntel) {
    m_intelEncoder->SetDrawCursor(show);
    return false;
  }
  if (m_amdEncoder && m_IsHWEnabled.load() == gpu::kEncodeAmd) {
    m_amdEncoder->SetDrawCursor(show);
    return false;
  }
  if (!m_nvEncoder || m_IsHWEnabled.load() != gpu::kEncodeNvidia) return false;
  if (show) {
    PauseScreenCapture();
    {
      std::lock_guard<std::mutex> g(m_nvEncoder->device_mutex());
      m_nvEncoder->ReleaseDevice();
    }
    m_nvEncoder->DestroyEncoder();
    if (m_codecType.load() == 1) {
      SetCodecType(0);
      codec_changed = true;
    }
    m_enableBitBlt = true;
    ResumeScreenCapture();
  }
  WriteLog(0, "NVIDIA : ShowRemoteCursor status : %d :: Going with Nvidia", show ? 1 : 0);
  return codec_changed;
}

void ZAVVideoEncoding::SetSessionLocked(bool locked) {
  if (m_remoteCursor) m_remoteCursor->SetSessionLocked(locked);
}

void ZAVVideoEncoding::SendQueuedCursor() {
  if (!m_remoteCursor) return;
  std::optional<cursor::CursorShapeMessage> m = m_remoteCursor->TakePending();
  if (!m) return;
  const int mode = m_remoteCursor->sync_mode();
  if (IsCapturePaused()) {
    WriteLog(0, mode == 1 ? "SENDER THREAD :ZAV : Desktop 111: Paused update sender threadT"
                          : "SENDER THREAD :ZAV : Desktop 22: Paused update sender threadT");
    if (!WaitOrStop(m_senderResumeEvent)) return;
    WriteLog(0, mode == 1 ? "SENDER THREAD :ZAV : Desktop resume 11111: update sender thread"
                          : "SENDER THREAD :ZAV : Desktop resume 22: update sender thread");
  }
  const std::vector<uint8_t> body = cursor::EncodeCursorShapeBody(*m, mode);
  if (m_deps.service && !m_deps.service->SendMsgWithDataToService(cursor::kCursorShapeMessage, body.data(), body.size()))
    WriteLog(0, "RemoteCursor : cursor shape send failed");
}

void ZAVVideoEncoding::SetOutgoingClipboardText(std::string text) {
  std::lock_guard<std::mutex> g(m_clipboardTextLock);
  m_clipboardText = std::move(text);
  m_clipboardChanged = true;
}

void ZAVVideoEncoding::SendPendingClipboardText() {
  std::string text;
  {
    std::lock_guard<std::mutex> g(m_clipboardTextLock);
    if (!m_clipboardChanged) return;
    m_clipboardChanged = false;
    text.swap(m_clipboardText);
  }
  if (text.empty() || !m_deps.service) return;
  // A cut text would paste as something the user never copied: too long goes not at all.
  if (text.size() > kMaxHostClipboardText) {
    WriteLog(0, "CLIPBOARD : host text of %zu bytes is over %zu, not sent", text.size(), kMaxHostClipboardText);
    return;
  }
  std::vector<uint8_t> body(4 + text.size());
  base::WriteLE32(body.data(), static_cast<uint32_t>(text.size()));
  std::copy(text.begin(), text.end(), body.begin() + 4);
  if (!m_deps.service->SendMsgWithDataToService(kHostClipboardTextMessage, body.data(), body.size()))
    WriteLog(0, "CLIPBOARD : host text send failed");
}

void ZAVVideoEncoding::PauseScreenCapture() {
  m_keyFrameNeeded = true;
  m_resumeCreditPending = true;
  m_IsScreenCapturePause = true;
  m_grabberResumeEvent.Reset();
  m_senderResumeEvent.Reset();
  WriteLog(0, "SCREEN_CAPTURE : status : PAUSE.");
}

void ZAVVideoEncoding::ResumeScreenCapture() {
  m_IsScreenCapturePause = false;
  m_grabberResumeEvent.Set();
  m_senderResumeEvent.Set();
  WriteLog(0, "SCREEN_CAPTURE : status : RESUME.");
}

void ZAVVideoEncoding::SetResetFrameAckRequired(bool tcp_pacing, int udp_frames_in_advance) {
  m_pacing.SetResetFrameAckRequired(tcp_pacing, udp_frames_in_advance);
}

bool ZAVVideoEncoding::ReturnPacingCredit() {
  if (!m_resumeCreditPending.load()) return false;
  m_pacing.ReturnCredit();
  return true;
}

void ZAVVideoEncoding::SetSoftwareQuality(int level, const std::string& crf) {
  std::lock_guard<std::mutex> g(m_ffmpegEncodeLock);
  m_qualityLevel = level;
  if (m_encoder.has_context() && !m_encoder.SetCrf(crf.c_str()))
    WriteLog(0, "QUALITY_REQUEST : crf %s was not taken by the encoder", crf.c_str());
}

bool ZAVVideoEncoding::SetHardwareQuality(int quality) {
  std::lock_guard<std::mutex> g(m_ffmpegEncodeLock);
  switch (m_IsHWEnabled.load()) {
    case gpu::kEncodeIntel:
      if (!m_intelEncoder) return false;
      m_intelEncoder->UpdateBitrate(quality);
      return true;
    case gpu::kEncodeAmd:
      if (!m_amdEncoder) return false;
      m_amdEncoder->UpdateQuality(quality);
      return true;
    case gpu::kEncodeNvidia:
      if (!m_nvEncoder) return false;
      m_nvEncoder->UpdateQuality(quality);
      return true;
    default:
      return false;
  }
}

void ZAVVideoEncoding::SetFramesInAdvance(int udp, int tcp) {
  m_pacing.udp_frames_in_advance = udp;
  m_pacing.tcp_frames_in_advance = tcp;
}

void ZAVVideoEncoding::SetSwitchMonitorState(bool state, bool log) {
  m_switchMonitorState = state;
  if (log) WriteLog(0, "SWITCH_MONITOR : State : %d", state ? 1 : 0);
}

bool ZAVVideoEncoding::SwitchCaptureArea(int monitor, const MonitorEntry& entry) {
  if (entry.width <= 0 || entry.height <= 0) {
    WriteLog(0, "SWITCH_MONITOR : monitor %d has no area (%dx%d), not switched", monitor, entry.width, entry.height);
    return false;
  }
  m_currentMonitor = monitor;
  std::lock_guard<std::mutex> encode_guard(m_ffmpegEncodeLock);
  {
    std::lock_guard<std::mutex> g(m_captureAreaLock);
    m_monitorLeft = entry.left;
    m_monitorTop = entry.top;
    m_screenWidth = m_scaledWidth = entry.width;
    m_screenHeight = m_scaledHeight = entry.height;
    m_MonitorName = entry.device_name;
  }
  {
    // The capture thread hands its pictures over under this lock.
    std::lock_guard<std::mutex> g(m_encode_lock);
    if (!m_captureRecord.pixels.empty()) m_captureRecord.Resize(entry.width, entry.height);
    m_converted = {};
    if (m_softwareEncoderUsable.load()) {
      CleanupEncodingEx();
      InitEncodingEx();
    }
  }
  {
    std::lock_guard<std::mutex> g(m_capturedScreensLock);
    m_capturedScreens.clear();
  }
  m_duplicationResetRequested = true;
  if (m_deps.older_release && m_IsHWEnabled.load() == gpu::kEncodeIntel) m_intelSwitchPending = true;
  // The new monitor's first large frame is the sender's cue (a recording stopped by the switch resumes).
  m_firstLargeFrameSent = false;
  RequestKeyFrame(false);
  return true;
}

void ZAVVideoEncoding::StorePreviousCaptureSize(int width, int height) {
  m_prevScreenWidth = width;
  m_prevScreenHeight = height;
  // The sender's size check no longer sees the change, yet a frame encoded at the old size may wait in
  // the slot: it goes, and the viewer restarts from a key frame at the new size.
  m_keyFrameNeeded = true;
}

void ZAVVideoEncoding::NotifyMonitorSwitch(int monitor) {
  const int previous = m_currentMonitor.exchange(monitor);
  // Between two encodes, as the area change that follows; the active encoder's capture delivers the new
  // monitor's first picture whatever changed on it.
  std::lock_guard<std::mutex> encode_guard(m_ffmpegEncodeLock);
  const int type = m_IsHWEnabled.load();
  if (type == gpu::kEncodeNvidia && m_nvEncoder) m_nvEncoder->SetSwitchMonitor(true);
  // The software path takes the new area's picture whole anyway.
  if (type == gpu::kEncodeIntel || type == gpu::kEncodeAmd || type == gpu::kEncodeNvidia) RequestRepeatFrame();
  WriteLog(0, "%s", SwitchMonitorInitiatedLine(type, previous, monitor).c_str());
}

void ZAVVideoEncoding::SavePreviousScreenSize() {
  m_prevScreenWidth = m_screenWidth.load();
  m_prevScreenHeight = m_screenHeight.load();
}

void ZAVVideoEncoding::SetCodecType(int32_t codec) {
  if (m_intelEncoder) RequestKeyFrame(false);
  m_codecType = codec;
}

void ZAVVideoEncoding::SetMagnifierCapture(bool enable) {
  m_magnifierMode = enable;
  if (enable) m_enableBitBlt = true;
}

void ZAVVideoEncoding::SetBitBltCapture(bool enable) {
  m_enableBitBlt = enable;
  WriteLog(0, "SetBitBltCapture called, m_enableBitBlt = %d", enable ? 1 : 0);
}

void ZAVVideoEncoding::SetEncWidthAndHeight(int width, int height, bool suppress) {
  if (width > 0 && height > 0) {
    m_scaledWidth = width;
    m_scaledHeight = height;
  }
  if (m_deps.monitors) m_deps.monitors->OnEncodeSizeChanged(width, height, suppress);
}

void ZAVVideoEncoding::GetCaptureSize(int& width, int& height) const {
  width = m_screenWidth.load();
  height = m_screenHeight.load();
}

// ---- statistics ----

const IntelEnoderInterface* ZAVVideoEncoding::StatisticsIntelEncoder() const {
  return m_IsHWEnabled.load() == gpu::kEncodeIntel ? m_intelEncoder.get() : nullptr;
}

uint64_t ZAVVideoEncoding::GetCaptureScaleFrameCount() const {
  const IntelEnoderInterface* intel = StatisticsIntelEncoder();
  return m_capturedFrames.load() + (intel ? intel->GetCaptureScaleFrameCount() : 0);
}

uint64_t ZAVVideoEncoding::GetTotalCaptureTime() const {
  const IntelEnoderInterface* intel = StatisticsIntelEncoder();
  return m_captureTimeMs.load() + (intel ? intel->GetTotalCaptureTime() : 0);
}

uint64_t ZAVVideoEncoding::GetEncodedFrameCount() const {
  const IntelEnoderInterface* intel = StatisticsIntelEncoder();
  return m_encodedFrames.load() + (intel ? intel->GetEncodedFrameCount() : 0);
}

uint64_t ZAVVideoEncoding::GetTotalEncodeTime() const {
  const IntelEnoderInterface* intel = StatisticsIntelEncoder();
  return m_encodeTimeMs.load() + (intel ? intel->GetTotalEncodeTime() : 0);
}

uint64_t ZAVVideoEncoding::GetTotalScaleTime() const {
  const IntelEnoderInterface* intel = StatisticsIntelEncoder();
  return intel ? intel->GetTotalScaleTime() : 0;
}

double ZAVVideoEncoding::GetAverageRtt() const {
  const uint64_t n = m_rttCount.load();
  return n == 0 ? 0.0 : static_cast<double>(m_rttSum.load()) / static_cast<double>(n);
}

void ZAVVideoEncoding::AddRttSample(uint64_t ms) {
  m_rttSum += ms;
  ++m_rttCount;
}

void ZAVVideoEncoding::SendSessionStatistics() {
  if (!m_deps.service) return;
  auto send = [&](uint8_t type, uint64_t value) {
    uint8_t body[4];
    base::WriteLE32(body, static_cast<uint32_t>(value));
    m_deps.service->SendMsgWithDataToService(type, body, sizeof(body));
  };
  if (GetEncodedFrameCount() > 0) send(93, GetTotalEncodeTime() / GetEncodedFrameCount());
  if (GetCaptureScaleFrameCount() > 0) send(94, GetTotalCaptureTime() / GetCaptureScaleFrameCount());
  send(95, static_cast<uint64_t>(GetAverageRtt()));
  send(98, static_cast<uint64_t>(m_IsHWEnabled.load()));
}

}  // namespace host
