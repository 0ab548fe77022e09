#include "viewer/windows/session_timers.h"

#include <ctime>
#include <sstream>

#include "base/clock.h"
#include "base/logger.h"
#include "platform/ui/ui.h"
#include "viewer/ports/host_message_writer.h"

namespace viewer {
namespace {

constexpr uint8_t kMsgQuality = 30;
constexpr uint8_t kMsgSessionIdRequest = 131;
constexpr uint8_t kMsgRecordingStop = 240;
constexpr int kPipeScheduledEnd = 2029;
constexpr int kIdCancel = 2;

// First build of each OS that no longer needs message 60 (and gets the proxy ping thread instead).
int32_t NewKeepAliveBuild(int32_t os) {
  switch (os) {
    case 1: return 7678;
    case 2: return 7729;
    case 3: return 789;
    case 4: return 115;
    case 6: return 4176;
    default: return 0;
  }
}

uint32_t TimeGetTime() { return static_cast<uint32_t>(base::GetClock().NowMs()); }

}  // namespace

TimerPeriods SessionTimerPeriods(bool relay_route) {
  return relay_route ? TimerPeriods{9000, 60000, 120000, 6000} : TimerPeriods{10000, 60000, 0, 6000};
}

void StartSessionTimers(ISessionWindowHost& host, ui::HWND display) {
  SessionWindowState& s = host.WindowState();
  const TimerPeriods p = SessionTimerPeriods(s.relay_route);
  ui::SetTimer(display, kTimerKeepAlive, p.keep_alive_ms, nullptr);
  ui::SetTimer(display, kTimerInactivity, p.inactivity_ms, nullptr);
  if (p.receive_check_ms) ui::SetTimer(display, kTimerReceiveTimeout, p.receive_check_ms, nullptr);
  s.startup_timer_id = ui::SetTimer(display, kTimerStartup, p.startup_ms, nullptr);
  s.last_input_time = TimeGetTime();
}

void KillSessionTimers(ui::HWND display) {
  for (ui::UINT_PTR id : {kTimerKeepAlive, kTimerInactivity, kTimerReceiveTimeout, kTimerStartup}) ui::KillTimer(display, id);
}

bool HostNeedsSessionAlive(int32_t os, int32_t build) {
  if (os == 5) return true;
  const int32_t first = NewKeepAliveBuild(os);
  return first != 0 && build < first;
}

bool HostGetsProxyPing(int32_t os, int32_t build) {
  const int32_t first = NewKeepAliveBuild(os);
  return first != 0 && build >= first;
}

bool IsOldQualityHost(int32_t os, int32_t build) {
  if (os == 3 || os == 4 || os == 6) return false;
  if (os == 2 && build > 726) return false;
  return build <= 727;
}

int ParseTimeToMinutes(const std::string& text) {
  std::istringstream in(text);
  int hours = 0, minutes = 0;
  char sep = 0;
  if (!(in >> hours)) hours = 0;
  in.clear();
  in >> sep;
  if (!(in >> minutes)) minutes = 0;
  return hours * 60 + minutes;
}

std::optional<int> ScheduledEndMinutes(const std::string& text) {
  std::istringstream in(text);
  int hours = -1;
  // Without an hour the start report's reading would give midnight: no end rather than a wrong one.
  if (!(in >> hours)) return std::nullopt;
  if (hours < 0 || hours > 23) return std::nullopt;
  const int minutes = ParseTimeToMinutes(text) - hours * 60;
  if (minutes < 0 || minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

int LocalMinuteOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 60 + local.tm_min;
}

void OnKeepAliveTick(ISessionWindowHost& host) {
  SessionWindowState& s = host.WindowState();
  IHostMessageWriter* h = host.MsgHandler();
  if (!s.connected || !h) return;
  if (HostNeedsSessionAlive(s.host_os, s.host_build)) h->SendSessionAlive();
  if (s.sound_channel_running && host.ConnectionTypeText() != "LAN CONNECTION") h->SendSoundSessionAlive();
}

void OnInactivityTick(ISessionWindowHost& host, uint32_t now_ms, int local_minute_of_day) {
  SessionWindowState& s = host.WindowState();
  if (!s.file_transfer_helper_started) {
    s.last_check_time = now_ms;
    const uint32_t idle = s.last_check_time - s.last_input_time;
    const uint32_t minutes = s.inactivity_timeout_minutes ? s.inactivity_timeout_minutes : 30;
    if (idle >= minutes * 60000u) {
      if (s.display) {
        ui::ShowWindow(s.display, ui::SW_SHOW);
        ui::ShowWindow(s.display, ui::SW_RESTORE);
        ui::BringWindowToTop(s.display);
        ui::SetForegroundWindow(s.display);
      }
      WriteLog(1, "ZAV : General : Session : Timeout (%d)", static_cast<int>(minutes));
      int result = 0;
      try {
        result = host.RunSessionTimeoutDlg();
      } catch (...) {
        WriteLog(1, "Exception in SessionTimeoutDlg");
        result = 0;
      }
      if (result == kIdCancel) {
        if (s.recording_when_closed && host.MsgHandler()) {
          WriteLog(1, "ZAV : Session timeout : sending recording stop");
          const uint8_t body[1] = {0};
          const int r = host.MsgHandler()->WriteExactWithMsg(body, kMsgRecordingStop, true);
          WriteLog(1, "ZAV : Session timeout : recording stop sent %d", r);
          // The host has heard it: the close below must not stop the recording a second time.
          s.recording_when_closed = false;
        }
        // The normal close sequence: clean-up, launcher report, helper programs, clipboard and quit,
        // once and in the order every other close takes.
        host.CloseSession();
        return;
      }
      s.last_input_time = TimeGetTime();
    }
  }

  if (s.schedule_disconnect_at_end && s.schedule_notice_minutes > 0) {
    const int end = ParseTimeToMinutes(s.schedule_end_time);
    if (local_minute_of_day == end - s.schedule_notice_minutes && host.HasLauncherPipe()) {
      WriteLog(1, "SCHEDULAR : 2029------------->: Notify User for time left");
      host.SendLauncherPipe(kPipeScheduledEnd,
                            s.host_description + "|" + std::to_string(s.schedule_notice_minutes) + "|" + "END");
    }
  }
}

void OnReceiveTimeoutTick(ISessionWindowHost& host) {
  SessionWindowState& s = host.WindowState();
  // Take both flags every tick, so a stale flag never hides the next stall.
  const bool main_data = host.TakeMainDataReceived();
  const bool p2p_data = host.TakeP2PDataReceived();
  const bool stall = !main_data || (host.IsP2PConnected() && !p2p_data);
  if (!stall) return;
  base::GetClock().SleepMs(5000);
  if (!s.connected) return;
  if (s.admin_popup_shown) {
    WriteLog(1, "Admin popup command called from adminpopup dlg timeout closed");
    host.OnAdminPopupCommand(5);
    return;
  }
  WriteLog(1, "Calling Disconnect from Recv Timer");
  host.OnDisconnect();
}

void OnStartupTick(ISessionWindowHost& host, ui::HWND display) {
  SessionWindowState& s = host.WindowState();
  IHostMessageWriter* h = host.MsgHandler();
  const bool old = IsOldQualityHost(s.host_os, s.host_build);
  if (h && (s.startup_better_quality || s.startup_better_speed)) {
    const bool quality = s.startup_better_quality;
    const uint8_t byte = quality ? (old ? '0' : '6') : (old ? '1' : '0');
    const uint8_t body[1] = {byte};
    const int r = h->WriteExactWithMsg(body, kMsgQuality, true);
    WriteLog(1, quality ? "ZAV : ID_OPTIMIZE_BETTERQUALITY starting, msg : sent %d"
                        : "ZAV : ID_OPTIMIZE_BETTERSPEED starting, msg : sent %d",
             byte);
    if (r < 1) host.OnWebSocketClose(0);
  }
  if (!s.is_instant) {
    host.ApplyStartupDeployments();
    host.StartPrintScreenWatcher();
  }
  if (h) {
    if (!host.IsSessionIdRequested()) {
      WriteLog(1, "LOGGER : Requesting session ID to host.");
      h->WriteOneByteMsg(kMsgSessionIdRequest, true);
      s.session_id_requested = true;
    }
    std::lock_guard<std::mutex> lock(s.first_frame_mutex);
    s.timer_8888_ran = true;
    if (host.HandlerFirstFrameReceived()) {
      WriteLog(1, "ZAV : First Frame received at viewer now send viewer pairinfo to host");
      if (!s.pair_info_sent && host.SendViewerPairInfoToHost()) s.pair_info_sent = true;
    } else {
      WriteLog(1, "ZAV : First Frame not yet received so send viewer pairinfo to host inside case 64");
    }
  }
  host.SetStartupEvent();
  if (HostGetsProxyPing(s.host_os, s.host_build)) host.StartViewerProxyPingThread();
  if (display) ui::KillTimer(display, kTimerStartup);
  s.startup_timer_id = 0;
}

void HandleSessionTimer(ISessionWindowHost& host, ui::HWND display, ui::UINT_PTR id) {
  switch (id) {
    case kTimerKeepAlive: OnKeepAliveTick(host); break;
    case kTimerInactivity: OnInactivityTick(host, TimeGetTime(), LocalMinuteOfDay()); break;
    case kTimerReceiveTimeout: OnReceiveTimeoutTick(host); break;
    case kTimerStartup: OnStartupTick(host, display); break;
    default: break;
  }
}

}  // namespace viewer
