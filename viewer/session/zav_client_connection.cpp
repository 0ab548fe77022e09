// Construction and settings of the session object, and the helpers construction shares with the
// disconnect path.
#include "viewer/session/zav_client_connection.h"

#include "viewer/session/session_monitor_windows.h"
#include "viewer/session/session_caption_bar.h"
#include "platform/ui/ui.h"

#include "viewer/session/monitor_state.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <strings.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/text.h"
#include "viewer/commands/session_menus_ready.h"
#include "viewer/commands/viewer_environment.h"
#include "viewer/windows/session_timers.h"
#include "viewer/windows/window_info.h"

namespace viewer {
namespace {

// Version texts compare as their digits: "7.8.0.0" is 7800.
int32_t VersionNumber(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c != '.') digits += c;
  return static_cast<int32_t>(std::atoi(digits.c_str()));
}

std::string Cut(const std::string& text, size_t buffer) { return text.substr(0, std::min(text.size(), buffer - 1)); }

bool EqualsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Host build from which each host OS gets the newer forms (codec profile choice).
int32_t NewerHostThreshold(int32_t host_os) {
  switch (host_os) {
    case 1: return 7678;
    case 2: return 7729;
    case 4: return 115;
    case 3: return 789;
    case 6: return 4176;
    default: return INT32_MAX;
  }
}

}  // namespace

ViewerSessionFactory MakeViewerSessionFactory(SessionEnvironment env) {
  return [env = std::move(env)](const ViewerSessionArgs& args) -> std::unique_ptr<IViewerSession> {
    return std::make_unique<ZAVClientConnection>(MakeSessionArgs(args), env);
  };
}

SessionConnection::~SessionConnection() {
  if (stop_reading) stop_reading();
  for (auto* s : {main_socket.get(), sound_socket.get(), usb_socket.get()})
    if (s) s->Shutdown();
  for (auto& t : listeners) t->Join();
  // The handler may outlive this (its decode thread, the window's timers and helper threads hold it):
  // it lets go of the sockets before they are freed, so its later writes fail instead.
  if (handler) handler->DetachLanSockets();
  // The sockets close here, once, after every thread that read them has ended.
}

void SessionConnection::StartListener(std::function<void()> body) {
  listeners.push_back(std::make_unique<ui::UiThread>());
  listeners.back()->Start(std::move(body));
}

bool SessionConnection::PauseBetweenStarts(int64_t ms) {
  if (!pause_between_starts) {
    base::GetClock().SleepMs(ms);
    return true;
  }
  return pause_between_starts(ms);
}

