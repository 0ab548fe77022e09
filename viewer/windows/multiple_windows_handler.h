#pragma once
// All host monitors in windows of their own: monitor 1 stays in the session window, monitors 2 to 5
// get a window set each (WindowFrameHandler), created and run by one user-interface thread.
//
// Lifetimes: a window set is freed only after that thread has ended (joined by Stop, which may run on
// any thread but the monitor thread, and also at session clean-up); the sets live in the process-wide
// WindowFrameList under its lock, so a frame being distributed never meets a freed set, and nothing is
// sent to another thread under that lock. One handler fills the list at a time (one session a process).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/ui_thread.h"
#include "viewer/windows/monitor_window_rules.h"
#include "viewer/windows/window_frame_handler.h"
#include "viewer/windows/window_frame_list.h"

struct AVFrame;

namespace viewer {

struct MultiWindowLayout {
  std::string host_desc;
  std::vector<MonitorArea> monitors;  // as message 20 lists them; monitor 1 first
  int shift_left = 0, shift_top = 0;
  bool operator==(const MultiWindowLayout&) const = default;
};

class MultipleWindowsHandler {
 public:
  explicit MultipleWindowsHandler(IMonitorWindowHost& host);
  ~MultipleWindowsHandler();
  MultipleWindowsHandler(const MultipleWindowsHandler&) = delete;
  MultipleWindowsHandler& operator=(const MultipleWindowsHandler&) = delete;

  // Ends any running set, then starts a thread that runs `on_start` (the session window's title and
  // place), creates windows for monitors 2 to 5 of `layout` and serves them until asked to stop.
  void Rebuild(MultiWindowLayout layout, std::function<bool()> on_start);
  // Ends the thread and frees every window set. On the monitor thread itself (a command of one of its
  // windows) it asks the thread to end, and the thread frees the sets once it has left its loop, where
  // none of their methods is running any more. `log_deletes` writes one line per freed set.
  void Stop(bool log_deletes = true);
  // Hands `picture` to every window set; the number served, 0 when the windows and the host's monitor
  // count (at most five taking part) disagree. `release_pictures`: no recording takes the windows'
  // converted pictures, so each is let go once shown.
  int Distribute(const AVFrame& picture, int host_monitor_count, bool release_pictures = false);

  bool stop_requested() const { return stop_requested_.load(); }
  // True while the windows of `layout` run and are not being stopped.
  bool Shows(const MultiWindowLayout& layout);
  bool running() const;
  size_t count() const;
  ui::POINT offsets() const;
  std::vector<ui::HWND> Views() const;
  // Runs `fn` on each window set under the guard (tests and the session's own walks).
  void ForEach(const std::function<void(WindowFrameHandler&)>& fn) const;

 private:
  void FreeSets(bool log_deletes);
  void ThreadBody(MultiWindowLayout layout, std::function<bool()> on_start);
  // Windows without a remembered place go beside the session frame rather than over it.
  void ArrangeUnplaced(bool frame_placed);
  void LockServing();

  IMonitorWindowHost& host_;
  std::mutex control_mu_;  // Rebuild and Stop, from the listener and the UI threads
  ui::UiThread thread_;
  MultiWindowLayout shown_;  // what the running thread was started with; under control_mu_
  std::atomic<bool> stop_requested_{false};
  // Set by a Stop on the monitor thread: the sets go when the thread leaves its loop (-1 none, else
  // whether to log each).
  std::atomic<int> free_on_exit_{-1};
  ui::POINT offsets_{0, 0};  // under WindowFrameList's lock
};

}  // namespace viewer
