#pragma once
// The session's four timers on the display window: keep-alive (5555), inactivity and scheduled-end
// notice (6666), receive time-out check (7777, relay route only) and the one-shot start-up policies
// (8888). Their ticks run on the window's thread.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/ui_types.h"
#include "viewer/windows/session_window_host.h"

namespace viewer {

struct TimerPeriods {
  ui::UINT keep_alive_ms;
  ui::UINT inactivity_ms;
  ui::UINT receive_check_ms;  // 0: not started
  ui::UINT startup_ms;
};
TimerPeriods SessionTimerPeriods(bool relay_route);

// Started by the connection set-up once a route is up; killed at clean-up.
void StartSessionTimers(ISessionWindowHost& host, ui::HWND display);
void KillSessionTimers(ui::HWND display);

// Host rules of the timers.
bool HostNeedsSessionAlive(int32_t os, int32_t build);
bool HostGetsProxyPing(int32_t os, int32_t build);
bool IsOldQualityHost(int32_t os, int32_t build);
int ParseTimeToMinutes(const std::string& text);
// The scheduled end as minutes of the day, read as ParseTimeToMinutes reads it (an hour, any one
// separator, a minute that counts as 0 when it cannot be read); no end for a text without an hour or a
// time outside 0:00-23:59.
std::optional<int> ScheduledEndMinutes(const std::string& text);
// The local clock's hour * 60 + minute.
int LocalMinuteOfDay();

void OnKeepAliveTick(ISessionWindowHost& host);
// `now_ms` is timeGetTime; `local_minute_of_day` the local clock's hour * 60 + minute.
void OnInactivityTick(ISessionWindowHost& host, uint32_t now_ms, int local_minute_of_day);
void OnReceiveTimeoutTick(ISessionWindowHost& host);
void OnStartupTick(ISessionWindowHost& host, ui::HWND display);

// Dispatches a WM_TIMER of the display window by id.
void HandleSessionTimer(ISessionWindowHost& host, ui::HWND display, ui::UINT_PTR id);

}  // namespace viewer
