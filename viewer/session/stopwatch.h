#pragma once
// A steady-clock stopwatch on the product's clock (millisecond steps, so tests can drive it).
#include <atomic>
#include <cstdint>

#include "base/clock.h"

namespace viewer {

class Stopwatch {
 public:
  explicit Stopwatch(base::Clock* clock = nullptr) : clock_(clock) {
    const int64_t now = this->clock().NowMs();
    start_.store(now);
    stop_.store(now);
  }
  // False when it was running already.
  bool Start() {
    if (running_.load()) return false;
    start_.store(clock().NowMs());
    running_.store(true);
    return true;
  }
  void Restart() {
    start_.store(clock().NowMs());
    running_.store(true);
  }
  // False when it was not running.
  bool Stop() {
    if (!running_.load()) return false;
    stop_.store(clock().NowMs());
    running_.store(false);
    return true;
  }
  double ElapsedMilliseconds() const {
    return static_cast<double>((running_.load() ? clock().NowMs() : stop_.load()) - start_.load());
  }
  double ElapsedSeconds() const { return ElapsedMilliseconds() / 1000.0; }
  bool running() const { return running_.load(); }

 private:
  base::Clock& clock() const { return clock_ ? *clock_ : base::GetClock(); }
  base::Clock* clock_;
  std::atomic<bool> running_{false};
  std::atomic<int64_t> start_{0};
  std::atomic<int64_t> stop_{0};
};

}  // namespace viewer
