#pragma once
// One thread waiting on one named launcher event: each signal runs the action and resets the event
// (or ends the thread, for a one-signal waiter). Starting again stops and joins the thread before;
// Stop() ends the wait within one poll period. Never more than one thread per waiter.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ipc/ipc.h"

namespace viewer {

class EventWaiter {
 public:
  static constexpr int64_t kPollMs = 50;  // how soon a waiter sees that it is to stop (the session ends through each in turn)
  ~EventWaiter() { Stop(); }
  // False when the event cannot be made; the action runs on the waiter's thread.
  bool Start(const std::string& name, std::function<void()> on_signal, bool once = false,
             platform::ipc::ResetKind kind = platform::ipc::ResetKind::kManual);
  bool running() const { return running_.load(); }
  void Stop();

 private:
  std::mutex mu_;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::atomic<bool> running_{false};
};

}  // namespace viewer
