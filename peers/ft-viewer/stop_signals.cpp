#include "peers/ft-viewer/stop_signals.h"

#include "base/logger.h"

namespace ftviewer {

StopSignals::StopSignals(Actions actions)
    : actions_(std::move(actions)),
      watcher_({1, "FT : cannot watch the end signals", "FT : end signal watcher stop", "FT : end signal watcher poll"}) {}

bool StopSignals::Start() {
  return watcher_.Start([this](int sig, int) { Take(sig); });
}

void StopSignals::WindowShown() {
  std::lock_guard<std::mutex> g(mu_);
  if (phase_ == Phase::kStarting) phase_ = Phase::kShown;
}

void StopSignals::Closing() {
  std::lock_guard<std::mutex> g(mu_);
  phase_ = Phase::kClosing;
}

void StopSignals::Take(int sig) {
  std::lock_guard<std::mutex> g(mu_);
  switch (phase_) {
    case Phase::kStarting:
      base::WriteLog(1, "FT : ended by signal %d", sig);
      if (actions_.end_now) actions_.end_now();
      return;
    case Phase::kShown:
      base::WriteLog(1, "FT : ended by signal %d", sig);
      if (actions_.close_window) actions_.close_window();
      return;
    case Phase::kClosing:
      base::WriteLog(1, "FT : signal %d while closing", sig);
      return;
  }
}

}  // namespace ftviewer
