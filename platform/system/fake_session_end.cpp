#include "platform/system/session_end.h"

namespace platform::system {

bool FakeSessionEnd::Start(std::function<void()> on_end, std::function<void(bool locked)> on_lock) {
  std::lock_guard lock(mu_);
  on_end_ = std::move(on_end);
  on_lock_ = std::move(on_lock);
  fired_ = false;
  return true;
}

void FakeSessionEnd::Stop() {
  std::lock_guard lock(mu_);
  on_end_ = nullptr;
  on_lock_ = nullptr;
}

bool FakeSessionEnd::FireLock(bool locked) {
  std::function<void(bool)> on_lock;
  {
    std::lock_guard lock(mu_);
    on_lock = on_lock_;
  }
  if (!on_lock) return false;
  on_lock(locked);
  return true;
}

bool FakeSessionEnd::Fire() {
  std::function<void()> on_end;
  {
    std::lock_guard lock(mu_);
    if (!on_end_ || fired_) return false;
    fired_ = true;
    on_end = on_end_;
  }
  on_end();
  return true;
}

}  // namespace platform::system
