#include "host/app/session_watchers.h"

#include <cstdlib>

#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "host/app/host_events.h"

namespace host {

using base::WriteLog;

InactivityWatcher::InactivityWatcher(std::string settings_path, NoticeSender send, base::Clock* clock)
    : settings_path_(std::move(settings_path)), send_(std::move(send)), clock_(clock) {}

InactivityWatcher::~InactivityWatcher() { Stop(); }

bool InactivityWatcher::StartIfEnabled() {
  const std::string user = base::ReadIniString(settings_path_, "RegSettings", "Username", "", 256);
  const std::string status = base::ReadIniString(settings_path_, user, "Idle_timeout_status", "", 8);
  const int minutes = std::atoi(base::ReadIniString(settings_path_, user, "idle_timeout_minutes", "30", 16).c_str());
  if (status != "1") return false;
  WriteLog(0, "ZAV : Settings : Inactivity Timeout : %d", minutes > 0 ? minutes : 30);
  return StartWithMinutes(minutes > 0 ? minutes : 30);
}

bool InactivityWatcher::StartWithMinutes(int minutes) {
  if (minutes <= 0) return false;
  idle_minutes_ = minutes;
  debug_log_ = base::ReadIniString(settings_path_, "General Settings", "debug_desktop", "", 8) == "1";
  // Created here, before the thread runs, so that a set from outside is never missed.
  CreateInactivityTimeoutEvent(settings_path_, event_);
  last_input_ms_.store(clock().NowMs());
  stop_.Clear();
  thread_ = std::thread([this] { Run(); });
  WriteLog(0, "timeout setTimer");
  return true;
}

void InactivityWatcher::Stop() {
  {
    std::lock_guard<std::mutex> g(stop_mu_);
    closing_.store(true);
  }
  stop_.Request();
  stop_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool InactivityWatcher::WaitRound() {
  // One wait of at most a minute; only a set event or Stop ends it sooner.
  const int64_t round_end = clock().NowMs() + kIdleCheckMs;
  for (;;) {
    if (closing_.load()) return false;
    const int64_t left = round_end - clock().NowMs();
    if (left <= 0) return false;
    if (event_) {
      const platform::ipc::WaitResult r = event_->Wait(left, &stop_);
      if (r == platform::ipc::WaitResult::kSignaled) return true;
      if (r == platform::ipc::WaitResult::kTimeout) continue;
      event_.reset();  // a wait that fails would fail at once forever: the round goes on the clock
    }
    std::unique_lock<std::mutex> lock(stop_mu_);
    clock().WaitFor(stop_cv_, lock, left, [this] { return closing_.load(); });
  }
}

void InactivityWatcher::Run() {
  const int64_t limit = static_cast<int64_t>(idle_minutes_) * 60'000;
  while (!closing_.load()) {
    const bool woken = WaitRound();
    if (closing_.load()) return;
    // Another program set the event: it has done its job by waking us, and left set it would wake
    // every wait at once.
    if (woken) event_->Reset();
    if (debug_log_) WriteLog(0, "timeout : InactivityTimerThread inside");
    const int64_t now = clock().NowMs();
    const int64_t last = last_input_ms_.load();
    checks_.fetch_add(1);
    if (now - last >= limit) break;
    // The product's 32-bit tick counts.
    if (debug_log_)
      WriteLog(0, "ZAV new : timeout : m_lastEventSentTime:%d:m_currEventSentTime:%d", static_cast<int>(last),
               static_cast<int>(now));
  }
  WriteLog(0, "ZAV new : timeout : closing ");
  if (send_) send_(kIdleNotice);
  last_input_ms_.store(clock().NowMs());
}

UacWatchers::UacWatchers(std::string settings_path, Hooks hooks)
    : settings_path_(std::move(settings_path)), hooks_(std::move(hooks)) {}

UacWatchers::~UacWatchers() { Stop(); }

void UacWatchers::Start() {
  stop_.Clear();
  response_ = std::thread([this] { ResponseWatch(); });
  end_ = std::thread([this] { EndWatch(); });
}

void UacWatchers::Stop() {
  stop_.Request();
  if (response_.joinable()) response_.join();
  if (end_.joinable()) end_.join();
}

void UacWatchers::ResponseWatch() {
  const std::string name = base::MakeGlobalEventName(settings_path_, "UACResponsePositive");
  auto event = platform::ipc::GetIpc().CreateEvent(name, platform::ipc::ResetKind::kAuto, false);
  if (!event) return;
  for (;;) {
    if (stop_.requested()) return;
    const auto r = event->Wait(-1, &stop_);
    if (r == platform::ipc::WaitResult::kTimeout) continue;
    if (r != platform::ipc::WaitResult::kSignaled) return;
    break;
  }
  // Only an active peer-to-peer channel carries the answer; one answer per session.
  if (hooks_.p2p_active && hooks_.p2p_active()) {
    WriteLog(0, "ZAV=UDP : KVTYTAUACResponsePositive triggered send 134");
    if (hooks_.send_over_p2p) hooks_.send_over_p2p(kUacResponseNotice);
  }
}

void UacWatchers::EndWatch() {
  EventSlot event;
  if (!CreateUacPromptEndEvent(settings_path_, event) || !event) return;
  WriteLog(0, "UAC : Start listning for UAC end event.");
  while (!stop_.requested()) {
    const auto r = event->Wait(-1, &stop_);
    if (r == platform::ipc::WaitResult::kTimeout) continue;
    if (r != platform::ipc::WaitResult::kSignaled) return;
    WriteLog(0, "UAC : Recievd UAC end event");
    event->Reset();
    if (hooks_.on_prompt_ended) hooks_.on_prompt_ended();
  }
}

}  // namespace host
