#include "platform/process/stop_signal_watcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/logger.h"

namespace platform::process {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void StopSignalWatcher::BlockStopSignals() {
  sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int StopSignalWatcher::WaitForStopSignal() {
  sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
  return sig;
}

bool StopSignalWatcher::Start(std::function<void(int, int)> on_signal) {
  Stop();
  sigset_t set = StopSignals();
  signal_fd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (signal_fd_ < 0 || stop_fd_ < 0) {
    base::WriteLog(texts_.level, "%s : %d", texts_.cannot_watch.c_str(), errno);
    Stop();
    return false;
  }
  on_signal_ = std::move(on_signal);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void StopSignalWatcher::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    if (::write(stop_fd_, &one, sizeof(one)) < 0) base::WriteLog(texts_.level, "%s : %d", texts_.stop_failed.c_str(), errno);
    thread_.join();
  }
  if (signal_fd_ >= 0) ::close(signal_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
  signal_fd_ = stop_fd_ = -1;
}

void StopSignalWatcher::Run() {
  for (;;) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      base::WriteLog(texts_.level, "%s : %d", texts_.poll_failed.c_str(), errno);
      return;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signal_fd_, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info)))
        on_signal_(static_cast<int>(info.ssi_signo), static_cast<int>(info.ssi_pid));
    }
  }
}

}  // namespace platform::process
