#pragma once
// A scripted display topology for tests: monitors are plugged, unplugged, moved and switched by the
// test; mode changes are checked against each monitor's mode list as a real system would and are
// recorded. Change notifications are delivered when the test calls NotifyChange.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/display.h"

namespace display {

class FakeDisplaySystem final : public DisplaySystem {
 public:
  struct ModeChangeCall {
    std::string device_name;
    ModeRequest request;
    bool test_only = false;
    DisplayChangeResult result = kDispChangeSuccessful;
  };

  FakeDisplaySystem() = default;

  // Scripting. Monitors keep their order; the virtual screen follows them.
  void SetAdapters(std::vector<AdapterDesc> adapters);
  void SetMonitors(std::vector<MonitorDesc> monitors);
  void Plug(const MonitorDesc& monitor);          // appended
  bool Unplug(const std::string& device_name);
  bool Move(const std::string& device_name, int32_t x, int32_t y);
  void SetReachable(bool reachable);              // false: GetTopology fails
  void SetPowerSupported(bool supported);
  // The next ChangeMode answers `result` (a driver refusing a listed mode), changes nothing and is recorded.
  void SetNextChangeResult(DisplayChangeResult result);
  // Calls every watcher's callback on the calling thread.
  void NotifyChange();
  // Runs on the caller's thread as each ChangeMode starts.
  void SetOnChangeMode(std::function<void()> hook);

  std::vector<ModeChangeCall> ModeChangeCalls();
  std::vector<MonitorDesc> Monitors();

  // A monitor with the modes given as (width, height) at 60 Hz, current mode (w, h) at (x, y).
  static MonitorDesc MakeMonitor(const std::string& name, const std::string& friendly, int32_t x, int32_t y,
                                 uint32_t w, uint32_t h, const std::vector<std::pair<uint32_t, uint32_t>>& modes);

  bool GetTopology(DisplayTopology& out) override;
  bool GetCurrentMode(const std::string& device_name, CurrentMode& out) override;
  DisplayChangeResult ChangeMode(const std::string& device_name, const ModeRequest& request, bool test_only) override;
  std::unique_ptr<ChangeWatch> WatchChanges(std::function<void()> on_change) override;
  bool SetMonitorPower(MonitorPower power) override;
  MonitorPower GetMonitorPower() override;

 private:
  class Watch;
  void RemoveWatch(Watch* watch);

  std::mutex mu_;
  std::vector<AdapterDesc> adapters_;
  std::vector<MonitorDesc> monitors_;
  std::vector<ModeChangeCall> calls_;
  std::vector<Watch*> watches_;
  std::function<void()> on_change_mode_;
  bool reachable_ = true;
  bool power_supported_ = true;
  bool next_result_set_ = false;
  DisplayChangeResult next_result_ = kDispChangeSuccessful;
  MonitorPower power_ = MonitorPower::kOn;
};

}  // namespace display
