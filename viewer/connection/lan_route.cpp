#include "viewer/connection/lan_route.h"
#include "viewer/ports/on_screen_update.h"

#include "base/clock.h"
#include "viewer/connection/connect_request.h"
#include "viewer/connection/pending_failure_report.h"
#include "viewer/connection/usb_web_socket.h"
#include "viewer/connection/resolution_lists.h"

#include "base/ini.h"
#include "base/logger.h"
#include "base/process_exit.h"
#include "platform/process/process.h"
#include "platform/ui/ui.h"
#include "viewer/app/pipe_client.h"
#include "viewer/app/viewer_events.h"
#include "viewer/ports/connection_type.h"
#include "viewer/connection/lan_handshake.h"
#include "viewer/connection/stylus_web_socket.h"

namespace viewer {

LanDecision DecideLanTry(const std::string& enable_lan, const std::string& route_label, bool lan_allowed) {
  if (enable_lan != "1") return LanDecision::kLanDisabled;
  if (route_label != "LAN CONNECTION") return LanDecision::kNotLanSession;
  if (!lan_allowed) return LanDecision::kAlreadyTried;
  return LanDecision::kTry;
}

protocol::HostIdentity HostIdentityOf(IRouteSession& session) {
  const SessionFacts& f = session.facts();
  protocol::HostIdentity h;
  h.os = static_cast<protocol::HostOs>(f.host_os);
  h.build = f.host_version_number;
  h.win_major = f.host_os_major;
  h.win_minor = f.host_os_minor;
  h.os_detail_number = session.GetHostOSDetailNumber();
  return h;
}

std::optional<DisplayTextParse> ParseDisplayWithHandler(ZAVMsgHandler& handler, const std::string& text) {
  DisplayTextParse parse;
  int monitor_count = 0, current_monitor = 0, width = 0, height = 0;
  if (!handler.ParseDisplayString(text, &monitor_count, &current_monitor, &width, &height, &parse.resolution_text))
    return std::nullopt;
  parse.monitor_count = monitor_count;
  parse.width = width;
  parse.height = height;
  return parse;
}

void ApplyDescribedMonitors(IRouteSession& session, ZAVMsgHandler& handler, const HostScreenDescription& screen) {
  if (!screen.parsed_display) return;
  handler.monitors().monitor_count = screen.monitor_count;
  if (IOnScreenUpdate* s = session.ScreenUpdateListener()) s->SetMultiMonitorHost(screen.monitor_count);
}

namespace {
// Each reader gets its start before the next thread, as the host's first messages follow at once.
constexpr int64_t kLanListenerStartPauseMs = 100;

void StartLanThreads(SessionConnection& connection, bool with_sound) {
  std::shared_ptr<ZAVMsgHandler> handler = connection.handler;
  if (!handler) return;
  connection.stop_reading = [handler] {
    handler->StopReading();
    handler->StopReadingSound();
  };
  connection.StartListener([handler] { handler->StartHostMsgListenerThreadFromLAN(); });
  if (!connection.PauseBetweenStarts(kLanListenerStartPauseMs)) return;
  if (with_sound) {
    connection.StartListener([handler] { handler->StartHostMsgListenerThreadFromLANSound(); });
    if (!connection.PauseBetweenStarts(kLanListenerStartPauseMs)) return;
  }
  handler->StartAckRequestThread();
  connection.PauseBetweenStarts(kLanListenerStartPauseMs);
}
}  // namespace

void StartLanListenersWithSound(SessionConnection& connection) { StartLanThreads(connection, true); }

void StartLanListeners(SessionConnection& connection) { StartLanThreads(connection, false); }

void StartLanRouteListeners(SessionConnection& connection) {
  if (connection.sound_socket)
    StartLanListenersWithSound(connection);
  else
    StartLanListeners(connection);
}

LanRoute::LanRoute(LanRouteOptions options) : options_(std::move(options)) {
  if (!options_.parse_display) options_.parse_display = ParseDisplayWithHandler;
  if (!options_.start_listeners) options_.start_listeners = StartLanRouteListeners;
  if (!options_.report_app_error) options_.report_app_error = ReportAppError;
}

void LanRoute::SendPendingFailureReport(IRouteSession& session) {
  const auto report = PendingFailureReport(session, session.GetBestProxy());
  if (!report) return;
  // Sent once: the LAN path clears the pending report whatever the service answered.
  (void)options_.report_app_error(session.facts().settings_path, *report);
  ClearPendingFailureReport(session);
  base::WriteLog(1, "DB_UPDATE : Error code updated successfully for retry LAN: msg : %s   code : %s",
                 "VIEWER_NETWORK_ISSUE_14", report->error_code.c_str());
}

void LanRoute::InitOnce(IRouteSession& session) {
  std::call_once(init_, [&] {
    const SessionFacts& f = session.facts();
    lan_allowed_.store(f.lan);
    std::lock_guard<std::mutex> lock(state_mu_);
    key_.key = f.host_key.substr(0, kSessionKeyMax);
  });
}

VersionState LanRoute::version_state() {
  std::lock_guard<std::mutex> lock(state_mu_);
  return version_;
}

HostKeyState LanRoute::key_state() {
  std::lock_guard<std::mutex> lock(state_mu_);
  return key_;
}

std::unique_ptr<IStylusWebSocket> LanRoute::OpenStylusWebSocket(IRouteSession& session, int32_t counter) {
  return OpenStylusChannelWebSocket(session, counter);
}

UsbWebSocketLink LanRoute::OpenUsbWebSocket(IRouteSession& session, int32_t counter) {
  return OpenUsbChannelWebSocket(session, counter);
}

std::string LanRoute::RelayHost() { return GetRelayHost(); }

bool LanRoute::ConnectOnce(IRouteSession& session, int attempt, base::Event& stop) {
  return IdentifyAndConnectThruBestRoute(session, stop, attempt);
}

bool LanRoute::IdentifyAndConnectThruBestRoute(IRouteSession& session, base::Event& stop, int attempt) {
  base::WriteLog(1, "IdentifyAndConnectThruBestRoute : Enter");
  InitOnce(session);
  const SessionFacts& f = session.facts();
  const std::string settings = f.settings_path;
  const bool check_udp = base::ReadIniString(settings, "Advanced Settings", "CheckUDP", "", 32) == "1";
  (void)check_udp;  // read for the relay route's hole puncher
  const std::string enable_lan = base::ReadIniString(settings, "Network Settings", "EnableLan", "", 32);
  const std::string route_label = session.ConnectionTypeText();
  const LanDecision decision = DecideLanTry(enable_lan, route_label, lan_allowed_.load());
  if (decision == LanDecision::kLanDisabled) {
    base::WriteLog(1, "LAN_ENHANCEMENT : Under Network Settings EnableLan = 0 so going by TCP.");
    if (attempt == 1) session.NoteRouteFailure(attempt, "LAN route", "not tried: [Network Settings] EnableLan is not 1");
    return RelayDecision(session, stop, attempt);
  }
  base::WriteLog(1, "m_ConnectionType =%s, m_IsLan = %d", route_label.c_str(), lan_allowed_.load() ? 1 : 0);
  if (decision != LanDecision::kTry) {
    base::WriteLog(1, "LAN_ENHANCEMENT : Connection is going through %s , Try LAN Only Once %d.", route_label.c_str(),
                   lan_allowed_.load() ? 1 : 0);
    return RelayDecision(session, stop, attempt);
  }

  // The LAN route is tried once per process, whatever its outcome.
  lan_allowed_.store(false);
  lan_tried_.store(true);
  const bool attended = base::ReadIniString(settings, IniSafeName(f.host_desc), "Attended", "", 32) == "1";
  const bool instant_attended = attended && f.instant;
  LanConnector connector(f.relay_topic, f.host_desc, f.host_ip, f.host_os, f.instant, instant_attended, options_.ports);
  LanSockets sockets;
  const std::string lan = "LAN route to " + (f.host_ip.empty() ? std::string("(no address)") : f.host_ip);
  if (!connector.ConnectSockets(sockets, f.host_ip) || f.host_ip.empty()) {
    session.NoteRouteFailure(attempt, lan, f.host_ip.empty() ? "the launch gave no host address"
                                                             : "its sockets could not be made");
    return RelayDecision(session, stop, attempt);
  }
  if (!sockets.usb) {
    base::WriteLog(1, "LAN_ENHANCEMENT : USB socket invalid.");
    lan_usb_ = false;
  } else {
    lan_usb_ = true;
    base::WriteLog(1, "LAN_ENHANCEMENT : USB Socket Connected.");
  }
  if (!sockets.sound) {
    base::WriteLog(1, "LAN_ENHANCEMENT : Sound Socket INVALID_SOCKET.");
    lan_sound_ = lan_usb_ = false;
  } else {
    base::WriteLog(1, "LAN_ENHANCEMENT : Sound Socket Connected.");
    lan_sound_ = true;
  }
  if (!sockets.video || !lan_sound_) {
    base::WriteLog(1, "LAN_ENHANCEMENT : Video Socket INVALID_SOCKET Or Sound Socket INVALID_SOCKET.");
    session.NoteRouteFailure(attempt, lan, sockets.failure.empty() ? "the host did not answer" : sockets.failure);
    return RelayDecision(session, stop, attempt);
  }
  if (!SetupTCPLanConnection(session, sockets, instant_attended)) {
    base::WriteLog(1, "LAN_ENHANCEMENT : SetupTCPLanConnection returns FALSE.");
    // Sockets that were never connected (an address that is none) fail only here, for the earlier reason.
    session.NoteRouteFailure(attempt, lan,
                             sockets.failure.empty() ? "connected, but the session set-up with the host failed"
                                                     : sockets.failure);
    lan_sound_ = lan_usb_ = false;
    return RelayDecision(session, stop, attempt);
  }
  // The LAN record was published by the set-up, before the readers started.
  base::WriteLog(1, "LAN Flow- Enhancement : Video Socket Connected.:%d", 1);
  base::WriteLog(1, "ZAV : LAN : Success chat start");
  session.InitChatDlg();
  session.InitAutoLoginWin();
  base::WriteLog(1, "ZAV : LAN : Success");
  session.SetConnectionTypeText("LAN CONNECTION");
  return true;
}

bool LanRoute::RelayDecision(IRouteSession& session, base::Event& stop, int attempt) {
  const SessionFacts& f = session.facts();
  if (f.web_launch) {
    const int32_t proxy_no = options_.relay ? options_.relay->StepProxyNo() : 0;
    base::WriteLog(1,
                   "APPLAUNCHER : LAN_ENHANCEMENT : In case of lan failed case we wont do broker connection from suite "
                   "so do broker connection from coreviewer : proxy no : %d",
                   proxy_no);
  }
  if (f.new_account) {
    if (options_.relay) {
      // One key and one set of levels for the session, whichever route proved or learnt them last.
      options_.relay->TakeKeyAndLevels(key_state(), version_state());
      const bool connected = options_.relay->ConnectThruBestProxy(session, attempt, stop);
      const HostKeyState key = options_.relay->key_state();
      const VersionState relay_version = options_.relay->version_state();
      std::lock_guard<std::mutex> lock(state_mu_);
      key_ = key;
      version_.level23 = version_.level23 && relay_version.level23;
      version_.level24 = version_.level24 && relay_version.level24;
      return connected;
    }
    base::WriteLog(1, "ZAV : relay route not available in this build");
    session.NoteRouteFailure(attempt, "relay route", "not available in this build");
    return false;
  }
  // No route serves an old account; the attempt failed rather than succeeded with nothing open.
  base::WriteLog(1, "ZAV : OLD ACCOUNT NOT SUPPORTED");
  session.NoteRouteFailure(attempt, "relay route", "not tried: the launch marks the account as an old one (IsNewAcc 0)");
  return false;
}

InitialInfoInputs LanRoute::GatherInitialInfo(IRouteSession& session, const protocol::HostIdentity& host) {
  const SessionFacts& f = session.facts();
  const std::string& ini = f.settings_path;
  const std::string mac = IniSafeName(f.host_mac_id), desc = IniSafeName(f.host_desc);
  InitialInfoInputs in;
  in.host = host;
  in.instant = f.instant;
  in.connection_kind_instant = f.lan_item2 == "INSTANT";
  in.admin_mode = f.admin_mode;
  in.first_name = base::ReadIniString(ini, "General Settings", "FirstName", "", 128);
  const std::string user = base::ReadIniString(ini, "DesktopIconClick", "Username", "", 128);
  in.user_name = f.user_name;
  in.at_user_entry = user.empty() ? "" : base::ReadIniString(ini, "AT", IniSafeName(user), "", 128);
  in.proxy_topic = f.relay_topic;
  in.host_os_username = f.host_os_username;
  in.host_os_password = f.host_os_password;
  in.blank_host_screen = base::ReadIniString(ini, mac, "BlankHostScreen", "", 8);
  in.host_os_setting = base::ReadIniString(ini, desc, "HostOS", "", 8);
  in.remote_resolution = base::ReadIniString(ini, mac, "RemoteResolution", "", 256);
  in.browser_id = base::ReadIniString(ini, desc, "browserID", "", 50);
  in.local_ip = f.local_ip;
  in.reconnection_counter = session.reconnection_counter();
  in.reconnection_text = in.reconnection_counter == 0 ? "0" : session.reconnection_count_text();
  in.access_token = session.GetAccessToken();
  in.viewer_at = base::ReadIniString(ini, "AT", "ViewerAT", "", 500);
  // VIEWER_RES stays empty until the windows report a content area.
  in.general_id = base::ReadIniString(ini, "General Settings", "ID", "", 256);
  in.host_desc = f.host_desc;
  in.remote_print = f.web_launch ? base::ReadIniString(ini, "WebLauncher", "remote_print", "1", 10)
                                 : base::ReadIniString(ini, IniSafeName(user), "remote_print", "1", 10);
  in.viewer_version = f.viewer_version;
  in.supported_codec = f.codec_profile;
  const SchedulePolicy& s = f.schedule;
  in.scheduler_host = s.is_scheduler_host;
  in.exclusive_access = s.res_exclusive_access;
  in.concurent_access = s.concurent_access;
  in.logout_user_ondisconnect = s.logout_user_ondisconnect;
  in.logout_minutes = s.logout_user_ondisconnect_timeout_minutes;
  in.lock_screen_user_logout = s.lock_screen_user_logout;
  in.lockscreen_minutes = s.lock_screen_user_logout_timeout_minutes;
  return in;
}

bool LanRoute::SetupTCPLanConnection(IRouteSession& session, LanSockets& sockets, bool instant_attended) {
  const SessionFacts& f = session.facts();
  const std::string& ini = f.settings_path;
  protocol::SocketStream& video = *sockets.video;
  auto record = SocketRecord::Make(f.relay_topic, f.host_desc, "", f.key_file, f.cert_file, ini);
  if (!record) return false;
  session.SetSocketRecord(std::move(record));
  SetRecvTimeout(video.fd(), 6000);
  SetRecvTimeout(sockets.sound->fd(), 60000);
  base::WriteLog(1, "SetTCPTimeOut for Sound");

  auto handler = std::make_shared<ZAVMsgHandler>();
  session.SelectRememberedMonitor();
  // Init empties the local clipboard through it.
  handler->SetClipboardReceiver(session.ClipboardReceiver());
  handler->Init(nullptr);
  handler->SetLanSockets(&video, sockets.sound.get());
  handler->SetSettings(f.settings_path, session.GetHostSectionName(), f.web_launch, f.instant);
  const protocol::HostIdentity host = HostIdentityOf(session);
  handler->SetHostVersionInfo(host);
  // Before any reader runs: the display parser and the listeners reach the session through it.
  session.ConnectHandlerToSession(*handler);
  SendPendingFailureReport(session);

  // The relay proxy host the record names.
  std::string proxy = ProxyHostFromList(base::ReadIniString(ini, IniSafeName(f.host_desc), "HostBestProxy1", "", 5120));
  if (proxy.empty()) {
    base::WriteLog(1, "LAN_ENHANCEMENT : received empty proxy from RegSettings. Set default PROXY.");
    // A deployment value, kept as a setting rather than built in.
    proxy = base::ReadIniString(ini, "Network Settings", "DefaultRelayHost", "", 128);
  }
  base::WriteLog(1, "LAN_ENHANCEMENT : Host OS : %d, Host Version : %d", f.host_os, f.host_version_number);
  const InitialInfoInputs inputs = [&] {
    InitialInfoInputs in = GatherInitialInfo(session, host);
    in.proxy_host = proxy;
    return in;
  }();
  const protocol::InitialInfoLevel level = protocol::InitialInfoLevelFor(host);
  const InitialInfoFields fields = ApplyLevelRules(level.level, inputs);
  // Kept by the session, not sent.
  if (level.level == 5) session.SetUnicodeInputMode("0");
  if (level.level >= 3 && level.level <= 14) session.SetCustomerTexts(ReadCustomerTexts(ini, IniSafeName(f.host_desc)));
  if (fields.clear_remote_resolution)
    base::WriteIniString(ini, IniSafeName(f.host_mac_id), "RemoteResolution", "");
  SendInitialInformation(video, level, fields, [&] {
    CConnection::getInstance()->setBestProxy(proxy);
    session.SetBestProxy(proxy);
    base::WriteLog(1, "LAN_ENHANCEMENT :WriteExact Initial Info Success, Best Proxy : %s", proxy.c_str());
  });
  SetRecvTimeout(video.fd(), kSessionRecvTimeoutMs);

  PipeClient* pipe = session.pipe();
  const std::string host_desc = f.host_desc;
  base::Event* stop = &session.stop_event();
  HandshakeContext ctx;
  AuthContext& a = ctx.auth;
  a.data = &video;
  a.set_recv_timeout = [fd = video.fd()](int64_t ms) { SetRecvTimeout(fd, static_cast<uint32_t>(ms)); };
  a.sleep = [stop](int64_t ms) { stop->Wait(ms); };
  a.settings_path = ini;
  a.host_mac_section = IniSafeName(f.host_mac_id);
  a.host_desc_section = IniSafeName(f.host_desc);
  a.host_desc = host_desc;
  a.relay_topic = f.relay_topic;
  a.host_os_username = f.host_os_username;
  a.default_key = base::ReadIniString(ini, "WebLauncher", "DefaultHostKey", kDefaultWebHostKey, kHostKeyBuffer);
  a.host = host;
  a.web_launch = f.web_launch;
  a.reconnecting = session.IsReconnecting();
  a.launch_popup = options_.launch_popup;
  if (!a.launch_popup) {
    HostKeyPopupRequest popup;
    popup.program_dir = f.exe_folder;
    popup.host_desc = f.host_desc;
    popup.host_mac_id = f.host_mac_id;
    popup.instant = f.instant;
    popup.reconnecting = a.reconnecting;
    popup.limit_ms = options_.popup_limit_ms;
    a.launch_popup = [popup](const std::string& mode) mutable {
      popup.mode = mode;
      return LaunchHostKeyPopup(popup);
    };
  }
  a.end_running_popups = [] { platform::process::GetProcesses().EndOwnProgramsNamed(kKeyPopupProgram); };
  a.has_pipe = [pipe] { return pipe != nullptr; };
  a.pipe_status = [pipe, host_desc](int code) {
    if (pipe) pipe->SendMessageToPipe(code, host_desc);
  };
  a.close_pipe = [pipe] {
    if (pipe) pipe->ClosePipe();
  };
  a.signal_close = [ini, host_desc] { SetAppLauncherCloseEvent(ini, host_desc); };
  a.signal_1032 = [ini, host_desc] { SetAppLauncher1032Event(ini, host_desc); };
  a.signal_1033 = [ini, host_desc] { SetAppLauncher1033Event(ini, host_desc); };
  a.exit_process = [] { base::ProcessExit::Exit(0); };
  a.waiting_for_host_user = [&session] { session.ShowWaitingForHostUser(); };
  ctx.release_data = [&video] { video.Shutdown(); };
  ctx.host_os = f.host_os;
  ctx.host_version_number = f.host_version_number;
  ctx.instant = f.instant;
  ctx.version_hooks.outdated_warning = a.pipe_status ? std::function<void()>([pipe, host_desc] {
    if (pipe) pipe->SendMessageToPipe(2001, host_desc);
  }) : nullptr;
  ctx.pipe_status_text = [pipe](int code, const std::string& text) {
    if (pipe) pipe->SendMessageToPipe(code, text);
  };
  ctx.screen_hooks.parse_display = [this, handler](const std::string& text) {
    return options_.parse_display(*handler, text);
  };
  ui::HWND__* frame = session.GetFrameWindow();
  ctx.screen_hooks.set_title = [frame](const std::string& title) {
    if (frame) ui::SetWindowText(frame, title);
  };
  ctx.screen_hooks.monitorless = [pipe, host_desc, &session] {
    if (pipe) {
      base::WriteLog(1, "ZAV: SendMessageToPipe - Host is LINUX Monitorless machine so sending pipe message: 3006");
      pipe->SendMessageToPipe(3006, host_desc);
    }
    session.OnDisconnectViewer();
  };
  ctx.screen_hooks.sleep = a.sleep;
  ctx.screen_hooks.remote_rect = [handler](int32_t w, int32_t h) { handler->SetRemoteMachineRect(w, h); };
  // The handler is the session's only after the handshake; its decoder is set up now.
  ctx.initialize_decoders = [&session, handler](int32_t w, int32_t h) { session.InitializeDecoders(handler.get(), w, h); };
  ctx.apply_lock_on_session_end = [&session, handler] { return session.ApplyLockOnSessionEndAndCheck(*handler); };
  ctx.version_hooks.disable_sticky_command = [frame] { DisableHostUpdateCommand(frame); };
  ctx.start_whiteboard_events = [&session] { session.StartWhiteboardDrawEventThread(); };
  ctx.start_print_screen_events = [&session] { session.StartPrintScreenWatcher(); };
  ctx.start_copy_paste_events = [&session] { session.StartHostToHostCopyPasteThreads(); };
  ctx.repaint = [frame] {
    if (frame) ui::InvalidateRect(frame, nullptr, false);
  };

  VersionState version;
  HostKeyState key;
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    version = version_;
    key = key_;
  }
  const HandshakeResult result = DoHandshake(ctx, key, version);
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    version_ = result.version;
    key_ = key;
    last_screen_ = result.screen;
  }
  if (!result.ok) {
    base::WriteLog(1, "LAN_ENHANCEMENT : Handshake : Failed");
    return false;
  }
  session.SetNegotiatedHostOS(result.version.host_platform);
  session.SetProtocolMinorVersion(result.version.minor);
  session.SetProtocolMajorVersion(result.version.major);
  if (!result.version.level23) session.DisableStickyNote();

  const HostScreenDescription& screen = result.screen;
  ApplyDescribedMonitors(session, *handler, screen);
  if (screen.width > 0 && screen.height > 0) {
    session.SetRemoteScreenSize(screen.width, screen.height);
    session.OnMonitorChanged(screen.width, screen.height);
  }
  if (result.screen_read) session.IsStretchRequired();
  {
    std::vector<HostResolution> table;
    for (const ResolutionEntry& e : ResolutionLists::Get().initial()) table.push_back({e.height, e.width, e.m, e.screen});
    session.SetHostResolutionTable(std::move(table));
    std::vector<HostResolution> per_screen;
    for (const ResolutionEntry& e : ResolutionLists::Get().per_screen()) per_screen.push_back({e.height, e.width, e.m, e.screen});
    session.SetPerScreenResolutionList(std::move(per_screen));
  }
  SessionConnection connection;
  connection.handler = handler;
  connection.main_socket = std::move(sockets.video);
  connection.sound_socket = std::move(sockets.sound);
  connection.usb_socket = std::move(sockets.usb);
  handler->SetOnDisconnect([&session] { session.OnWebSocketClose(kChannelMain); });
  // The route is LAN from the first message the readers hand on: a file transfer or drop started as
  // soon as the picture shows launches its helper on this route, not on the relay the record still
  // named. Nothing after this point fails the set-up.
  CConnection::resetInstance();
  CConnection::getInstanceForType(kConnectionLan)
      ->setHostAndPort("", instant_attended ? kInstantLanPorts.video : kLanPorts.video);
  session.AdoptConnection(std::move(connection), options_.start_listeners);
  base::WriteLog(1, "StartHostMsgListenerSound launching All threads 2");
  session.StartSendComputerNameThread();
  SetAppLauncherCloseEvent(ini, host_desc);
  if (options_.relay) options_.relay->ResetProxyNo();
  return true;
}

}  // namespace viewer
