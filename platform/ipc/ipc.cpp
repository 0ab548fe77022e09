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

void WaitStop::Request() {
  requested_.store(true);
  std::lock_guard<std::mutex> g(mu_);
  for (const auto& wake : wakes_) wake();
}

WaitStop::Watch::Watch(WaitStop* stop, std::function<void()> wake) : stop_(stop) {
  if (!stop_) return;
  std::lock_guard<std::mutex> g(stop_->mu_);
  it_ = stop_->wakes_.insert(stop_->wakes_.end(), std::move(wake));
}

WaitStop::Watch::~Watch() {
  if (!stop_) return;
  std::lock_guard<std::mutex> g(stop_->mu_);
  stop_->wakes_.erase(it_);
}

ScopedIpcOverride::ScopedIpcOverride(IpcSystem& system) : previous_(g_override.exchange(&system)) {}
ScopedIpcOverride::~ScopedIpcOverride() { g_override.store(previous_); }

}  // namespace platform::ipc
