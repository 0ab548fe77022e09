#pragma once
// Sound that waits in a queue before a real-time player is played that much later, for as long as it
// waits there: a backlog that formed once (at start, after a stall) stays unless something removes it.
// This watches the queue length after each packet is put; when the shortest length over a window of
// packets stayed above the target, the excess is a standing backlog, and the oldest packets of it are
// to be dropped (a short gap). Bursts that drain again within the window are left alone.
#include <algorithm>
#include <climits>

namespace zvaudio {

class StandingBacklog {
 public:
  StandingBacklog(int target, int window) : target_(target), window_(std::max(window, 1)) {}
  // `queued`: the queue length just after a put. How many of the oldest packets to drop now.
  int AfterPut(int queued) { return Observe(queued); }
  // The same for another moment of the queue's turn, e.g. just before each take.
  int Observe(int queued) {
    shortest_ = std::min(shortest_, queued);
    if (++seen_ < window_) return 0;
    const int excess = shortest_ - target_;
    seen_ = 0;
    shortest_ = INT_MAX;
    return std::max(excess, 0);
  }

 private:
  const int target_;
  const int window_;
  int seen_ = 0;
  int shortest_ = INT_MAX;
};

}  // namespace zvaudio
