// The session's life: start-up of its threads, the connection thread, disconnect and reconnection,
// clean-up and the reports to the web service, and closing the viewer.
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <utility>

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/process_exit.h"
#include "platform/ipc/ipc.h"
#include "platform/input/local_keys.h"
#include "platform/process/process.h"
#include "viewer/app/viewer_events.h"
#include "viewer/connection/udp_hole_puncher.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"
#include "viewer/app/language_library.h"
#include "viewer/input/keyboard_hook.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/connection_attempts.h"

#include "viewer/session/helper_launches.h"
#include "viewer/session/hand_off_threads.h"
#include "viewer/windows/session_timers.h"
#include "viewer/windows/window_info.h"

namespace viewer {

namespace {

// The session's own steps the route port passes on.
class RouteHost final : public ISessionRouteHost {
 public:
  explicit RouteHost(ZAVClientConnection& s) : s_(s) {}
  void AdoptConnection(SessionConnection connection,
                       const std::function<void(SessionConnection&)>& start_readers) override {
    s_.AdoptConnection(std::move(connection), start_readers);
  }
  void ConnectHandlerToSession(ZAVMsgHandler& handler) override { s_.ConnectHandlerToSession(handler); }
  void SelectRememberedMonitor() override { s_.SelectRememberedMonitor(); }
  void StartSendComputerNameThread() override { s_.StartSendComputerNameThread(); }

