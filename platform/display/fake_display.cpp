#include "platform/display/fake_display.h"

#include <algorithm>

namespace display {

class FakeDisplaySystem::Watch final : public ChangeWatch {
 public:
  Watch(FakeDisplaySystem* owner, std::function<void()> callback) : owner_(owner), callback_(std::move(callback)) {}
  ~Watch() override { owner_->RemoveWatch(this); }
  void Fire() { callback_(); }

 private:
  FakeDisplaySystem* owner_;
  std::function<void()> callback_;
};

void FakeDisplaySystem::SetAdapters(std::vector<AdapterDesc> adapters) {
  std::lock_guard<std::mutex> lock(mu_);
  adapters_ = std::move(adapters);
}

void FakeDisplaySystem::SetMonitors(std::vector<MonitorDesc> monitors) {
  std::lock_guard<std::mutex> lock(mu_);
  monitors_ = std::move(monitors);
}

void FakeDisplaySystem::Plug(const MonitorDesc& monitor) {
  std::lock_guard<std::mutex> lock(mu_);
  monitors_.push_back(monitor);
}

bool FakeDisplaySystem::Unplug(const std::string& device_name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::find_if(monitors_.begin(), monitors_.end(),
                         [&](const MonitorDesc& m) { return m.device_name == device_name; });
  if (it == monitors_.end()) return false;
  monitors_.erase(it);
  return true;
}

bool FakeDisplaySystem::Move(const std::string& device_name, int32_t x, int32_t y) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& m : monitors_) {
    if (m.device_name == device_name) {
      m.rect.x = x;
      m.rect.y = y;
      return true;
    }
  }
  return false;
}

void FakeDisplaySystem::SetReachable(bool reachable) {
  std::lock_guard<std::mutex> lock(mu_);
  reachable_ = reachable;
}

void FakeDisplaySystem::SetPowerSupported(bool supported) {
  std::lock_guard<std::mutex> lock(mu_);
  power_supported_ = supported;
}

void FakeDisplaySystem::NotifyChange() {
  std::vector<Watch*> watches;
  {
    std::lock_guard<std::mutex> lock(mu_);
    watches = watches_;
  }
  for (Watch* w : watches) w->Fire();
}

std::vector<FakeDisplaySystem::ModeChangeCall> FakeDisplaySystem::ModeChangeCalls() {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

std::vector<MonitorDesc> FakeDisplaySystem::Monitors() {
  std::lock_guard<std::mutex> lock(mu_);
  return monitors_;
}

MonitorDesc FakeDisplaySystem::MakeMonitor(const std::string& name, const std::string& friendly, int32_t x, int32_t y,
                                           uint32_t w, uint32_t h,
                                           const std::vector<std::pair<uint32_t, uint32_t>>& modes) {
  MonitorDesc m;
  m.device_name = name;
  m.friendly_name = friendly;
  m.identifier = "MONITOR\\Default_Monitor";
  m.rect = {x, y, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  m.depth = 32;
  m.refresh_hz = 60;
  int32_t index = 0;
  for (const auto& [mw, mh] : modes) m.modes.push_back({index++, mw, mh, 60});
  return m;
}

bool FakeDisplaySystem::GetTopology(DisplayTopology& out) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!reachable_) return false;
  out.adapters = adapters_;
  out.monitors = monitors_;
  out.virtual_screen = {};
  for (const auto& m : monitors_) out.virtual_screen = Union(out.virtual_screen, m.rect);
  return true;
}

bool FakeDisplaySystem::GetCurrentMode(const std::string& device_name, CurrentMode& out) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!reachable_) return false;
  for (const auto& m : monitors_) {
    if (m.device_name == device_name) {
      out = {static_cast<uint32_t>(m.rect.width), static_cast<uint32_t>(m.rect.height), m.depth, m.refresh_hz};
      return true;
    }
  }
  return false;
}

void FakeDisplaySystem::SetNextChangeResult(DisplayChangeResult result) {
  std::lock_guard<std::mutex> lock(mu_);
  next_result_set_ = true;
  next_result_ = result;
}

void FakeDisplaySystem::SetOnChangeMode(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mu_);
  on_change_mode_ = std::move(hook);
}

DisplayChangeResult FakeDisplaySystem::ChangeMode(const std::string& device_name, const ModeRequest& request,
                                                  bool test_only) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(mu_);
    hook = on_change_mode_;
  }
  if (hook) hook();
  std::lock_guard<std::mutex> lock(mu_);
  if (next_result_set_) {
    next_result_set_ = false;
    calls_.push_back({device_name, request, test_only, next_result_});
    return next_result_;
  }
  DisplayChangeResult result = kDispChangeBadParam;
  for (auto& m : monitors_) {
    if (m.device_name != device_name) continue;
    result = kDispChangeBadMode;
    for (const auto& mode : m.modes) {
      if (mode.width == request.width && mode.height == request.height &&
          (request.refresh_hz == 0 || mode.refresh_hz == request.refresh_hz)) {
        result = kDispChangeSuccessful;
        if (!test_only) {
          m.rect.width = static_cast<int32_t>(mode.width);
          m.rect.height = static_cast<int32_t>(mode.height);
          m.refresh_hz = mode.refresh_hz;
        }
        break;
      }
    }
    break;
  }
  calls_.push_back({device_name, request, test_only, result});
  return result;
}

std::unique_ptr<ChangeWatch> FakeDisplaySystem::WatchChanges(std::function<void()> on_change) {
  auto watch = std::make_unique<Watch>(this, std::move(on_change));
  std::lock_guard<std::mutex> lock(mu_);
  watches_.push_back(watch.get());
  return watch;
}

void FakeDisplaySystem::RemoveWatch(Watch* watch) {
  std::lock_guard<std::mutex> lock(mu_);
  watches_.erase(std::remove(watches_.begin(), watches_.end(), watch), watches_.end());
}

bool FakeDisplaySystem::SetMonitorPower(MonitorPower power) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!power_supported_ || power == MonitorPower::kUnknown) return false;
  power_ = power;
  return true;
}

MonitorPower FakeDisplaySystem::GetMonitorPower() {
  std::lock_guard<std::mutex> lock(mu_);
  return power_supported_ ? power_ : MonitorPower::kUnknown;
}

}  // namespace display
