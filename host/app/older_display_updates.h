#pragma once
// The older release's monitor switch and display-change updates: the last-selected-monitor marker in
// RemoteResolution, messages 17 and 18 from its own inventory, and a display change that arrives while
// the host screen is blanked handled once, 2000 ms later, on a thread of its own.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "host/app/older_monitor_inventory.h"

namespace host {

// RemoteResolution with the marker for monitor n: a trailing entry without "*" (the previous marker)
// is replaced, the mode entries stay.
std::string WithSwitchMarker(const std::string& stored, int monitor);

struct OlderDisplayUpdatesDeps {
  OlderMonitorInventory* monitors = nullptr;
  std::string settings_path;
  int viewer_type = 11;
  std::function<void(const std::vector<uint8_t>&)> write;  // whole, under the socket lock
  std::function<int()> current_monitor;
  std::function<void(int)> set_current_monitor;
  std::function<void(int& width, int& height)> capture_size;
  // Capture and encoder set up again for the current monitor; the caller has paused screen updates.
  std::function<void()> reinitialise;
  // Screen updates paused and resumed around a display-change update (the switch's own wrapper
  // pauses around a switch); null: not paused.
  std::function<void()> pause_capture;
  std::function<void()> resume_capture;
  // The capture mutex the grabber takes for each picture: held across a switch's re-initialisation and
  // a whole display-change update, and always taken before the encoder's own locks. Null: none.
  std::function<std::unique_lock<std::mutex>()> lock_capture;
  // [ReLaunch] RelaunchHostHW "1" and the frames-flowing mark cleared; null: only the settings key.
  std::function<void()> set_relaunch_mark;
  std::function<int()> encode_type;  // the encoder in use, for the switch's settings line; null: 0
  base::Clock* clock = nullptr;
};

class OlderDisplayUpdates;

// The last start-up step for monitors: after a sign-out (the relaunch state) the selected monitor, or
// monitor 1 for launch type 2, is sent again; monitor 0 then also gets the monitor information.
void OlderSignOutStartUp(OlderDisplayUpdates& updates, bool relaunch_state, int launch_type, int selected_monitor);

class OlderDisplayUpdates {
 public:
  static constexpr int64_t kBlankedDeferralMs = 2000;
  static constexpr int64_t kDisplayChangeSettleMs = 200;

  explicit OlderDisplayUpdates(OlderDisplayUpdatesDeps deps);
  ~OlderDisplayUpdates();
  OlderDisplayUpdates(const OlderDisplayUpdates&) = delete;
  OlderDisplayUpdates& operator=(const OlderDisplayUpdates&) = delete;

  void ProcessSwitchMonitor(int monitor);
  // Start-up after a sign-out: monitor n selected and its list (0: all lists) sent in 18, without the
  // marker the viewer's own switch writes.
  void ProcessSwitchMonitorSignOut(int monitor);
  // Message 20: the monitors' geometry and friendly names.
  void SendMonitorInfoToViewer();
  // A display change (RandR event). Ignored while the start-up runs.
  void OnDisplayChange();
  void ZAVDisplayChangeUpdation();

  void SetBlankHostScreen(bool blanked) { blank_host_screen_ = blanked; }
  void SetStartUpInProgress(bool running) { start_up_in_progress_ = running; }
  int updates() const { return updates_.load(); }
  // Deferral threads still waiting or running (tests).
  int pending_deferrals() const { return pending_.load(); }
  // Ends and joins the deferral thread (before the encoding object goes).
  void Stop();

 private:
  void SendSizeOrList(const std::string& text, const char* log_label);
  void SetRelaunchMark();
  // The deferred update of a display change that came while the host screen was blanked: at
  // `deadline` (2000 ms on) it runs unless a later change has been handled meanwhile.
  void ZAVBlankHost_skip_resolution_thread(int64_t deadline);
  std::unique_lock<std::mutex> LockCapture() const {
    return deps_.lock_capture ? deps_.lock_capture() : std::unique_lock<std::mutex>();
  }
    base::Clock& clock() const { return deps_.clock ? *deps_.clock : base::GetClock(); }

  OlderDisplayUpdatesDeps deps_;
  std::atomic<bool> blank_host_screen_{false};
  std::atomic<bool> deferred_update_{false};
  std::atomic<bool> start_up_in_progress_{false};
  std::atomic<int> start_up_monitor_count_{0};
  std::atomic<int> updates_{0};
  std::atomic<int> pending_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::vector<std::thread> deferrals_;
};

}  // namespace host
