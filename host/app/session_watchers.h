#pragma once
// Watchers beside the session: the idle time-out, which tells the viewer (notice 70) when no key or
// pointer event has come for the user's idle minutes, and the two elevation-prompt watchers. Each runs
// on a thread of its own that stops on its flag and is joined by Stop or the destructor.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"
#include "platform/ipc/ipc.h"

namespace host {

inline constexpr uint8_t kIdleNotice = 70;       // 'F'
inline constexpr uint8_t kUacResponseNotice = 134;
inline constexpr int64_t kIdleCheckMs = 60'000;

// Sends one notice byte to the viewer: over the main peer-to-peer channel when it is active, else on
// the service socket.
using NoticeSender = std::function<void(uint8_t notice)>;

class InactivityWatcher {
 public:
  InactivityWatcher(std::string settings_path, NoticeSender send, base::Clock* clock = nullptr);
  ~InactivityWatcher();
  InactivityWatcher(const InactivityWatcher&) = delete;
  InactivityWatcher& operator=(const InactivityWatcher&) = delete;

  // Starts the timer thread when the user's Idle_timeout_status is "1"; true when it started.
  bool StartIfEnabled();
  // Starts it with a time-out already read (the encoding object's); none for 0 minutes.
  bool StartWithMinutes(int minutes);
  // A key or pointer event has arrived (the receive loops call this).
  void OnInput() { last_input_ms_.store(clock().NowMs()); }
  void Stop();
  // How many times the thread has checked the idle time (tests).
  int64_t checks() const { return checks_.load(); }
  int idle_minutes() const { return idle_minutes_; }

 private:
  base::Clock& clock() const { return clock_ ? *clock_ : base::GetClock(); }
  void Run();
  // True when the event was set; false at the end of the round or on Stop.
  bool WaitRound();

  const std::string settings_path_;
  NoticeSender send_;
  base::Clock* clock_;
  int idle_minutes_ = 30;
  bool debug_log_ = false;  // [General Settings] debug_desktop, the encoding object's debug switch
  std::atomic<int64_t> last_input_ms_{0};
  std::atomic<bool> closing_{false};
  platform::ipc::WaitStop stop_;
  std::mutex stop_mu_;
  std::condition_variable stop_cv_;
  std::atomic<int64_t> checks_{0};
  std::unique_ptr<platform::ipc::NamedEvent> event_;
  std::thread thread_;
};

// The elevation-prompt watchers: the prompt's positive answer (notice 134, only over an active
// peer-to-peer channel), and its end (the desktop is accessible again; screen updates resume).
class UacWatchers {
 public:
  struct Hooks {
    std::function<bool()> p2p_active;
    std::function<void(uint8_t)> send_over_p2p;
    std::function<void()> on_prompt_ended;  // desktop accessible, capture resumed, resume event set
  };
  UacWatchers(std::string settings_path, Hooks hooks);
  ~UacWatchers();
  UacWatchers(const UacWatchers&) = delete;
  UacWatchers& operator=(const UacWatchers&) = delete;

  void Start();
  void Stop();

 private:
  void ResponseWatch();
  void EndWatch();

  const std::string settings_path_;
  Hooks hooks_;
  platform::ipc::WaitStop stop_;
  std::thread response_, end_;
};

}  // namespace host
