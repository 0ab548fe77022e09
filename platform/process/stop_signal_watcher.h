#pragma once
// SIGTERM and SIGINT (a launcher, a session or a service manager ending the program, or the terminal)
// taken on a thread this object owns and joins, so the program ends through its own exit path and no
// thread outlives it.
#include <functional>
#include <string>
#include <thread>

namespace platform::process {

class StopSignalWatcher {
 public:
  // The program's own lines for the watcher's failures; each is logged followed by " : " and errno.
  struct Texts {
    int level = 1;
    std::string cannot_watch, stop_failed, poll_failed;
  };

  // Blocks SIGTERM and SIGINT in the calling thread; call it on the main thread before any other thread
  // starts, so that every thread inherits the mask and only the watcher takes them.
  static void BlockStopSignals();
  // For a program whose main thread has nothing else to do: blocks them and waits for one; its number.
  static int WaitForStopSignal();

  explicit StopSignalWatcher(Texts texts) : texts_(std::move(texts)) {}
  ~StopSignalWatcher() { Stop(); }
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

  // Calls `on_signal`(signal number, sending process) on the watcher's thread for each signal. False
  // when the signals cannot be watched.
  bool Start(std::function<void(int signo, int pid)> on_signal);
  // Joins the watcher; signals that come later stay blocked and pending.
  void Stop();

 private:
  void Run();

  const Texts texts_;
  std::function<void(int, int)> on_signal_;
  int signal_fd_ = -1;
  int stop_fd_ = -1;
  std::thread thread_;
};

}  // namespace platform::process
