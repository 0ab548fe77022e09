#include "peers/ft-viewer/stop_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/logger.h"

namespace ftviewer {
namespace {

sigset_t EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void StopSignals::Block() {
  sigset_t set = EndSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool StopSignals::Start() {
  Stop();
  sigset_t set = EndSignals();
  signal_fd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (signal_fd_ < 0 || stop_fd_ < 0) {
    base::WriteLog(1, "FT : cannot watch the end signals : %d", errno);
    Stop();
    return false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void StopSignals::WindowShown() {
  std::lock_guard<std::mutex> g(mu_);
  if (phase_ == Phase::kStarting) phase_ = Phase::kShown;
}

void StopSignals::Closing() {
  std::lock_guard<std::mutex> g(mu_);
  phase_ = Phase::kClosing;
}

void StopSignals::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    if (::write(stop_fd_, &one, sizeof(one)) < 0) base::WriteLog(1, "FT : end signal watcher stop : %d", errno);
    thread_.join();
  }
  if (signal_fd_ >= 0) ::close(signal_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
  signal_fd_ = stop_fd_ = -1;
}

void StopSignals::Run() {
  for (;;) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      base::WriteLog(1, "FT : end signal watcher poll : %d", errno);
      return;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signal_fd_, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info)))
        Take(static_cast<int>(info.ssi_signo));
    }
  }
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
