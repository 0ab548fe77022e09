#include "platform/process/process.h"

#include <atomic>
#include <mutex>

#include "platform/process/linux_process.h"

#include <systemd/sd-login.h>

#include <cstdlib>

namespace platform::process {

namespace {
std::mutex g_install_mu;
std::unique_ptr<ProcessControl> g_installed;
std::atomic<ProcessControl*> g_override{nullptr};
}  // namespace

ProcessControl& GetProcesses() {
  if (ProcessControl* o = g_override.load()) return *o;
  std::lock_guard<std::mutex> g(g_install_mu);
  if (!g_installed) g_installed = std::make_unique<LinuxProcessControl>();
  return *g_installed;
}

void InstallProcesses(std::unique_ptr<ProcessControl> control) {
  std::lock_guard<std::mutex> g(g_install_mu);
  g_installed = std::move(control);
}

ScopedProcessesOverride::ScopedProcessesOverride(ProcessControl& control) : previous_(g_override.exchange(&control)) {}
ScopedProcessesOverride::~ScopedProcessesOverride() { g_override.store(previous_); }

int ActiveConsoleSessionId() {
  char* session = nullptr;
  if (sd_seat_get_active("seat0", &session, nullptr) < 0 || !session) return -1;
  std::string digits;
  for (const char* c = session; *c; ++c)
    if (*c >= '0' && *c <= '9') digits += *c;
  std::free(session);
  return digits.empty() ? -1 : std::atoi(digits.c_str());
}

std::string_view ProgramBaseName(std::string_view argv0) {
  size_t cut = argv0.find_last_of("/\\");
  return cut == std::string_view::npos ? argv0 : argv0.substr(cut + 1);
}

}  // namespace platform::process
