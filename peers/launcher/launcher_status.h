#pragma once
// The launcher's two ways of talking with the viewer: the status pipe the viewer reports to
// ("\\.\pipe\ZAV" + [General Settings] Pipe), and the named events through which the launcher asks
// the viewer for something (the request's data waits in the settings file).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ipc.h"

namespace launcher {

// Serves the status pipe and records every message the viewer sends, one a line (0600 file), in
// arrival order. The viewer connects again after a failed write: each new client is served in turn.
class StatusPipe {
 public:
  // `on_message` runs on the pipe's thread after each message is recorded.
  StatusPipe(platform::ipc::IpcSystem& ipc, const std::string& suffix, std::string record_path,
             std::function<void(const std::string&)> on_message = {});
  ~StatusPipe();
  StatusPipe(const StatusPipe&) = delete;
  StatusPipe& operator=(const StatusPipe&) = delete;
  bool serving() const { return server_ != nullptr; }
  std::vector<std::string> Messages() const;

 private:
  void Serve();
  void Record(const std::string& message);
  std::unique_ptr<platform::ipc::PipeServer> server_;
  std::string record_path_;
  std::function<void(const std::string&)> on_message_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> messages_;
  std::thread thread_;
};

// The launcher's events by the stand-in's name for them: "draw" (whiteboard settings, per host
// description), "print-screen" and "rename" (per host identifier), "h2h-copy", "h2h-paste", "ft-retry".
std::vector<std::string> LauncherEventKinds();
std::optional<std::string> LauncherEventName(const std::string& kind, const std::string& event_prefix,
                                             const std::string& host_desc, const std::string& host_mac);

// The launcher renames the host: [host id] RenamedHostDesc in HostDesc.ini, which the viewer reads when
// the "rename" event is set. A name holding control characters is refused: it could break the file.
bool WriteRenamedHostDesc(const std::string& host_desc_ini, const std::string& host_mac, const std::string& name,
                          std::string& error);

// Sets the event (creating it when the viewer has not yet); false with `error` on failure.
bool SignalLauncherEvent(platform::ipc::IpcSystem& ipc, const std::string& settings_path, const std::string& kind,
                         const std::string& host_desc, const std::string& host_mac, std::string& error);

}  // namespace launcher
