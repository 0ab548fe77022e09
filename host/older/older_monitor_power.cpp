#include "host/older/older_monitor_power.h"

#include "base/event.h"
#include "base/logger.h"

namespace host::older {

OlderMonitorPower::OlderMonitorPower(OlderMonitorPowerDeps deps) : deps_(std::move(deps)) {
  if (!deps_.set_power) {
    deps_.set_power = [](display::MonitorPower power) {
      display::DisplaySystem* system = display::GetDisplaySystem();
      return system && system->SetMonitorPower(power);
    };
  }
}

OlderMonitorPower::~OlderMonitorPower() {
  std::list<std::unique_ptr<Job>> jobs;
  {
    std::lock_guard<std::mutex> g(lock_);
    jobs.swap(jobs_);
  }
  for (auto& j : jobs) j->thread.join();
}

void OlderMonitorPower::StartSwitch(display::MonitorPower power, const std::function<void()>& on_done) {
  std::lock_guard<std::mutex> g(lock_);
  // Switches that have ended are joined here, so a long session does not keep their threads.
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if ((*it)->done.load()) {
      (*it)->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  auto job = std::make_unique<Job>();
  Job* j = job.get();
  ++started_;
  j->thread = std::thread([this, power, on_done, j] {
    deps_.set_power(power);
    if (on_done) on_done();
    j->done.store(true);
  });
  jobs_.push_back(std::move(job));
}

void OlderMonitorPower::SetBlankMonitor(bool blank) {
  blank_ = blank;
  auto ended = std::make_shared<base::Event>(base::ResetKind::kManual, false, deps_.clock);
  StartSwitch(blank ? display::MonitorPower::kOff : display::MonitorPower::kOn, [ended] { ended->Set(); });
  if (!ended->Wait(kBlankWaitMs)) WriteLog(0, "ZAV : ZAVMulticast : SetBlankMonitor..timeout");
}

void OlderMonitorPower::SwitchToInputDesktop() {
  if (amd_marker_.load() != 0) StartSwitch(display::MonitorPower::kOff, nullptr);
}

}  // namespace host::older
