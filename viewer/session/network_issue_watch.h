#pragma once
// The session's network watcher: once a second it asks whether a network exists for the session's
// peer; at the first "no" it reports the loss once and ends. One watcher at a time: starting another
// stops and joins the one before, and Stop() (the viewer closing) ends the wait at once.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "base/event.h"
#include "platform/ui/ui_thread.h"

namespace viewer {

class NetworkIssueWatch {
 public:
  static constexpr int64_t kPeriodMs = 1000;
  // `report_line` is logged at the report (the same watch serves the scheduled end).
  explicit NetworkIssueWatch(const char* report_line = "ZAV : NetworkIssueWatchThread : no network, reconnecting")
      : report_line_(report_line) {}
  ~NetworkIssueWatch() { Stop(); }
  void Start(std::function<bool()> has_network, std::function<void()> on_loss);
  void Stop();
  int losses_reported() const { return losses_.load(); }

 private:
  struct Run {
    base::Event stop{base::ResetKind::kManual};
  };
  std::mutex mu_;
  ui::WorkerThread thread_;
  std::shared_ptr<Run> run_;
  std::atomic<int> losses_{0};
  const char* report_line_;
};

}  // namespace viewer
