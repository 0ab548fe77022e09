// The auto-login banner of a locked host.
#include "viewer/session/session_auto_login.h"

#include <utility>

#include "base/clock.h"
#include "base/logger.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/session/session_context.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {

void SessionAutoLogin::MakeBanner() {
  if (banner_) return;
  const SessionFacts& f = ctx_.facts;
  banner_ = std::make_unique<ZAVAutoLoginWin>(
      [this](uint8_t type) {
        if (auto h = session_.GetHandler()) h->WriteOneByteMsg(type, true);
      },
      f.host_version_number, f.host_os, f.host_os_major, f.host_os_minor, ViewerResources());
}

void SessionAutoLogin::Init() {
  std::lock_guard<std::mutex> lock(mu_);
  MakeBanner();
}

void SessionAutoLogin::OnLockStatus(bool locked, bool allow_windows_auth, const std::string& user) {
  const SessionFacts& f = ctx_.facts;
  ZAVAutoLoginWin* banner = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    MakeBanner();
    banner = banner_.get();
  }
  if (HostTakesAutoLogin(f.host_os, f.host_version_number) && locked && allow_windows_auth && !user.empty() &&
      !f.host_os_password.empty()) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!thread_done_) {
      // Waiting out its pause, or shown: it stays as it is. Already closed, its thread still ending: the
      // thread opens it again for this lock.
      if (opens_before_ >= 0 && banner->opens() != opens_before_ && !banner->running()) again_ = true;
      return;
    }
    ui::WorkerThread old = std::move(thread_);
    thread_done_ = false;
    uint64_t generation = generation_;
    // The listener goes on reading while the banner waits and shows.
    thread_ = ui::WorkerThread([this, banner, user, generation]() mutable {
      std::unique_lock<std::mutex> wait(mu_);
      for (;;) {
        const bool cancelled = base::GetClock().WaitFor(cv_, wait, 1000, [&] { return generation_ != generation; });
        if (cancelled) break;
        opens_before_ = banner->opens();
        wait.unlock();
        base::WriteLog(1, "ZAV: ZAVClientConnection::SendSystemLockStatusAndUsernameToSuite IntializeAutoLoginWin");
        banner->IntializeChat(nullptr, ctx_.frame_window.load(), user);
        wait.lock();
        opens_before_ = -1;
        if (!std::exchange(again_, false)) break;
        generation = generation_;
      }
      thread_done_ = true;
      cv_.notify_all();
    });
    lock.unlock();
    if (old.joinable()) old.join();
  } else if (!locked) {
    End();
  }
}

void SessionAutoLogin::ShowAutoLoginWin() {
  ZAVAutoLoginWin* banner = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    banner = banner_.get();
  }
  // Made once and kept with the part; its placing runs on the banner's own thread.
  if (banner) banner->ShowAutoLoginWin();
}

void SessionAutoLogin::End() {
  std::unique_lock<std::mutex> lock(mu_);
  ++generation_;
  again_ = false;
  cv_.notify_all();
  // A close that comes while the banner is being made could miss it: it is repeated until the
  // banner's thread has ended.
  while (!thread_done_) {
    if (banner_) banner_->CloseAutoLoginWin();
    base::GetClock().WaitFor(cv_, lock, 50, [&] { return thread_done_; });
  }
  ui::WorkerThread t = std::move(thread_);
  lock.unlock();
  if (t.joinable()) t.join();
}

}  // namespace viewer
