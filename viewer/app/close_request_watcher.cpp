#include "viewer/app/close_request_watcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "base/logger.h"

namespace viewer {
namespace {

sigset_t CloseSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void CloseRequestWatcher::BlockCloseSignals() {
  sigset_t set = CloseSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool CloseRequestWatcher::Start(std::function<void()> on_close) {
  Stop();
  sigset_t set = CloseSignals();
  signal_fd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (signal_fd_ < 0 || stop_fd_ < 0) {
    WriteLog(0, "MAIN : cannot watch close signals : %d", errno);
    Stop();
    return false;
  }
  on_close_ = std::move(on_close);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void CloseRequestWatcher::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    if (::write(stop_fd_, &one, sizeof(one)) < 0) WriteLog(0, "MAIN : close watcher stop : %d", errno);
    thread_.join();
  }
  if (signal_fd_ >= 0) ::close(signal_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
  signal_fd_ = stop_fd_ = -1;
}

void CloseRequestWatcher::Run() {
  for (;;) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      WriteLog(0, "MAIN : close watcher poll : %d", errno);
      return;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signal_fd_, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
        WriteLog(0, "MAIN : close requested by signal %u from process %u", info.ssi_signo, info.ssi_pid);
        on_close_();
      }
    }
  }
}

}  // namespace viewer
