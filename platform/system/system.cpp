#include "platform/system/system.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace platform::system {

namespace {

// No display: every question answers "not available".
class NoDesktopShell final : public DesktopShell {
 public:
  bool RaiseWindowOfProcess(int, bool) override { return false; }
  bool HasWallpaper() override { return false; }
  bool SaveWallpaper(const std::string&) override { return false; }
  bool RemoveWallpaper() override { return false; }
  bool RestoreWallpaper(const std::string&) override { return false; }
  std::optional<bool> FontSmoothing() override { return std::nullopt; }
  std::optional<bool> ClearType() override { return std::nullopt; }
  bool SetFontSmoothing(bool) override { return false; }
  bool SetClearType(bool) override { return false; }
  std::optional<bool> CompositionEnabled() override { return std::nullopt; }
  bool DisableComposition() override { return false; }
};

std::mutex g_mu;
std::unique_ptr<DesktopShell> g_installed;
std::atomic<DesktopShell*> g_override{nullptr};

}  // namespace

DesktopShell& GetDesktopShell() {
  if (DesktopShell* o = g_override.load()) return *o;
  std::lock_guard<std::mutex> g(g_mu);
  if (!g_installed) {
    const char* display = std::getenv("DISPLAY");
    if (display && *display) g_installed = OpenX11DesktopShell(display);
    if (!g_installed) g_installed = std::make_unique<NoDesktopShell>();
  }
  return *g_installed;
}

void InstallDesktopShell(std::unique_ptr<DesktopShell> shell) {
  std::lock_guard<std::mutex> g(g_mu);
  g_installed = std::move(shell);
}

ScopedDesktopShellOverride::ScopedDesktopShellOverride(DesktopShell& shell) : previous_(g_override.exchange(&shell)) {}
ScopedDesktopShellOverride::~ScopedDesktopShellOverride() { g_override.store(previous_); }

}  // namespace platform::system
