#pragma once
// The older release's monitor power: the blanked host screen switches the monitors off (and on again)
// through the display system, and on a machine whose deciding adapter is an AMD Radeon (the stored
// AMD marker) every desktop switch turns them off. Each switch runs on a short thread of its own, so a
// display server that does not answer cannot hold the receiver or the capture threads.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "host/app/host_interfaces.h"
#include "platform/display/display.h"

namespace host::older {

struct OlderMonitorPowerDeps {
  // Switches the monitors; null: the process's display system (false where it has none).
  std::function<bool(display::MonitorPower)> set_power;
  base::Clock* clock = nullptr;  // null: the process clock
};

class OlderMonitorPower final : public IOlderMonitorPower {
 public:
  static constexpr int kBlankWaitMs = 1000;
  static constexpr int kAmdMarker = 2;

  explicit OlderMonitorPower(OlderMonitorPowerDeps deps);
  // Waits for every switch still running.
  ~OlderMonitorPower() override;
  OlderMonitorPower(const OlderMonitorPower&) = delete;
  OlderMonitorPower& operator=(const OlderMonitorPower&) = delete;

  // True: monitors off; false: on. Waits up to a second for the switch, then logs the time-out and
  // returns while the switch goes on by itself.
  void SetBlankMonitor(bool blank) override;
  bool monitor_blank() const { return blank_.load(); }

  // Set by the older encoder choice (2 for an AMD Radeon), cleared by init.
  void SetAmdMarker(int marker) { amd_marker_ = marker; }
  int amd_marker() const { return amd_marker_.load(); }

  // The older desktop switch (the encoders' and the grabber's input-desktop switch): with the AMD
  // marker set, the monitors off without waiting. X has one input desktop, so there is nothing to
  // open, select or close before it.
  void SwitchToInputDesktop();

  // Switches started (for tests: the AMD power-off does not wait for its own).
  int switches_started() const { return started_.load(); }

 private:
  struct Job {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  // Starts one switch on a thread of its own; `on_done` runs when it has ended.
  void StartSwitch(display::MonitorPower power, const std::function<void()>& on_done);
  base::Clock& clock() const { return deps_.clock ? *deps_.clock : base::GetClock(); }

  OlderMonitorPowerDeps deps_;
  std::atomic<bool> blank_{false};
  std::atomic<int> amd_marker_{0};
  std::atomic<int> started_{0};
  std::mutex lock_;
  std::list<std::unique_ptr<Job>> jobs_;
};

}  // namespace host::older