ZAVClientConnection::ZAVClientConnection(const ZAVClientConnectionArgs& args, SessionEnvironment env)
    : menus_(ctx_, *menus_host_, env.clock),
      window_port_({ctx_, *window_port_host_, *this, *this, menus_, windows_, parts_.popups, parts_.auto_login,
                    parts_.permissions, parts_.p2p, parts_.deployments, parts_.screenshots, parts_.launcher_events,
                    stylus_, usb_, parts_.drag_drop, parts_.helpers, parts_.video_output, startup_event_}),
      ctx_(std::move(env), menus_.tool_bar(), window_port_.WindowState()),
      windows_(ctx_, *this),
      stop_(base::ResetKind::kManual, false, ctx_.env.clock),
      route_port_(ctx_, parts_.connection_state, stop_, *this, *this, *route_host_,
                  {parts_.popups, parts_.recording, parts_.reports, parts_.permissions, parts_.deployments,
                   parts_.launcher_events, parts_.screenshots, windows_, parts_.host_resolutions, parts_.decoders,
                   parts_.sound, parts_.clipboard, parts_.chat, parts_.auto_login, parts_.drag_drop}),
      audio_player_(ctx_, *this),
      usb_(ctx_, *this, threads_),
      stylus_(ctx_, *this, threads_),
      parts_(*this, ctx_,
             {threads_, menus_, windows_, audio_player_, usb_, MakeCloseHost(), *view_commands_host_, *helpers_host_,
              {[this](int result) { return SendOrDisconnect(result); },
               [this](const char* policy) { ShowPolicyMessageBox(policy); },
               [this](const std::function<bool(const SessionConnection*)>& fn) {
                 std::lock_guard<base::WatchedMutex> lock(connection_mu_);
                 return fn(connection_.get());
               }},
              {[this](const char* policy) { ShowPolicyMessageBox(policy); },
               [this](const std::string& key) { parts_.deployments.ApplyToggledDeployment(key); }}}) {
  ctx_.handler = [this] { return GetHandler(); };
  if (ctx_.env.exe_dir.empty()) ctx_.env.exe_dir = base::GetExeDirectory();
  SessionFacts& f = ctx_.facts;
  f.debug = args.Debug;
  f.host_desc_ini_path = args.HostDescIniPath;
  ctx_.services.render->SetHostOSType(1);
  menus_.tool_bar().SetViewerEventCallback(this);
  parts_.monitor_windows = std::make_unique<SessionMonitorWindows>(*this, ctx_, parts_.permissions);
  ctx_.view_state.store(3);
  GetWindowInfoInstance();  // made with the session, so its log line stands at the session's start
  parts_.decoders.CreateIntelDecoder();

  f.instant = args.IsInstant;
  f.local_windows_version_code = GetLocalWindowsVersion(AnnouncedWindowsVersion(), &f.local_windows_server);
  f.local_windows_version = ctx_.services.commands->GetOSVersionNumber();
  base::WriteLog(1, "ZAV: windows version==%lf", f.local_windows_version);
  base::WriteLog(1, "ZAV: VIEWER PID = %d", static_cast<int>(getpid()));
  f.host_mac_id = args.HostMacID;
  f.admin_mode = args.IsAdminMode;
  f.owner_topic = args.OwnerTopicId;
  f.relay_topic = args.ProxyTopic;
  f.host_desc = args.HostDesc;
  f.host_desc_unicode = args.IsHostDescUnicode;
  if (f.host_desc_unicode) f.host_desc_unicode_text = base::WideToUtf8(args.HostDescUnicode);

  try {
    f.data_folder = base::ReadDataFolder(ctx_.env.exe_dir, "Path.ini");
    f.settings_path = f.data_folder + "ZAVSettings.ini";
    base::WriteLog(1, "ZAV: INI File Path: %s", f.settings_path.c_str());
  } catch (const std::exception& e) {
    base::WriteLog(1, "Exception while GetIniPath() - [%s]", e.what());
  }

  ReadLaunchKind(args);
  f.sound_on_start = args.EnableSound == "1";

  f.host_key = Cut(f.host_key.empty() ? args.HostKey : f.host_key, kHostKeyBuffer);
  f.host_os_username = Cut(args.HostOsUsername, kCredentialBuffer);
  f.host_os_password = Cut(args.HostOsPassword, kCredentialBuffer);

  f.saved_monitor = GetSavedMonitorNumber();
  // Monitor windows made before this session's menus are set up wait for them.
  if (f.saved_monitor == "-1") MenuReadyEvent().Reset();
  base::WriteLog(1, "ZAV: monitor_no at zav client connection constructor = %s: --  iClickCount = %d",
                 f.saved_monitor.c_str(), std::max(1, std::atoi(f.saved_monitor.c_str())));

  f.proxy = args.Proxy;
  f.new_account = args.IsNewAcc;
  {
    std::lock_guard<std::mutex> lock(ctx_.text_mu);
    ctx_.access_token = args.AccessToken;
  }
  f.access_token = args.AccessToken;
  f.script_host_desc = args.scriptHostDesc;
  f.udp_server_address = Cut(args.UdpServerAddress, kCredentialBuffer);

  ResetConnectionState();
  InitFilePaths();
  f.exe_folder = ctx_.env.exe_dir;

  // Rendering: hardware unless switched off or on ARM64.
  const std::string viewer_hw = base::ReadIniString(f.settings_path, "Advanced Settings", "ViewerHW", "", 8);
  const std::string arch = ctx_.services.commands->GetProcessorArchitecture();
  RenderPathOptions render_options;
  render_options.viewer_hw = viewer_hw;
  render_options.architecture = arch;
  if (ctx_.env.make_hardware_renderer) render_options.factory = ctx_.env.make_hardware_renderer;
  else if (ctx_.env.make_video_output) render_options.factory = [this] { return windows_.MakeHardwareRenderer(); };
  render_options.clock = ctx_.env.clock;
  render_options.detailed_log = f.debug;
  render_options.gdi = &parts_.video_output;
  render_options.current_monitor_type = [] { return viewer::GetCurrentMonitorType(); };
  render_options.update_monitor_windows = [this] {
    if (parts_.monitor_windows)
      parts_.monitor_windows->windows().ForEach([](WindowFrameHandler& w) { w.UpdateFrame(); });
  };
  render_options.frame_reached_screen = [this] { parts_.view_commands.ClearMonitorSwitchInProgress(); };
  parts_.render_path = std::make_unique<RenderPath>(std::move(render_options));
  parts_.render_path->SetFramePresented([this] {
    if (parts_.popups.connecting_overlay_shown()) ctx_.PostToDisplay(kMsgFramePresented);
  });
  f.hardware_enabled = parts_.render_path->IsDirectXEnabled();
  f.d3d_usable = f.hardware_enabled;

  f.host_version = args.hostVersion;
  f.host_version_number = VersionNumber(args.hostVersion);
  f.host_os_detail = args.HostOSDetail;

  const std::string host_os = base::ReadIniString(f.settings_path, DescSection(), "HostOS", "", 8);
  f.host_os = host_os == "2" ? 2 : host_os == "6" ? 6 : host_os == "3" ? 3 : host_os == "4" ? 4 : host_os == "5" ? 5 : 1;
  ctx_.services.render->SetHostOSType(f.host_os);
  ComputeAndroidBarSize();

  if (!f.instant && f.host_os == 1) {
    const std::string res = base::ReadIniString(f.settings_path, HostSection(), "RemoteResolution", "", 256);
    if (res.find("NA") != std::string::npos) base::WriteIniString(f.settings_path, HostSection(), "RemoteResolution", "");
  }

  f.best_proxy_count =
      std::max(2, std::atoi(base::ReadIniString(f.settings_path, DescSection(), "HostBestProxyCount", "", 256).c_str()));
  if (f.web_launch) f.best_proxy_count = 5;

  if (!f.host_os_detail.empty() && f.host_os_detail != "0.0" && f.host_os == 1) {
    const size_t dot = f.host_os_detail.find('.');
    if (dot != std::string::npos && f.host_os_detail.find('.', dot + 1) == std::string::npos) {
      base::WriteLog(1, "Parsing OS details - WIN %s", f.host_os_detail.c_str());
      f.host_os_major = std::atoi(f.host_os_detail.c_str());
      f.host_os_minor = std::atoi(f.host_os_detail.c_str() + dot + 1);
      base::WriteLog(1, "Parsed OS details %d, %d", f.host_os_major, f.host_os_minor);
    } else if (dot != std::string::npos) {
      base::WriteLog(1, "Parsing OS details - MAC? %s", f.host_os_detail.c_str());
    }
  }
  base::WriteLog(1, "ZAV : viewer : ZAVConnection - OSVersion [%d] Host OS Detail %s",
                 static_cast<int>(f.local_windows_version), f.host_os_detail.c_str());

  ReadQuality();

  f.viewer_version = base::ReadIniString(f.settings_path, "General Settings", "ProductVersion", "", 64);
  base::WriteLog(1, "VIEWER_VERSION : viewer version no : %s", f.viewer_version.c_str());
  f.viewer_version_number = VersionNumber(f.viewer_version);

  ConnectLauncherPipe();

  // Lock on session end.
  const std::string lock_section = f.instant ? DescSection() : HostSection();
  const std::string lock = base::ReadIniString(f.settings_path, lock_section, "LockOnSessionEnd", "", 256);
  const std::string deployment = base::ReadIniString(f.settings_path, HostSection(), "ls_deployment_updated", "", 256);
  f.lock_on_session_end = deployment != "2" && lock == "1";
  parts_.host_policies.SetLockOnSessionEnd(f.lock_on_session_end);

  parts_.reports.ResendFailedReport();

  f.host_ip = args.HostIp == kNoHostIpPlaceholder ? "" : args.HostIp;
  click_count_ = 1;

  ReadRouteLabel(args.IsLANorTCP);
  ctx_.connection_type_text = f.route_label;
  ReadCodecProfile();

  for (const char* key : {"Landscape", "Orientation", "Color", "Collate", "Paper Size Name", "Duplex", "Paper Count",
                          "Pages Per Sheet"})
    base::WriteIniString(f.settings_path, "Printer Preference", key, "");
  for (const char* key : {"ViewOnlyWeb", "ViewOnlyPolicyFlag", "PauseRecordPolicy"})
    if (base::ReadIniString(f.settings_path, "General Settings", key, "", 10) == "1")
      base::WriteIniString(f.settings_path, "General Settings", key, "0");

  f.local_ip = ctx_.services.commands->GetLocalComputerIP();
  f.user_name = base::ReadIniString(f.settings_path, "DesktopIconClick", "Username", "", 256);
  ReadSchedule();
  parts_.helpers.Init();
}

