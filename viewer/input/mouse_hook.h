#pragma once
// The session's low-level mouse hook and the thread that holds it: the thread installs the hook and
// pumps its messages until the session goes. The hook takes no mouse event for itself; every event
// goes on to the window it was meant for.
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/ui/ui_types.h"

namespace viewer {

class MouseHook {
 public:
  MouseHook() = default;
  ~MouseHook() { Stop(); }
  MouseHook(const MouseHook&) = delete;
  MouseHook& operator=(const MouseHook&) = delete;

  // Returns once the hook is in place; a second start while one runs does nothing.
  void StartMouseHookThread();
  // Ends the thread's message loop and removes the hook.
  void Stop();
  bool running() const { return thread_id_.load() != 0; }

 private:
  std::mutex mu_;
  std::thread thread_;
  std::atomic<ui::DWORD> thread_id_{0};
};

}  // namespace viewer