 private:
  ZAVClientConnection& s_;
};

}  // namespace

std::unique_ptr<ISessionRouteHost> ZAVClientConnection::MakeRouteHost() { return std::make_unique<RouteHost>(*this); }

namespace {
// "Another client is trying to connect to this host, so closing connection."
constexpr uint16_t kSessionTakenOverText = 116;
constexpr uint8_t kVkScroll = 0x91;
}  // namespace

std::array<uint8_t, kSoundPlayerRecordSize> MakeSoundPlayerShutdownRecord() {
  std::array<uint8_t, kSoundPlayerRecordSize> record{};
  // The sound player reads the command as a little-endian word.
  record[0] = kSoundPlayerShutdown & 0xFF;
  record[1] = (kSoundPlayerShutdown >> 8) & 0xFF;
  record[2] = (kSoundPlayerShutdown >> 16) & 0xFF;
  record[3] = (kSoundPlayerShutdown >> 24) & 0xFF;
  return record;
}

int32_t NextReconnectionCounter(int32_t counter) { return counter == 9 ? 1 : counter + 1; }

std::string ReconnectionCountText(int32_t host_os, int32_t host_version_number, int32_t counter) {
  return host_os == 1 && host_version_number >= 7680 ? std::to_string(counter) : "1";
}

void ZAVClientConnection::StartThread(const char* name, std::function<void()> body) {
  threads_.Start(name, std::move(body));
}

// ---- Start-up ----

void ZAVClientConnection::StartSession() {
  const SessionFacts& f = ctx_.facts;
  base::WriteLog(1, "SESSION : started for %s (%s)", f.relay_topic.c_str(), f.host_mac_id.c_str());
  base::WriteLog(1, "IsInstant3:%d", f.instant ? 1 : 0);
  parts_.connection_state.first_connection_pending().store(true);
  // The default broker host is a deployment value, kept as a setting.
  if (broker_host_.empty()) broker_host_ = base::ReadIniString(f.settings_path, "Broker", "DefaultBrokerHost", "", 21);
  if (ctx_.pipe) ctx_.pipe->SendMessageToPipe(1001, f.host_desc);

  CreateMainWindow();
  CreateDisplayView();
  parts_.popups.SetConnectingOverlayShown();

  if (!f.instant) {
    const bool view_only = base::ReadIniString(f.settings_path, HostSection(), "ViewOnly", "", 8) == "1";
    ctx_.view_only.store(view_only);
    if (view_only)
      if (ui::HWND__* display = GetDisplayWindow()) ui::EnableWindow(display, false);
  }
  // A Scroll Lock left on would hold the local desktop's lock while the user works on the host.
  if (GetScrollLockState()) {
    if (auto keys = platform::input::GetLocalKeySynthesiser()) {
      keys->SendLocalKey(kVkScroll, true);
      keys->SendLocalKey(kVkScroll, false);
    }
  }
  parts_.remote_cursor.ReadCursorIconSetting();

  // A VPN session watches no clipboard.
  const bool vpn = base::ReadIniString(f.settings_path, "General Settings", "VPN", "", 32) == "1";
  if (!vpn) parts_.clipboard.StartClipboardMonitor();
  base::WriteLog(1, "Viewer Window Created and is connected to the computer with host desc :%s", f.host_desc.c_str());
  SetHookSendKeyCombinations(parts_.permissions.send_key_combinations().load());
  SetHookSystemShortcuts(parts_.permissions.system_shortcuts().load());
  SetHookRemapCmdShortcuts(parts_.permissions.remap_cmd_shortcuts().load());
  ctx_.services.input->InstallKeyboardHook(ctx_.frame_window);
  parts_.helpers.helper_launches().LaunchAppDNDConsole();

  std::string inactivity = base::ReadIniString(f.settings_path, f.web_launch ? "ZAVAppLauncher" : "General Settings",
                                               "Inactivity", "30", 32);
  if (vpn) inactivity = "10";
  if (inactivity == "0") inactivity = "30";
  parts_.reports.SetInSession(false);
  inactivity_minutes_ = static_cast<uint32_t>(std::strtoul(inactivity.c_str(), nullptr, 10));
  if (inactivity_minutes_ == 0) inactivity_minutes_ = 30;
  base::WriteLog(1, "ZAV : Settings : Inactivity Timeout : %d", static_cast<int>(inactivity_minutes_));
  window_port_.WindowState().inactivity_timeout_minutes = inactivity_minutes_;  // what the display window's timer compares

  StartConnectionThread();
  clock().SleepMs(100);
  parts_.watches.StartNetworkIssueWatch();

  const std::string printer_key = IniSafeName("DontShowPrintDailoge_" + f.host_mac_id);
  base::WriteLog(1, "Printer Don't Show Dailog Value rest %s", printer_key.c_str());
  base::WriteIniString(f.settings_path, "ZAVPrinter", printer_key, "0");

  parts_.launcher_events.StartDropPathEventThread();
  parts_.helpers.hand_offs().StartH2VCopyPasteEventThread();
  mouse_hook_.StartMouseHookThread();

  StartGpuPath();
  GetWindowInfoInstance().InitWindowInfo(ctx_.display_window, ctx_.facts.settings_path, HostSection());
}

bool ZAVClientConnection::GetScrollLockState() {
  auto keys = platform::input::GetLocalKeySynthesiser();
  return keys && keys->IsScrollLockOn();
}

void ZAVClientConnection::StartGpuPath() {
  IRenderService& r = *ctx_.services.render;
  if (r.HasIntelAdapter() && r.IsDirectX11Supported()) {
    if (r.CreateIntelVideoSession()) {
      base::WriteLog(1, "INTEL : CreateIntelVideoSession Successful.");
      if (r.CreateD3DDeviceAndSwapChain(ctx_.display_window, true) >= 0 && r.AssignD3DHardwareToIntel(*this)) {
        UpdateDecodeType(kDecoderIntel, true);
        base::WriteLog(1, "INTEL : AssignD3DHardwareToIntel Successful.");
      } else {
        UpdateDecodeType(kDecoderIntel, false);
        base::WriteLog(1, "INTEL : Failed to AssignD3DHardwareToIntel.");
      }
    } else {
      UpdateDecodeType(kDecoderIntel, false);
      base::WriteLog(1, "INTEL : Failed to CreateIntelVideoSessio going to recreate DirectX objects.");
      if (r.CreateD3DDeviceAndSwapChain(ctx_.display_window, false) < 0) {
        base::WriteLog(1, "DXGI : Failed to CreateD3DDeviceAndSwapChain : Step 1.");
        SetRenderType(kRenderStretchBlt);
      }
    }
  } else if (r.IsDirectX11Supported()) {
    if (r.CreateD3DDeviceAndSwapChain(ctx_.display_window, false) < 0) {
      base::WriteLog(1, "DXGI : Failed to CreateD3DDeviceAndSwapChain : : Step 2.");
      SetRenderType(kRenderStretchBlt);
    }
  } else {
    SetRenderType(kRenderStretchBlt);
  }
}

void ZAVClientConnection::ConnectStart() {
  // The first picture and the connection's end may both come here: the start is reported once.
  if (!parts_.popups.EndConnectingOverlay()) return;
  base::WriteLog(1, "CONNECTING :  Goiung to Disable gif loader in single window.");
  const SchedulePolicy& s = ctx_.facts.schedule;
  if (s.is_scheduler_host && ctx_.pipe) {
    base::WriteLog(1, "SCHEDULAR : 2029------------->: At the start of connection");
    base::WriteLog(1, "SCHEDULAR : 2029 : time_diff: %d", s.time_diff);
    ctx_.pipe->SendMessageToPipe(2029, ctx_.facts.host_desc + "|" + std::to_string(s.time_diff) + "|" + "START");
    parts_.watches.StartScheduledEndThread(s.end_time);
  }
}

void ZAVClientConnection::StartSendComputerNameThread() {
  StartThread("SendComputerNameThread", [this] {
    if (stop_.Wait(500)) return;
    base::WriteLog(1, "AUTHENTICATE %s %s", HostSection().c_str(), ctx_.facts.settings_path.c_str());
    base::WriteIniString(ctx_.facts.settings_path, HostSection(), "IsConnected", "1");
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    // A Windows computer name holds at most 15 characters.
    std::string computer(name, strnlen(name, 15));
    auto handler = GetHandler();
    if (!handler) return;
    uint8_t length[4];
    base::WriteBE32(length, static_cast<uint32_t>(computer.size()));
    const int r = handler->WriteExactWithTwoParts(protocol::ByteView(length, 4), 90,
                                                  protocol::ByteView(reinterpret_cast<const uint8_t*>(computer.data()),
                                                                     computer.size()),
                                                  true);
    if (r < 0) OnWebSocketClose(kChannelMain);
    base::WriteLog(1, "ZAV : Computer Name sent");
  });
}

// ---- The connection thread ----

void ZAVClientConnection::StartConnectionThread() {
  if (parts_.close.closing().load()) return;
  if (threads_.Start("StartConnectionThread", [this] { ConnectionThread(); }))
    parts_.connection_state.connection_threads_started().fetch_add(1);
}

AttemptStep DecideAfterFailedAttempt(int attempt, bool force_required, int32_t forced_reconnects) {
  if (attempt >= kMaxConnectionAttempts) return AttemptStep::kExit;
  if (force_required) return forced_reconnects >= kMaxConnectionAttempts ? AttemptStep::kExit : AttemptStep::kForceReconnect;
  return AttemptStep::kRetry;
}

int64_t RetryWaitMs(bool first_frame_received) { return first_frame_received ? 10000 : 2000; }

void ZAVClientConnection::WriteTemporaryViewerId() {
  const std::string& ini = ctx_.facts.settings_path;
  const std::string id = base::ReadIniString(ini, "General Settings", "ID", "", 50);
  static std::mutex mu;
  static std::mt19937 generator{std::random_device{}()};
  int number = 0;
  {
    std::lock_guard<std::mutex> lock(mu);
    number = std::uniform_int_distribution<int>(1, 100)(generator);
  }
  const std::string temp = (id + "_" + std::to_string(number)).substr(0, 49);
  base::WriteLog(1, "RANDOM_VIEWER_ID: %s", temp.c_str());
  base::WriteIniString(ini, "General Settings", "TEMP_ID", temp);
}


void ZAVClientConnection::ConnectionThread() {
  // The connection that was lost is stopped, joined and freed before a new one is made.
  ReapRetiredConnections();
  WriteTemporaryViewerId();
  // An Android host's menus wait for the connection; every other host's are set from the command
  // line's facts before the first attempt.
  const bool android_host = ctx_.facts.host_os == 4;
  if (!android_host) SetInitialMenuItems(false);
  parts_.deployments.MarkConnectionStart();
  base::WriteLog(1, "CONNECTION_TIME_DB: Starting the connection timmer to update to DB for Pairing");
  base::WriteLog(1, "CONNECTION_TIME_DB: Starting the connection timmer to update to DB for FirstFrame");
  for (int attempt = 1; attempt <= kMaxConnectionAttempts; ++attempt) {
    if (stop_.IsSet()) return;
    if (ctx_.services.route->ConnectOnce(route_port_, attempt, stop_)) {
      parts_.connection_state.ClearRouteFailures();
      parts_.connection_state.forced_reconnects().store(0);
      parts_.connection_state.repeat_disconnect().store(false);
      parts_.connection_state.disconnect_in_progress().store(false);
      route_port_.RepaintSessionWindows();
      ctx_.connected.store(true);
      ctx_.services.render->SetDirectXReconnectionState(0);
      if (parts_.render_path) parts_.render_path->SetDirectXReconnectionState(false);
      // The placement moves the session window, so it runs on that window's thread; posted before the
      // connected notice, it is laid out before that notice is handled.
      ctx_.PostToDisplay(kMsgInitialPlacement);
      if (android_host) SetInitialMenuItems(false);
      parts_.deployments.ApplyConnectionDeployments();
      // The timers belong to the display window's thread.
      ctx_.PostToDisplay(kMsgSessionConnected, parts_.connection_state.relay_attempt_active().load() ? 1 : 0);
      route_port_.RepaintSessionWindows();
      parts_.connection_state.connections_applied().fetch_add(1);
      parts_.recording.ApplyRecordingPolicyAfterConnect();
      return;
    }
    if (stop_.IsSet()) return;
    if (attempt == 1) {
      base::WriteLog(1, "CONNECTION_TIME_DB: TCP/LAN : Updating m_Connection_Code_for_db to 102 as 1st best proxy failed");
      std::lock_guard<std::mutex> lock(ctx_.text_mu);
      ctx_.connection_code = "102";
    }
    switch (DecideAfterFailedAttempt(attempt, parts_.connection_state.repeat_disconnect().load(),
                                     parts_.connection_state.forced_reconnects().load())) {
      case AttemptStep::kExit:
        UnableToConnectExit();
        return;
      case AttemptStep::kForceReconnect:
        ForceReconnect();
        base::WriteLog(1, "since force disconnect required so returning from StartConnectionThread=%d", attempt);
        return;
      case AttemptStep::kRetry:
        break;
    }
    if (attempt == 1) base::WriteLog(1, "Connection failed, trying again..1.");
    else base::WriteLog(1, "Connection failed, trying again.%d..", attempt);
    if (ctx_.pipe) {
      if (parts_.connection_state.disconnect_in_progress().load())
        base::WriteLog(1, "RECONNECT : %d : block sending 1007 to suite", attempt);
      else ctx_.pipe->SendMessageToPipe(1007, ctx_.facts.host_desc);
    }
    route_port_.RepaintSessionWindows();
    if (stop_.Wait(RetryWaitMs(ctx_.video_shown.load()))) return;
  }
}

void ZAVClientConnection::ForceReconnect() {
  parts_.connection_state.disconnect_in_progress().store(false);
  parts_.connection_state.repeat_disconnect().store(false);
  parts_.connection_state.forced_reconnects().fetch_add(1);
  if (stop_.Wait(5000)) return;
  OnWebSocketClose(kChannelMain);
}


void ZAVClientConnection::UnableToConnectExit() {
  const SessionFacts& f = ctx_.facts;
  parts_.helpers.helper_launches().EndTransferHelpers();
  // Said first and whole, so the user (or support) sees what to mend: the address, the relay, the
  // network.
  const std::vector<std::string> tried = parts_.connection_state.RouteFailureLines();
  base::WriteLog(0, "CONNECTION : unable to reach host \"%s\" after %d attempts; routes tried: %zu",
                 f.host_desc.c_str(), kMaxConnectionAttempts, tried.size());
  for (const std::string& line : tried) base::WriteLog(0, "CONNECTION : tried %s", line.c_str());
  if (tried.empty()) base::WriteLog(0, "CONNECTION : no route reported why it failed");
  base::WriteLog(1, "Connection failed, in 10th  attempt exit...");
  parts_.clipboard.ClearClipboardIfOwned();
  parts_.recording.ClearRecordingFlag();
  if (auto h = GetHandler()) h->SetMonitorInfoValid(false);
  if (ctx_.pipe) ctx_.pipe->SendMessageToPipe(1017, f.host_desc);
  clock().SleepMs(1000);
  if (ctx_.pipe) ctx_.pipe->ClosePipe();
  if (f.web_launch) {
    base::WriteIniString(f.settings_path, DescSection(), "Applauncher_ErrorMessage", "UnableToConnect");
    SetAppLauncherCloseEvent(f.settings_path, f.host_desc);
  }
  base::WriteLog(1, "ZAV: Just before exit after 10 retry");
  base::WriteLog(0, "CONNECTION : the viewer ends with code %d: no connection to the host could be made", kExitUnableToConnect);
  base::ProcessExit::Exit(kExitUnableToConnect);
}

void ZAVClientConnection::AdoptConnection(SessionConnection connection,
                                          const std::function<void(SessionConnection&)>& start_readers) {
  std::unique_ptr<SessionConnection> previous;
  bool sound_came_up = false;
  bool make_monitor_windows = false;
  ReadAudioDeviceSetting();
  // A connection handed over without a loss: its microphone module goes with it.
  if (GetHandler()) ctx_.services.media->EndMicCaptureModule();
  // The windows take their size and place for the connection before its threads start: the starter's
  // pauses between threads then do not hold back the first picture's showing. The connection thread
  // lays them out once more with the connection marked up. Not with a window per monitor, which the
  // host's monitor table lays out.
  if (!ctx_.multiple_window_mode.load() && ctx_.facts.saved_monitor != "-1") ctx_.PostToDisplay(kMsgInitialPlacement);
  {
    std::unique_lock<base::WatchedMutex> lock(connection_mu_);
    // Only a table this connection's handler holds: a wish left by an attempt that failed is dropped.
    make_monitor_windows = std::exchange(monitor_windows_wanted_, false) && connection.handler &&
                           connection.handler->monitors().coordinates_received.load();
    parts_.connection_state.relay_attempt_active().store(connection.relay);
    if (connection.sound_socket) sound_came_up = parts_.sound.NoteSoundChannelUp();
    previous = std::move(connection_);
    connection_ = std::make_unique<SessionConnection>(std::move(connection));
    if (previous) retired_.push_back(std::move(previous));
    // The picture may show during the starter's pauses: a click or key on it reaches the host.
    ctx_.PostToDisplay(kMsgConnectionHandedOver);
    // Started under the lock: a close or a loss cannot retire the connection in between, and what
    // the readers ask of the session waits until the connection is the session's. The starter's
    // pauses between threads let the lock go, so a reader with data reads during them; a close
    // meanwhile retires the connection (freed only by this thread's next reap), and the starter
    // then stops.
    if (start_readers) {
      SessionConnection* adopted = connection_.get();
      adopted->pause_between_starts = [this, &lock, adopted](int64_t ms) {
        lock.unlock();
        base::GetClock().SleepMs(ms);
        lock.lock();
        return connection_.get() == adopted;
      };
      start_readers(*adopted);
      adopted->pause_between_starts = nullptr;
    }
  }
  if (make_monitor_windows) CreateMultipleWindowThread();
  if (parts_.connection_state.relay_attempt_active().load()) {
    if (auto h = GetHandler()) parts_.p2p.AttachMainChannel(*h);  // a relay connection's reader of the main channel
  }
  // The host's reader can ask for the microphone before the connection is handed over; the request
  // waited for the sound channel, which is here now.
  if (sound_came_up && parts_.sound.IsMicRedirected() && parts_.permissions.audio_device_present().load())
    parts_.sound.StartMicrophoneAtHost();
  // On the relay route the microphone asked for before the hand-over waits for the sound channel.
  if (parts_.connection_state.relay_attempt_active().load() && parts_.sound.IsMicRedirected() &&
      parts_.permissions.audio_device_present().load())
    parts_.sound.StartRemoteSoundChannel("ZAV : LaunchRemoteSoundChannel started from virtual MIC");
  if (parts_.connection_state.first_connection_pending().exchange(false))
    parts_.connection_state.session_start_ms().store(clock().NowMs());
  parts_.reports.SetReportPendingCount(0);
  // The connection is authenticated: the launcher's requests for this host are waited for (the LAN
  // handshake has started them already, in its own order).
  if (!parts_.close.closing().load()) {
    if (!parts_.launcher_events.IsWhiteboardDrawWaiting()) parts_.launcher_events.StartWhiteboardDrawEventThread();
    parts_.launcher_events.StartHostToHostCopyPasteThreads();
  }
}

std::string ZAVClientConnection::connection_code() {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  return ctx_.connection_code;
}

std::shared_ptr<ZAVMsgHandler> ZAVClientConnection::GetHandler() {
  std::lock_guard<base::WatchedMutex> lock(connection_mu_);
  return connection_ ? connection_->handler : nullptr;
}

void ZAVClientConnection::ReapRetiredConnections() {
  std::vector<std::unique_ptr<SessionConnection>> retired;
  {
    std::lock_guard<base::WatchedMutex> lock(connection_mu_);
    retired.swap(retired_);
  }
  // Destruction stops the reading, joins the listeners and then closes the sockets.
  retired.clear();
}

// ---- Losing a connection ----

void ZAVClientConnection::OnWebSocketClose(int32_t channel_kind) {
  if (channel_kind == kChannelStylus) {
    StartThread("RestartRemoteStylusChannel", [this] { ctx_.services.input->RestartRemoteStylusChannel(*this); });
    return;
  }
  stylus_.channel().OnMainConnectionLost();
  StartThread("StartViewerReconnectionThread", [this] {
    base::WriteLog(1, "ZAV: Calling StartViewerReconnectionThread after websocket closed");
    OnDisconnect();
  });
}

void ZAVClientConnection::OnDisconnect() {
  // Closing the viewer tears the connection down itself; losses its readers report then are expected.
  if (parts_.close.closing().load()) return;
  // One test-and-set: of two threads reporting a loss at once, exactly one tears down.
  if (parts_.connection_state.disconnect_in_progress().exchange(true)) {
    if (parts_.connection_state.relay_attempt_active().load()) {
      parts_.connection_state.repeat_disconnect().store(true);
      base::WriteLog(1, "RECONNECTION : OnDisconnect() already happening so skip");
    }
    return;
  }
  parts_.connection_state.teardowns().fetch_add(1);
  const SessionFacts& f = ctx_.facts;
  if (auto h = GetHandler()) h->video().ClearMultiMonitorCropReady();
  if (usb_.control().bound_bus_id() != " ") usb_.StopWebSocket();
  usb_.control().OnDisconnect();
  ctx_.services.input->CloseUsbRedirectDialog();
  if (parts_.popups.connecting_overlay_shown()) ConnectStart();

  {
    // The display window's marks: the next connection pairs after its own quality message and first frame.
    std::lock_guard<std::mutex> lock(window_port_.WindowState().first_frame_mutex);
    window_port_.WindowState().timer_8888_ran = false;
    window_port_.WindowState().pair_info_sent = false;
  }
  parts_.connection_state.first_frame_policies_applied().store(false);
  ctx_.stopwatch.Restart();
  // The bar's commands need a connection: it goes until the next picture (the display window hides it
  // when this loss reaches it), and its View menu is built again for the next connection's monitors.
  ctx_.tool_bar.ClearViewMenuBuilt();

  base::WriteLog(1, "<------------------------RECONNECTION: Start OnDisconnect------------------------>");
  ctx_.first_frame_received.store(false);
  // The saved-recording notice belongs to the connection that is gone.
  if (ui::HWND__* saved = ui::FindWindow("", "Zovizuvo\u2122 - Recording Complete"))
    ui::PostMessage(saved, ui::WM_CLOSE, 0, 0);
  if (MonitorNoticeDeclined()) base::WriteIniString(f.settings_path, "General Settings", "MonitorMsg", "0");
  if (ctx_.pipe) ctx_.pipe->SendMessageToPipe(2030, f.host_desc);
  if (!IsViewOnlyPolicy()) SetRemoteCursorShape(false, nullptr);
  // A peer-to-peer channel carrying the session does not depend on the relay it was paired over: it
  // waits for the next connection instead of going with this one.
  const bool keep_channel = parts_.p2p.MainChannelCarriesSession();
  if (keep_channel) parts_.p2p.KeepMainChannelReading();
  else parts_.p2p.DetachMainP2PChannel();
  StopPingPongWebSockThread();
  if (ctx_.pipe) ctx_.pipe->SendMessageToPipe(1007, f.host_desc);
  if (f.d3d_usable) base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at OnDisconnect.", GetRenderType());
  if (parts_.sound.IsSoundChannelEstablished()) {
    CleanupSoundChannel();
    audio_player_.FlushPacketQueue();
  }
  if (ui::HWND__* display = GetDisplayWindow()) KillSessionTimers(display);
  ctx_.PostToDisplay(kMsgSessionDisconnected);
  base::WriteLog(1, "RECONNECTION: drawing made mode 2");
  ctx_.connected.store(false);
  parts_.sound.NoteSoundChannelDown();
  base::WriteLog(1, "RECONNECTION: drawing made mode 3");
  ctx_.services.render->SetDirectXReconnectionState(1);
  if (parts_.render_path) parts_.render_path->SetDirectXReconnectionState(true);

  DoCleanup();
  // The sockets are shut down, so a packet on its way fails at once and the capture thread ends; the
  // next connection makes its own module, with a fresh set of attempts.
  ctx_.services.media->EndMicCaptureModule();
  const bool channel_kept = keep_channel && parts_.p2p.HoldMainChannelForNextConnection();

  const int32_t counter = NextReconnectionCounter(parts_.connection_state.reconnect_counter().load());
  parts_.connection_state.reconnect_counter().store(counter);
  {
    std::lock_guard<std::mutex> lock(ctx_.text_mu);
    ctx_.reconnection_count_text = ReconnectionCountText(f.host_os, f.host_version_number, counter);
  }

  ResetConnectionState();
  DeleteMonitorWindowObjects();
  parts_.sound.ClearSoundResumed();
  base::WriteLog(1, "RECONNECTION: Viewer Reconnection Started...");
  try {
    StartThread("UpdateErrorCodeIntoDB", [this] { parts_.reports.UpdateErrorCodeIntoDB(); });
  } catch (const std::exception& e) {
    base::WriteLog(1, "RECONNECTION : Exception in Reconnection Started [%s] ", e.what());
  }
  usb_.CloseWebSocket();
  if (!channel_kept) parts_.p2p.StartP2PConnection(kP2PMain);
  parts_.screenshots.StopPrintScreenWatcher();
  parts_.view_commands.ClearMonitorSwitchInProgress();
  // The host restarts its service after an accepted elevation: the next broker request waits for it.
  if (parts_.popups.ElevationAccepted()) {
    base::WriteLog(1, "RECONNECTION : Setting m_bestProxy to NULL to restart broker thread");
    {
      std::lock_guard<base::WatchedMutex> lock(connection_mu_);
      if (connection_ && connection_->speed_test_websocket) connection_->speed_test_websocket->CloseWebSocket();
    }
    clock().SleepMs(5000);
  }

  const std::string token =
      f.instant ? base::ReadIniString(f.settings_path, DescSection(), "Access_token", "", 10000)
                : base::ReadIniString(f.settings_path, "AT", "ViewerAT", "", 10000);
  if (!f.web_launch) {
    std::lock_guard<std::mutex> lock(ctx_.text_mu);
    ctx_.access_token = token;
  }
  base::WriteLog(1, "RECONNECTION : StartConnectionThread created after session reconnection/retry");
  StartConnectionThread();
  // No input reaches a host that is not there; the next connection's first picture enables it again.
  if (ui::HWND__* display = GetDisplayWindow()) ui::EnableWindow(display, false);
}

void ZAVClientConnection::StopPingPongWebSockThread() {
  std::lock_guard<base::WatchedMutex> lock(connection_mu_);
  if (connection_ && connection_->speed_test_websocket) {
    base::WriteLog(1, "StopPingPongWebSockThread WB close");
    connection_->speed_test_websocket->StopReceivingData();
  }
  base::WriteLog(1, "StopPingPongWebSockThread exited..");
}

void ZAVClientConnection::DoCleanup() {
  base::WriteLog(1, "DoCleanup()------Started");
  StopPingPongWebSockThread();
  {
    std::lock_guard<base::WatchedMutex> lock(connection_mu_);
    if (connection_ && connection_->speed_test_websocket) connection_->speed_test_websocket->CloseWebSocket();
  }
  base::WriteLog(1, "DoCleanup()-------->1");
  parts_.popups.StopLostPopupTimeout();
  parts_.popups.CloseLostPopupAndInfo();
  parts_.auto_login.End();
  parts_.chat.Close();
  if (ctx_.services.commands->HasChatDialog()) ctx_.services.commands->CloseChatDlg();
  {
    std::lock_guard<base::WatchedMutex> lock(connection_mu_);
    if (connection_) {
      if (connection_->stop_reading) connection_->stop_reading();
      if (connection_->sound_websocket) {
        base::WriteLog(1, "DoCleanup()-------closing sound websocket");
        connection_->sound_websocket->CloseWebSocket();
      }
      UdpHolePuncher* puncher = UdpHolePuncher::GetInstance();
      if (puncher && puncher->IsConnected()) {
        // A connected UDP path owns the sockets' end.
        puncher->CloseUdpPuncher(false);
      } else {
        parts_.connection_state.FreeSocketRecordSSL();
        // Shut down, not closed: readers blocked on them wake up, and each closes once when the
        // connection is freed after its readers have ended.
        for (auto* s : {connection_->main_socket.get(), connection_->usb_socket.get(), connection_->sound_socket.get()})
          if (s) s->Shutdown();
      }
    }
  }
  base::WriteLog(1, "DoCleanup().--------->2");
  windows_.SavePlacement();
  // The channel kept through the loss goes on drawing into the picture's bitmap.
  if (!parts_.p2p.KeptChannelReading()) parts_.video_output.ReleaseDrawingSurface();
  parts_.sound.ShutdownSoundPlayer();
  base::WriteLog(1, "DoCleanup()-------completed");
}

void ZAVClientConnection::ConnectHandlerToSession(ZAVMsgHandler& handler) {
  handler.SetSession(this, this, this, this, this);
  handler.SetDebugLog(ctx_.facts.debug);
}

void ZAVClientConnection::ResetConnectionState() {
  {
    std::lock_guard<base::WatchedMutex> lock(connection_mu_);
    if (connection_) {
      for (auto* s : {connection_->main_socket.get(), connection_->sound_socket.get(), connection_->usb_socket.get()})
        if (s) s->Shutdown();
      retired_.push_back(std::move(connection_));
    }
  }
  parts_.host_policies.SetLockOnSessionEnd(false);
  ctx_.connected.store(false);
  {
    std::lock_guard<std::mutex> lock(ctx_.text_mu);
    ctx_.status_text = "Searching best connection to : " + ctx_.facts.host_desc + "...";
  }
  parts_.connection_state.protocol_level().store(1);
  parts_.connection_state.connection_state().store(-1);
  parts_.connection_state.relay_attempt_active().store(false);
}

// ---- Reports ----


void ZAVClientConnection::SetConnectionErrorReason(std::string reason, std::string code) {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  ctx_.reason_text = std::move(reason);
  ctx_.reason_code = std::move(code);
}

int32_t ZAVClientConnection::DecrementChannelCount() {
  return parts_.connection_state.channel_count().fetch_sub(1) - 1;
}

// ---- Ending the session ----

void ZAVClientConnection::OnDisconnectViewer() {
  const SessionFacts& f = ctx_.facts;
  base::WriteIniString(f.settings_path, HostSection(), "IsVisible", ctx_.tool_bar.collapsed.load() ? "1" : "0");
  parts_.popups.CloseReconnectCountdown();
  ctx_.stopwatch.Stop();
  base::WriteLog(1, "OnDisconnectViewer called");
  // The connection-lost popup's modal loop runs inside the frame's thread: it ends so the frame closes.
  parts_.popups.CloseLostPopupAndInfo();
  // The frame window's procedure ends the viewer when it closes; until the windows exist, the stop
  // event is what the start-up's loop waits on.
  stop_.Set();
  if (GetProtocolLevel() == 4 && ctx_.pipe)
    ctx_.pipe->SendTypedPipeMessage(2070, "Your Partner has closed the session");
  // The frame's own close sequence ends the viewer, on the frame's thread.
  if (ui::HWND__* frame = ctx_.frame_window.load()) ui::PostMessage(frame, ui::WM_CLOSE, 0, 0);
}

void ZAVClientConnection::OnAbortConnection() {
  parts_.helpers.helper_launches().EndTransferHelpers();
  parts_.clipboard.ClearClipboardIfOwned();
  DoCleanup();
  if (ctx_.pipe) {
    ctx_.pipe->SendMessageToPipe(1019, ctx_.facts.host_desc);
    ctx_.pipe->ClosePipe();
  }
  base::ProcessExit::Exit(0);
}

void ZAVClientConnection::CloseAllExesAndExit() {
  base::WriteLog(1, "CLOSE : clossing all runnig exes and exit app.");
  parts_.close.closing().store(true);
  parts_.close.session_overridden().store(true);
  if (ui::HWND__* display = GetDisplayWindow()) KillSessionTimers(display);
  parts_.helpers.helper_launches().EndTransferHelpers();
  parts_.clipboard.ClearClipboardIfOwned();
  DoCleanup();
  // The user learns why the session went before the window does.
  ui::MessageBox(ctx_.frame_window.load(), GetUiTextTable().TextUtf8(kSessionTakenOverText), "Zovizuvo", ui::MB_OK);
  if (ctx_.pipe) {
    ctx_.pipe->SendMessageToPipe(1018, ctx_.facts.host_desc);
    ctx_.pipe->ClosePipe();
  }
  base::ProcessExit::Exit(0);
}

void ZAVClientConnection::Shutdown() {
  if (parts_.close.closing().exchange(true) && threads_.closed()) return;
  stop_.Set();
  parts_.p2p.EndKeptChannelReading();  // its reader draws into the windows that go below
  parts_.watches.Stop();
  parts_.launcher_events.Stop();
  stylus_.channel().Stop();  // releases the stylus threads' waits
  stylus_.StopPenReader();
  ctx_.services.media->StopMicrophone();
  bool connected;
  {
    std::lock_guard<base::WatchedMutex> lock(connection_mu_);
    connected = connection_ != nullptr;
  }
  if (connected) DoCleanup();
  ResetConnectionState();
  threads_.JoinAll();
  usb_.Shutdown();
  parts_.monitor_notice.Stop();
  parts_.helpers.StopHandOffs();
  mouse_hook_.Stop();
  ReapRetiredConnections();
  windows_.DestroyWindows();
}

}  // namespace viewer