ZAVClientConnection::~ZAVClientConnection() {
  FreeMonitorWindowSets();
  ctx_.services.p2p->CloseAll();  // the channels call back into this object until they end
  Shutdown();
  parts_.auto_login.End();
  parts_.chat.Close();
  // After the listeners have stopped: they hand the host's clipboard to the monitor.
  parts_.clipboard.EndMonitor();
  audio_player_.Stop();
  parts_.remote_cursor.FreeShape();
  windows_.JoinDisplayPictureReserve();
  // The port outlives every part; the handler it may still hold joins threads that reach them.
  window_port_.ReleaseHandler();
}

std::string ZAVClientConnection::UserSection() const {
  return IniSafeName(base::ReadIniString(ctx_.facts.settings_path, "DesktopIconClick", "Username", "", 256));
}

void ZAVClientConnection::ReadLaunchKind(const ZAVClientConnectionArgs& args) {
  SessionFacts& f = ctx_.facts;
  const std::string& ini = f.settings_path;
  std::string first_level;
  if (args.IsFromWeb) {
    base::WriteLog(1, "CONNECTION_TYPE : WEB LAUNCH.");
    f.host_key = args.HostKey;
    if (f.host_key == "0")
      f.host_key = base::ReadIniString(ini, "WebLauncher", "DefaultHostKey", kDefaultWebHostKey, kHostKeyBuffer);
    f.web_launch = true;
    first_level = base::ReadIniString(ini, "WebLauncher", "FTAllowed", "1", 256);
    base::WriteIniString(ini, "General Settings", "LaunchFromWeb", "1");
    if (args.ProxyTopic != args.OwnerTopicId) base::WriteIniString(ini, DescSection(), "TokenOwner", args.OwnerTopicId);
    base::WriteIniString(ini, "General Settings", "LaunchFromWeb", "1");
  } else {
    base::WriteLog(1, "CONNECTION_TYPE : NORMAL LAUNCH.");
    const std::string user = UserSection();
    first_level = base::ReadIniString(ini, user, "FTAllowed", "1", 256);
    if (base::ReadIniString(ini, user, "web_copy_paste", "", 256) == "0") {
      f.content_copy_paste_allowed = false;
      base::WriteLog(1, "POLICY : Content Copy Paste blocked from web settings.");
    } else if (base::ReadIniString(ini, HostSection(), "copy_paste", "", 256) == "2") {
      f.content_copy_paste_allowed = false;
      base::WriteLog(1, "POLICY : Content Copy Paste blocked from policy settings!");
    } else {
      f.content_copy_paste_allowed = true;
      base::WriteLog(1, "POLICY : Content Copy Paste allowed.");
    }
  }
  std::string last = first_level;
  if (first_level == "0") {
    f.ft_allowed = false;
    base::WriteLog(1, "DRAGDROP : CLIPBOARD : FT_VIEWER : Blocking.");
  } else {
    last = base::ReadIniString(ini, HostSection(), "FTAllowed", "1", 256);
    f.ft_allowed = last != "0";
    base::WriteLog(1, f.ft_allowed ? "DRAGDROP : CLIPBOARD : FT_VIEWER : Not Blocking."
                                   : "DRAGDROP : CLIPBOARD : FT_VIEWER : Blocking.");
  }
  base::WriteLog(1, "CLIPBOARD : FTAllowed %s , Status : %d.", last.c_str(), f.ft_allowed ? 1 : 0);
}

