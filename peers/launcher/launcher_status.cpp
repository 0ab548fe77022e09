#include "peers/launcher/launcher_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/ini.h"
#include "base/logger.h"
#include "base/text.h"

namespace launcher {

namespace {
constexpr int64_t kAcceptPollMs = 200, kReadPollMs = 200;
}  // namespace

StatusPipe::StatusPipe(platform::ipc::IpcSystem& ipc, const std::string& suffix, std::string record_path,
                       std::function<void(const std::string&)> on_message)
    : server_(ipc.CreatePipeServer("\\\\.\\pipe\\ZAV" + suffix)),
      record_path_(std::move(record_path)),
      on_message_(std::move(on_message)) {
  if (!server_) {
    base::WriteLog(1, "LAUNCHER : status pipe ZAV%s cannot be served", suffix.c_str());
    return;
  }
  thread_ = std::thread([this] { Serve(); });
}

StatusPipe::~StatusPipe() {
  stop_.store(true);
  if (server_) server_->Close();
  if (thread_.joinable()) thread_.join();
}

void StatusPipe::Serve() {
  while (!stop_.load()) {
    std::unique_ptr<platform::ipc::PipeConnection> client = server_->Accept(kAcceptPollMs);
    if (!client) continue;
    std::string message;
    for (;;) {
      const int r = client->Read(message, kReadPollMs);
      if (r == 1) {
        Record(message);
        if (on_message_) on_message_(message);
      }
      else if (r == 0 || errno != ETIMEDOUT || stop_.load()) break;  // the viewer went, or we are closing
    }
  }
}

void StatusPipe::Record(const std::string& message) {
  base::WriteLog(1, "LAUNCHER : status %s", message.c_str());
  {
    std::lock_guard<std::mutex> lock(mu_);
    messages_.push_back(message);
  }
  if (record_path_.empty()) return;
  const int fd = ::open(record_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = message + "\n";
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    base::WriteLog(1, "LAUNCHER : status record %s not written whole", record_path_.c_str());
  ::close(fd);
}

std::vector<std::string> StatusPipe::Messages() const {
  std::lock_guard<std::mutex> lock(mu_);
  return messages_;
}

std::vector<std::string> LauncherEventKinds() {
  return {"draw", "print-screen", "h2h-copy", "h2h-paste", "ft-retry", "rename"};
}

std::optional<std::string> LauncherEventName(const std::string& kind, const std::string& event_prefix,
                                             const std::string& host_desc, const std::string& host_mac) {
  const std::string global = "Global\\";
  if (kind == "draw") return global + host_desc + "_" + event_prefix + "DrawEvent";
  if (kind == "print-screen") return global + host_mac + "_" + event_prefix + "PrintScreen";
  if (kind == "h2h-copy") return global + event_prefix + "H2HCopytoClipBaordGlobalEvent";
  if (kind == "h2h-paste") return global + event_prefix + "H2HPastetoClipBaordGlobalEvent";
  if (kind == "ft-retry") return global + event_prefix + "FileTransferRetry";
  if (kind == "rename") return global + host_mac + "_" + event_prefix + "InSessionRename";
  return std::nullopt;
}

bool WriteRenamedHostDesc(const std::string& host_desc_ini, const std::string& host_mac, const std::string& name,
                          std::string& error) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) {
      error = "the new name holds a control character";
      return false;
    }
  if (!base::WriteIniStringWide(host_desc_ini, host_mac, "RenamedHostDesc", base::Utf8ToWide(name))) {
    error = "cannot write the new name to " + host_desc_ini;
    return false;
  }
  return true;
}

bool SignalLauncherEvent(platform::ipc::IpcSystem& ipc, const std::string& settings_path, const std::string& kind,
                         const std::string& host_desc, const std::string& host_mac, std::string& error) {
  const std::string prefix = base::ReadIniString(settings_path, "General Settings", "EventPrefix", "", 10);
  const std::optional<std::string> name = LauncherEventName(kind, prefix, host_desc, host_mac);
  if (!name) {
    error = "unknown event kind " + kind;
    return false;
  }
  // The viewer's waiters reset the event themselves once they have acted.
  auto event = ipc.CreateEvent(*name, platform::ipc::ResetKind::kManual, false);
  if (!event || !event->Set()) {
    error = "event " + *name + " cannot be set";
    return false;
  }
  base::WriteLog(1, "LAUNCHER : event %s set", name->c_str());
  return true;
}

}  // namespace launcher
