#pragma once
// The older release's cursor walks, each on a thread of its own: a second request while one walks
// starts another (their moves interleave, as in the older release). All are joined by Stop().
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "host/app/host_interfaces.h"
#include "host/older/older_pipeline_rules.h"

namespace host::older {

struct OlderCursorWalksDeps {
  ICursorAccess* cursor = nullptr;
  base::Clock* clock = nullptr;
  // The active encoder's key-frame request (the software path's when that encoder is missing).
  std::function<void()> request_key_frame;
  // The active capture's one-shot delivery of its next picture (RequestRepeatFrame).
  std::function<void()> request_repeat_frame;
  // The switch-in-progress flag, and the continuous-frame flag of the capture in use, for the time of
  // the sender's walk.
  std::function<void(bool)> switch_in_progress;
  std::function<void(bool)> continuous_frames;
  // The encoder type; 3 takes no key-frame step in the receiver's walk.
  std::function<int()> encode_type;
  // The selected monitor's area.
  std::function<MonitorRect()> monitor;
};

class OlderCursorWalks final : public IOlderCursorWalks {
 public:
  explicit OlderCursorWalks(OlderCursorWalksDeps deps) : deps_(std::move(deps)) {}
  ~OlderCursorWalks() override { Stop(); }
  OlderCursorWalks(const OlderCursorWalks&) = delete;
  OlderCursorWalks& operator=(const OlderCursorWalks&) = delete;

  void SendKeyFrameDuringP2PSwitch() override;
  void StartMoseMove() override;
  // Ends the walks at their next step and joins them; later requests start nothing.
  void Stop();
  int started() const { return started_.load(); }

 private:
  struct Walk {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void Start(std::function<void()> body);
  void KeyFrameStep();

  OlderCursorWalksDeps deps_;
  std::atomic<bool> stop_{false};
  std::atomic<int> started_{0};
  std::mutex lock_;
  std::list<std::unique_ptr<Walk>> walks_;
};

}  // namespace host::older
