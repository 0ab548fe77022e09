#include "peers/launcher/usb_helper_service.h"

#include "base/logger.h"
#include "base/paths.h"
#include "platform/process/process.h"

namespace launcher {

UsbHelperService::UsbHelperService(platform::ipc::IpcSystem& ipc, std::string settings_path, std::string helper)
    : helper_(std::move(helper)) {
  // Made here, unset, so a set from the viewer is never missed: the viewer opens these and sets them.
  const std::string launch = base::MakeGlobalEventName(settings_path, "LaunchUSB");
  const std::string kill = base::MakeGlobalEventName(settings_path, "KillUSB");
  launch_ = ipc.CreateEvent(launch, base::ResetKind::kManual, false);
  kill_ = ipc.CreateEvent(kill, base::ResetKind::kManual, false);
  if (!watching()) {
    base::WriteLog(1, "LAUNCHER : USB : cannot make the events %s and %s", launch.c_str(), kill.c_str());
    return;
  }
  base::WriteLog(1, "LAUNCHER : USB : starting %s on %s", helper_.c_str(), launch.c_str());
  thread_ = std::thread([this] { Run(); });
}

UsbHelperService::~UsbHelperService() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  EndHelper();
}

int UsbHelperService::helper_pid() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pid_;
}

void UsbHelperService::Run() {
  using platform::ipc::WaitResult;
  while (!stop_) {
    const WaitResult r = launch_->Wait(kPollMs);
    if (r == WaitResult::kFailed) {
      base::WriteLog(1, "LAUNCHER : USB : waiting on the launch event failed; the helper is no longer started");
      return;
    }
    if (r == WaitResult::kSignaled) {
      launch_->Reset();
      StartHelper();
    }
    if (kill_->Wait(0) == WaitResult::kSignaled) {
      kill_->Reset();
      EndHelper();
    }
  }
}

void UsbHelperService::StartHelper() {
  auto& processes = platform::process::GetProcesses();
  std::lock_guard<std::mutex> lock(mu_);
  if (pid_ > 0 && !processes.WaitForExit(pid_, 0).ended) {
    base::WriteLog(1, "LAUNCHER : USB : helper already runs, pid %d", pid_);
    return;
  }
  platform::process::StartOptions options;
  options.hidden = true;
  const auto started = processes.Start(helper_, {}, options);
  pid_ = started.started ? started.pid : 0;
  if (started.started) base::WriteLog(1, "LAUNCHER : USB : helper started, pid %d", pid_);
  else base::WriteLog(1, "LAUNCHER : USB : could not start %s", helper_.c_str());
}

void UsbHelperService::EndHelper() {
  std::lock_guard<std::mutex> lock(mu_);
  if (pid_ <= 0) return;
  platform::process::GetProcesses().EndProcess(pid_, 2'000);
  base::WriteLog(1, "LAUNCHER : USB : helper ended, pid %d", pid_);
  pid_ = 0;
}

}  // namespace launcher
