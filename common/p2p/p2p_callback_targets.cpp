#include "common/p2p/p2p_callback_targets.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace common {
namespace {

std::mutex g_targets_mu;
std::condition_variable g_cv;
std::map<const void*, int>& Targets() {
  static std::map<const void*, int> targets;
  return targets;
}

}  // namespace

void P2PCallbackTargets::Add(const void* target) {
  std::lock_guard<std::mutex> lock(g_targets_mu);
  Targets().emplace(target, 0);
}

void P2PCallbackTargets::Remove(const void* target) {
  std::unique_lock<std::mutex> lock(g_targets_mu);
  g_cv.wait(lock, [target] {
    auto it = Targets().find(target);
    return it == Targets().end() || it->second == 0;
  });
  Targets().erase(target);
}

bool P2PCallbackTargets::Enter(const void* target) {
  std::lock_guard<std::mutex> lock(g_targets_mu);
  auto it = Targets().find(target);
  if (it == Targets().end()) return false;
  ++it->second;
  return true;
}

void P2PCallbackTargets::Leave(const void* target) {
  std::lock_guard<std::mutex> lock(g_targets_mu);
  auto it = Targets().find(target);
  if (it != Targets().end() && --it->second == 0) g_cv.notify_all();
}

}  // namespace common
