#include "host/app/linux_host_system.h"

#include <unistd.h>

#include <sstream>
#include <vector>

#include "base/logger.h"
#include "host/app/input_desktop.h"
#include "platform/display/display.h"
#include "platform/process/process.h"

namespace host {

LinuxHostSystem::LinuxHostSystem(std::function<std::unique_ptr<ui::Clipboard>()> open_clipboard)
    : open_clipboard_(std::move(open_clipboard)) {}

bool LinuxHostSystem::SetClipboardText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  if (open_clipboard_) {
    clipboard_ = open_clipboard_();
    open_clipboard_ = nullptr;
  }
  if (!clipboard_) return false;
  if (text.empty()) return clipboard_->Empty();
  return clipboard_->Set({{ui::ClipFormat::kText, std::vector<uint8_t>(text.begin(), text.end())}});
}

void LinuxHostSystem::LockWorkStation() {
  // logind locks the session this host runs in; its screen locker draws the lock.
  for (const char* loginctl : {"/usr/bin/loginctl", "/bin/loginctl"}) {
    if (::access(loginctl, X_OK) != 0) continue;
    platform::process::StartOptions o;
    o.hidden = true;
    o.wait = true;
    o.wait_timeout_ms = 10'000;
    const auto r = platform::process::GetProcesses().Start(loginctl, {"lock-session"}, o);
    if (!r.started || !r.exit.ended || r.exit.code != 0) WriteLog(0, "ZAV : the session could not be locked");
    return;
  }
  WriteLog(0, "ZAV : no logind on this computer: the session is not locked");
}

void LinuxHostSystem::SendSecureAttention() {
  WriteLog(0, "ZAV : this system has no secure attention sequence");
}

bool LinuxHostSystem::LaunchHelper(const std::string& program, const std::string& arguments) {
  std::vector<std::string> args;
  std::istringstream in(arguments);
  for (std::string word; in >> word;) args.push_back(word);
  platform::process::StartOptions o;
  o.hidden = true;
  return platform::process::GetProcesses().Start(program, args, o).started;
}

std::string LinuxHostSystem::InputDesktopName() { return std::string(kDefaultDesktop); }

int LinuxHostSystem::DesktopWindowHeight() {
  display::DisplaySystem* system = display::GetDisplaySystem();
  display::DisplayTopology topology;
  if (!system || !system->GetTopology(topology)) return 0;
  return static_cast<int>(topology.virtual_screen.height);
}

}  // namespace host