void ZAVClientConnection::ReadQuality() {
  SessionFacts& f = ctx_.facts;
  const std::string selected = base::ReadIniString(f.settings_path, "General Settings", "SelectedQuality", "", 32);
  int choice = EqualsNoCase(selected, "speed") ? 2 : EqualsNoCase(selected, "quality") ? 1 : 0;
  const std::string section = f.web_launch ? std::string("WebLauncher") : UserSection();
  const std::string enabled = base::ReadIniString(f.settings_path, section, "session_quality_enabled", "", 256);
  base::WriteLog(1, "WEB SETTINGS : Remote Session Quality: policy_QualitypolicyEnabled: %s", enabled.c_str());
  if (enabled == "1") {
    const std::string mode = base::ReadIniString(f.settings_path, section, "session_quality_mode", "", 256);
    base::WriteLog(1, "WEB SETTINGS : Remote Session Quality: policy_QualitypolicyMode: %s", mode.c_str());
    choice = mode == "2" ? 2 : mode == "1" ? 1 : 0;
  }
  f.better_speed = choice == 2;
  f.better_quality = choice == 1;
  f.auto_quality = choice == 0;
}

void ZAVClientConnection::ConnectLauncherPipe() {
  SessionFacts& f = ctx_.facts;
  // One client for the session: a later connection (once the progress window has started the launcher)
  // runs on a helper thread while other threads send through it, so it reconnects the same client
  // (its calls take its own lock) rather than replacing it under them.
  if (!ctx_.pipe) ctx_.pipe = std::make_unique<PipeClient>();
  ctx_.pipe->SetHostMacID(f.host_mac_id);
  base::WriteLog(1, "LMA: hostMacId: %s", f.host_mac_id.c_str());
  ctx_.pipe->SetAttended(f.instant);
  ctx_.pipe->SetHostDesc(f.host_desc);
  const bool web_not_instant = f.web_launch && !f.instant;
  if (web_not_instant && base::ReadIniString(f.settings_path, "General Settings", "zip_launch", "", 256) == "1") {
    base::WriteLog(1, "APPLAUNCHER_ZIP : Going to make pipe connection with Applauncher Pipe");
    f.pipe_suffix = base::ReadIniString(f.settings_path, HostSection(), "Pipe", "", 256);
  } else if (web_not_instant && base::ReadIniString(f.settings_path, "General Settings", "app_launch", "", 256) == "1") {
    base::WriteLog(1, "APPLAUNCHER_WITH_SETUP : Going to make pipe connection with Applauncher Pipe");
    f.pipe_suffix = base::ReadIniString(f.settings_path, HostSection(), "Pipe", "", 256);
  } else {
    base::WriteLog(1, "ZAV : Going to make pipe connection with Suite Pipe");
    f.pipe_suffix = base::ReadIniString(f.settings_path, "General Settings", "Pipe", "", 256);
  }
  ctx_.pipe->ConnectToPipe(f.pipe_suffix);
}


