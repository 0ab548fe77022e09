#include "platform/ui/ui_thread.h"

#include <future>

#include "platform/ui/ui.h"
#include "platform/ui/window_manager.h"

namespace ui {

void ServeSentMessages() { internal::ServeThisThreadsSends(); }

void WorkerThread::End::Reached() {
  std::shared_ptr<MessageQueue> waiting;
  {
    std::lock_guard lock(mu);
    reached = true;
    waiting = joiner;
  }
  if (waiting) waiting->Wake();
}

void WorkerThread::join() {
  std::shared_ptr<MessageQueue> own = internal::Context().queue;
  if (own && end_ && thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    {
      std::lock_guard lock(end_->mu);
      end_->joiner = own;
    }
    for (;;) {
      internal::ServeThisThreadsSends();
      {
        std::lock_guard lock(end_->mu);
        if (end_->reached) break;
      }
      own->Wait(-1, -1);
    }
    std::lock_guard lock(end_->mu);
    end_->joiner.reset();
  }
  thread_.join();
}

UiThread::~UiThread() {
  PostQuit();
  Join();
}

bool UiThread::Start(std::function<void()> body) {
  if (thread_.joinable()) return false;
  ended_ = false;
  std::promise<std::shared_ptr<MessageQueue>> ready;
  auto queue = ready.get_future();
  thread_ = std::thread([this, body = std::move(body), &ready]() mutable {
    internal::EnsureQueue();
    id_ = internal::Context().id;
    ready.set_value(internal::Context().queue);
    body();
    ended_ = true;
    std::lock_guard lock(mu_);
    if (joiner_) joiner_->Wake();
  });
  auto q = queue.get();
  {
    std::lock_guard lock(mu_);
    queue_ = std::move(q);
  }
  return true;
}

bool UiThread::IsCurrent() const {
  const DWORD id = id_.load();
  return id != 0 && id == GetCurrentThreadId();
}

bool UiThread::PostQuit() {
  std::shared_ptr<MessageQueue> q;
  {
    std::lock_guard lock(mu_);
    q = queue_;
  }
  if (!q || q->closed()) return false;
  q->PostQuit(0);
  return true;
}

void UiThread::Join() {
  if (!thread_.joinable() || IsCurrent()) return;
  std::shared_ptr<MessageQueue> own = internal::Context().queue;
  if (own) {
    {
      std::lock_guard lock(mu_);
      joiner_ = own;
    }
    while (!ended_.load()) {
      internal::ServeThisThreadsSends();
      if (ended_.load()) break;
      own->Wait(-1, -1);
    }
    std::lock_guard lock(mu_);
    joiner_.reset();
  }
  thread_.join();
  std::lock_guard lock(mu_);
  queue_.reset();
  id_ = 0;
}

}  // namespace ui
