#pragma once
// Outside requests to close the viewer arrive as SIGTERM or SIGINT (the launcher, a service manager or
// the terminal). They are taken on a thread of their own and turned into an ordinary close of the
// session, so the viewer ends through its normal exit path rather than in a signal handler.
#include <functional>

#include "platform/process/stop_signal_watcher.h"

namespace viewer {

class CloseRequestWatcher {
 public:
  // Blocks SIGTERM and SIGINT in the calling thread; call it on the main thread before any other thread
  // starts, so that every thread inherits the mask and only the watcher takes them.
  static void BlockCloseSignals() { platform::process::StopSignalWatcher::BlockStopSignals(); }

  CloseRequestWatcher();
  CloseRequestWatcher(const CloseRequestWatcher&) = delete;
  CloseRequestWatcher& operator=(const CloseRequestWatcher&) = delete;

  // Calls `on_close` on the watcher's thread for every close signal. False when it cannot watch.
  bool Start(std::function<void()> on_close);
  void Stop() { watcher_.Stop(); }

 private:
  platform::process::StopSignalWatcher watcher_;
};

}  // namespace viewer