void ZAVClientConnection::ReadRouteLabel(const std::string& text) {
  SessionFacts& f = ctx_.facts;
  f.route_label.clear();
  f.lan = false;
  if (text.empty()) return;
  base::WriteLog(1, "IsLANorTCP = %s", text.c_str());
  f.route_label = "TCP CONNECTION";
  std::vector<std::string> items;
  size_t pos = 0;
  while (items.size() < 4) {
    const size_t colon = text.find(':', pos);
    items.push_back(text.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos));
    if (colon == std::string::npos) break;
    pos = colon + 1;
  }
  if (items[0] == "GO_LAN") {
    if (f.host_os == 6) {
      f.route_label = "TCP CONNECTION";
    } else {
      f.route_label = "LAN CONNECTION";
      f.lan = true;
    }
  } else if (items[0] == "GO_UDP") {
    f.route_label = "UDP CONNECTION";
  }
  if (items.size() > 1) f.lan_item2 = items[1];
  if (items.size() > 2) f.lan_item3 = std::atoi(items[2].c_str());
  if (items.size() > 3) f.lan_item4 = std::atoi(items[3].c_str());
}

void ZAVClientConnection::ReadCodecProfile() {
  SessionFacts& f = ctx_.facts;
  if (f.host_version_number >= NewerHostThreshold(f.host_os)) {
    const std::string profile = base::ReadIniString(f.settings_path, "encoder", "profile", "1", 256);
    if (profile == "0") {
      base::WriteLog(1, "ENCODE : encode type is H264");
    } else if (profile == "1" || profile == "2") {
      f.codec_profile = profile;
      if (parts_.decoders.CheckIfH265Supported())
        base::WriteLog(1, profile == "1" ? "ENCODE : encode type is H265 and profile is HEVC_MAIN"
                                         : "ENCODE : encode type is H265 and profile is HEVC_MAIN10");
    }
  }
  // Construction always ends on H.264; the host's stream parameters decide later.
  if (f.codec_profile != "0") base::WriteLog(1, "ENCODE : the session starts on H264 until the host names its codec");
  f.codec_profile = "0";
  // The session's "enc" text, which the connection request and newer hosts' resolution requests carry.
  parts_.host_resolutions.SetEncText(f.codec_profile);
}

