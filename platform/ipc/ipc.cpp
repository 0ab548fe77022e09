#include "platform/ipc/ipc.h"

#include <atomic>
#include <mutex>

#include "platform/ipc/linux_ipc.h"

namespace platform::ipc {

namespace {
std::mutex g_install_mu;
std::unique_ptr<IpcSystem> g_installed;
std::atomic<IpcSystem*> g_override{nullptr};
}  // namespace

IpcSystem& GetIpc() {
  if (IpcSystem* o = g_override.load()) return *o;
  std::lock_guard<std::mutex> g(g_install_mu);
  if (!g_installed) g_installed = std::make_unique<LinuxIpc>();
  return *g_installed;
}

void InstallIpc(std::unique_ptr<IpcSystem> system) {
  std::lock_guard<std::mutex> g(g_install_mu);
  g_installed = std::move(system);
}

ScopedIpcOverride::ScopedIpcOverride(IpcSystem& system) : previous_(g_override.exchange(&system)) {}
ScopedIpcOverride::~ScopedIpcOverride() { g_override.store(previous_); }

}  // namespace platform::ipc
