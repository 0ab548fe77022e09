#pragma once
// The end signals (SIGTERM, SIGINT: the session ends the program it started when it closes) are taken
// on a thread this object owns and joins, so no thread outlives `main` to touch what goes at exit. What
// a signal does follows how far the program is: before its window is up there is nothing to close and
// it ends at once; while the window is up it closes as the user would (the session is told, the log is
// written); once it is closing, a signal changes nothing.
#include <functional>
#include <mutex>

#include "platform/process/stop_signal_watcher.h"

namespace ftviewer {

class StopSignals {
 public:
  struct Actions {
    std::function<void()> close_window;  // runs on the watcher's thread, with the phase held
    std::function<void()> end_now;
  };

  // Blocks SIGTERM and SIGINT in the calling thread; call it before any other thread starts, so that
  // every thread inherits the mask and only the watcher takes them.
  static void Block() { platform::process::StopSignalWatcher::BlockStopSignals(); }

  explicit StopSignals(Actions actions);
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // False when the signals cannot be watched.
  bool Start();
  // From now on a signal closes the window.
  void WindowShown();
  // From now on a signal is only logged. Once this returns, `close_window` is not running and never
  // runs again, so the window may go.
  void Closing();
  // Joins the watcher; signals that come later stay blocked and pending.
  void Stop() { watcher_.Stop(); }

 private:
  enum class Phase { kStarting, kShown, kClosing };
  void Take(int sig);

  const Actions actions_;
  std::mutex mu_;
  Phase phase_ = Phase::kStarting;
  platform::process::StopSignalWatcher watcher_;
};

}  // namespace ftviewer