void ZAVClientConnection::ReadSchedule() {
  SessionFacts& f = ctx_.facts;
  SchedulePolicy& s = f.schedule;
  const std::string host = HostSection();
  s.is_scheduler_host = base::ReadIniString(f.settings_path, host, "is_scheduler_host", "", 256) == "1";
  if (!s.is_scheduler_host) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int now_minutes = local.tm_hour * 60 + local.tm_min;
  s.start_time = base::ReadIniString(f.settings_path, host, "scheduled_start_time", "", 256);
  s.end_time = base::ReadIniString(f.settings_path, host, "scheduled_end_time", "", 256);
  s.scheduler_settings = base::ReadIniString(f.settings_path, host, "scheduler_settings", "", 5120);
  s.resource_settings = base::ReadIniString(f.settings_path, host, "resource_settings", "", 5120);
  s.time_diff = (ParseTimeToMinutes(s.end_time) - now_minutes + 1440) % 1440;
  base::WriteLog(1, "time_diff: %d", s.time_diff);
  auto flag = [](const std::string& json, const char* key) { return ExtractJsonValue(json, key) == "true"; };
  auto number = [](const std::string& json, const char* key) { return std::atoi(ExtractJsonValue(json, key).c_str()); };
  const std::string& sc = s.scheduler_settings;
  const std::string& rs = s.resource_settings;
  s.session_disconnect_on_schedule_end = flag(sc, "session_disconnect_on_schedule_end");
  s.notify_user_before_session_end_minutes = number(sc, "notify_user_before_session_end_minutes");
  s.schedule_connection_pool = flag(sc, "schedule_connection_pool");
  s.concurent_access = flag(sc, "concurent_access");
  s.allow_access_loggedin_user = flag(sc, "allow_access_loggedin_user");
  s.allow_access_loggedin_user_timeout_minutes = number(sc, "allow_access_loggedin_user_timeout_minutes");
  s.bhs_bri_insession = flag(sc, "bhs_bri_insession");
  s.logout_user_ondisconnect = flag(sc, "logout_user_ondisconnect");
  s.logout_user_ondisconnect_timeout_minutes = number(sc, "logout_user_ondisconnect_timeout_minutes");
  s.lock_screen_user_logout = flag(sc, "lock_screen_user_logout");
  s.lock_screen_user_logout_timeout_minutes = number(sc, "lock_screen_user_logout_timeout_minutes");
  s.res_connection_pool = flag(rs, "connection_pool");
  s.res_exclusive_access = flag(rs, "exclusive_access");
  s.res_schedule_connection_pool = flag(rs, "schedule_connection_pool");
  s.res_concurent_access = flag(rs, "concurent_access");
  s.res_allow_access_loggedin_user = flag(rs, "allow_access_loggedin_user");
  s.res_allow_access_loggedin_user_timeout_minutes = number(rs, "allow_access_loggedin_user_timeout_minutes");
  s.res_bhs_bri_insession = flag(rs, "bhs_bri_insession");
  s.res_logout_user_ondisconnect = flag(rs, "logout_user_ondisconnect");
  s.res_logout_user_ondisconnect_timeout_minutes = number(rs, "logout_user_ondisconnect_timeout_minutes");
  s.res_lock_screen_user_logout = flag(rs, "lock_screen_user_logout");
  s.res_lock_screen_user_logout_timeout_minutes = number(rs, "lock_screen_user_logout_timeout_minutes");
}

void ZAVClientConnection::InitFilePaths() {
  SessionFacts& f = ctx_.facts;
  const std::string& folder = ctx_.env.exe_dir;
  if (folder.empty()) return;
  f.exe_folder = folder;
  f.key_file = folder + "/viewer-rc4.key";
  f.cert_file = folder + "/rootcert.pem";
  f.data_folder = base::ReadDataFolder(folder, "Path.ini");
  f.settings_path = f.data_folder + "ZAVSettings.ini";
  base::WriteLog(1, "ZAV: INI File Path: %s", f.settings_path.c_str());
}

std::string ZAVClientConnection::GetSavedMonitorNumber() {
  const SessionFacts& f = ctx_.facts;
  const int host_os = std::atoi(base::ReadIniString(f.settings_path, DescSection(), "HostOS", "", 8).c_str());
  if (f.instant || (host_os != 1 && host_os != 2)) return "1";
  std::string value = base::ReadIniString(f.settings_path, HostSection(), "RemoteResolution", "", 256);
  if (value.find("NA") != std::string::npos) value.clear();
  const size_t last = value.rfind(';');
  if (last == std::string::npos) return "1";
  value.resize(last + 1);
  const size_t prev = value.find_last_of(';', value.size() - 2);
  const std::string item = value.substr(prev == std::string::npos ? 0 : prev + 1,
                                        value.size() - 1 - (prev == std::string::npos ? 0 : prev + 1));
  if (item.empty() || item.find('*') != std::string::npos) return "1";
  return item;
}

}  // namespace viewer
