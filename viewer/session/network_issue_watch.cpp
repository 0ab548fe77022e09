#include "viewer/session/network_issue_watch.h"

#include "base/logger.h"

namespace viewer {

void NetworkIssueWatch::Start(std::function<bool()> has_network, std::function<void()> on_loss) {
  Stop();
  std::lock_guard<std::mutex> lock(mu_);
  auto run = std::make_shared<Run>();
  run_ = run;
  thread_ = ui::WorkerThread([this, run, has_network = std::move(has_network), on_loss = std::move(on_loss)] {
    while (!run->stop.Wait(kPeriodMs)) {
      if (has_network()) continue;
      base::WriteLog(1, "%s", report_line_);
      losses_.fetch_add(1);
      on_loss();
      return;
    }
  });
}

void NetworkIssueWatch::Stop() {
  ui::WorkerThread old;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (run_) run_->stop.Set();
    run_.reset();
    old = std::move(thread_);
  }
  if (old.joinable() && old.get_id() != std::this_thread::get_id()) old.join();
  else if (old.joinable()) old.detach();  // the watcher itself, from its loss report: it ends right after
}

}  // namespace viewer
