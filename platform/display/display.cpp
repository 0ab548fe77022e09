#include "platform/display/display.h"

#include <mutex>

namespace display {
namespace {
std::mutex g_mu;
std::shared_ptr<DisplaySystem> g_system;
}  // namespace

DisplaySystem* GetDisplaySystem() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_system.get();
}

void SetDisplaySystem(std::shared_ptr<DisplaySystem> system) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_system = std::move(system);
}

}  // namespace display
