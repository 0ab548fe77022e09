#pragma once
// The one list of remote-monitor window sets in the viewer process: the session, its windows, menus and
// commands all walk the same sets, so the list and its lock belong to the process, not to one object.
// The monitor-windows handler fills and empties it; everyone else only walks it under its lock.
#include <memory>
#include <mutex>
#include <vector>

namespace viewer {

class WindowFrameHandler;

class WindowFrameList {
 public:
  static WindowFrameList& Instance();

  std::mutex& mutex() { return mu_; }
  // Only under mutex().
  std::vector<std::unique_ptr<WindowFrameHandler>>& frames() { return frames_; }

  // Empties the list (tests that run one handler after another in one process).
  void ResetForTests();

 private:
  WindowFrameList() = default;
  std::mutex mu_;
  std::vector<std::unique_ptr<WindowFrameHandler>> frames_;
};

}  // namespace viewer
