#pragma once
// A scripted probe: LoadApi's answer and one outcome per PingOnce (the last repeats).
#include <atomic>
#include <deque>
#include <mutex>

#include "platform/net/icmp_probe.h"

namespace platform {

class FakeIcmpProbe final : public IcmpProbe {
 public:
  FakeIcmpProbe(bool available, std::deque<bool> outcomes) : available_(available), outcomes_(std::move(outcomes)) {}
  bool LoadApi() override {
    std::lock_guard lock(mu_);
    ++loads_;
    return available_;
  }
  bool PingOnce() override {
    std::lock_guard lock(mu_);
    ++pings_;
    if (outcomes_.empty()) return false;
    const bool r = outcomes_.front();
    if (outcomes_.size() > 1) outcomes_.pop_front();
    return r;
  }
  int pings() const { std::lock_guard lock(mu_); return pings_; }
  int loads() const { std::lock_guard lock(mu_); return loads_; }

 private:
  const bool available_;
  mutable std::mutex mu_;
  std::deque<bool> outcomes_;
  int pings_ = 0;
  int loads_ = 0;
};

}  // namespace platform
