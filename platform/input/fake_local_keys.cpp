#include "platform/input/fake_local_keys.h"

namespace platform::input {

bool FakeLocalKeys::SendLocalKey(uint8_t vk, bool down) {
  const LocalKeyEvent e{vk, down};
  {
    std::lock_guard lock(mu_);
    events_.push_back(e);
  }
  if (on_key_) on_key_(e);
  return true;
}

std::vector<LocalKeyEvent> FakeLocalKeys::Events() const {
  std::lock_guard lock(mu_);
  return events_;
}

}  // namespace platform::input
