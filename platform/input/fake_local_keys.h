#pragma once
// In-process LocalKeySynthesiser for tests: records each key event in order; `on_key` runs inside
// each call, so a test can see what else held at that moment.
#include <functional>
#include <mutex>
#include <vector>

#include "platform/input/local_keys.h"

namespace platform::input {

struct LocalKeyEvent {
  uint8_t vk = 0;
  bool down = false;
  bool operator==(const LocalKeyEvent&) const = default;
};

class FakeLocalKeys : public LocalKeySynthesiser {
 public:
  explicit FakeLocalKeys(std::function<void(const LocalKeyEvent&)> on_key = {}) : on_key_(std::move(on_key)) {}
  bool SendLocalKey(uint8_t vk, bool down) override;
  // Scroll Lock toggles with each press made here, as a keyboard's lock does.
  bool IsScrollLockOn() override;
  void SetScrollLock(bool on);
  std::vector<LocalKeyEvent> Events() const;

 private:
  std::function<void(const LocalKeyEvent&)> on_key_;
  mutable std::mutex mu_;
  std::vector<LocalKeyEvent> events_;
  bool scroll_lock_ = false;
};

}  // namespace platform::input
