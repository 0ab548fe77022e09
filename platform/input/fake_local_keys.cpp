#include "platform/input/fake_local_keys.h"

namespace platform::input {

bool FakeLocalKeys::SendLocalKey(uint8_t vk, bool down) {
  const LocalKeyEvent e{vk, down};
  {
    std::lock_guard lock(mu_);
    events_.push_back(e);
    if (vk == 0x91 && down) scroll_lock_ = !scroll_lock_;
  }
  if (on_key_) on_key_(e);
  return true;
}

bool FakeLocalKeys::IsScrollLockOn() {
  std::lock_guard lock(mu_);
  return scroll_lock_;
}

void FakeLocalKeys::SetScrollLock(bool on) {
  std::lock_guard lock(mu_);
  scroll_lock_ = on;
}

std::vector<LocalKeyEvent> FakeLocalKeys::Events() const {
  std::lock_guard lock(mu_);
  return events_;
}

}  // namespace platform::input
