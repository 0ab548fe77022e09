#pragma once
// The viewer service's part in USB redirection, which the launcher stand-in plays on the viewer's
// computer when it is given the USB helper program: the viewer sets "Global\<EventPrefix>LaunchUSB"
// to have the helper started and "Global\<EventPrefix>KillUSB" to have it ended.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ipc/ipc.h"

namespace launcher {

class UsbHelperService {
 public:
  // `settings_path`: the viewer's settings file, whose EventPrefix names the events; `helper`: the
  // helper program's absolute path.
  UsbHelperService(platform::ipc::IpcSystem& ipc, std::string settings_path, std::string helper);
  // Stops watching and ends the helper it started.
  ~UsbHelperService();
  UsbHelperService(const UsbHelperService&) = delete;
  UsbHelperService& operator=(const UsbHelperService&) = delete;

  // False when the events could not be made (nothing is watched then).
  bool watching() const { return launch_ != nullptr && kill_ != nullptr; }
  // The helper this service runs; 0 when none.
  int helper_pid() const;

  // How often the stop flag is looked at while the events are quiet.
  static constexpr int64_t kPollMs = 200;

 private:
  void Run();
  void StartHelper();
  void EndHelper();

  const std::string helper_;
  std::unique_ptr<platform::ipc::NamedEvent> launch_, kill_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  int pid_ = 0;
  std::thread thread_;
};

}  // namespace launcher
