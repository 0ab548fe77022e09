#pragma once
// A steady-clock stopwatch on the product's clock, constructed stopped.
#include <atomic>
#include <cstdint>

#include "base/clock.h"

namespace viewer {

class Stopwatch {
 public:
  explicit Stopwatch(base::Clock* clock = nullptr) : clock_(clock) {}
  void Start() { Restart(); }
  void Restart() {
    start_.store(clock().NowMs());
    running_.store(true);
  }
  // False when it was not running.
  bool Stop() {
    if (!running_.exchange(false)) return false;
    stop_.store(clock().NowMs());
    return true;
  }
  int64_t ElapsedMilliseconds() const { return (running_.load() ? clock().NowMs() : stop_.load()) - start_.load(); }
  int64_t ElapsedSeconds() const { return ElapsedMilliseconds() / 1000; }
  bool running() const { return running_.load(); }

 private:
  base::Clock& clock() const { return clock_ ? *clock_ : base::GetClock(); }
  base::Clock* clock_;
  std::atomic<bool> running_{false};
  std::atomic<int64_t> start_{0};
  std::atomic<int64_t> stop_{0};
};

}  // namespace viewer
