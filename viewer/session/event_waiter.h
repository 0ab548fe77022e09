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
#include "platform/ui/ui_thread.h"

namespace viewer {

class EventWaiter {
 public:
  static constexpr int64_t kPollMs = 50;  // how soon a waiter sees that it is to stop (the session ends through each in turn)

  // What a thread procedure waits on. Next() resets the event after the signal before it was
  // handled, then waits; false once the wait fails or the waiter is stopped.
  class Signals {
   public:
    Signals(platform::ipc::NamedEvent& event, const std::atomic<bool>& stop) : event_(event), stop_(stop) {}
    bool Next();
    // For a thread that ends after a signal: resets the event it handled.
    void Finish();
   private:
    platform::ipc::NamedEvent& event_;
    const std::atomic<bool>& stop_;
    bool handled_ = false;
  };

  ~EventWaiter() { Stop(); }
  // False when the event cannot be made; `proc` is the waiter's thread.
  bool StartThread(const std::string& name, std::function<void(Signals&)> proc,
                   platform::ipc::ResetKind kind = platform::ipc::ResetKind::kManual);
  // The same with a thread that runs `on_signal` for each signal (for the first only when `once`).
  bool Start(const std::string& name, std::function<void()> on_signal, bool once = false,
             platform::ipc::ResetKind kind = platform::ipc::ResetKind::kManual);
  // Both on an event already made, by the creator that names and logs it; false when there is none.
  bool StartThreadOn(std::unique_ptr<platform::ipc::NamedEvent> event, std::function<void(Signals&)> proc);
  bool StartOn(std::unique_ptr<platform::ipc::NamedEvent> event, std::function<void()> on_signal, bool once = false);
  bool running() const { return running_.load(); }
  void Stop();

 private:
  std::mutex mu_;
  ui::WorkerThread thread_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::atomic<bool> running_{false};
};

}  // namespace viewer
