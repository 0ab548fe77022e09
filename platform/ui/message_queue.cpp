#include "platform/ui/message_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/logger.h"
#include "platform/ui/ui_constants.h"

namespace ui {

MessageQueue::MessageQueue(DWORD thread_id) : thread_id_(thread_id) {
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) WriteLog(1, "MessageQueue: eventfd failed, errno %d", errno);
}

MessageQueue::~MessageQueue() {
  Close();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool MessageQueue::Post(const MSG& msg) { return Enqueue(msg, false); }

bool MessageQueue::PostFirst(const MSG& msg) { return Enqueue(msg, true); }

bool MessageQueue::Enqueue(const MSG& msg, bool first) {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (closed_ || posted_.size() >= kMaxPosted) return false;
    if (first) posted_.push_front(msg);
    else posted_.push_back(msg);
  }
  Wake();
  return true;
}

void MessageQueue::PostQuit(int exit_code) {
  {
    std::lock_guard<std::mutex> g(mu_);
    quit_ = true;
    quit_code_ = exit_code;
  }
  Wake();
}

bool MessageQueue::PushSend(std::shared_ptr<SentMessage> sent) {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (closed_) return false;
    sends_.push_back(std::move(sent));
  }
  Wake();
  return true;
}

std::shared_ptr<SentMessage> MessageQueue::PopSend() {
  std::lock_guard<std::mutex> g(mu_);
  if (sends_.empty()) return nullptr;
  auto s = std::move(sends_.front());
  sends_.pop_front();
  return s;
}

void MessageQueue::Close() {
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    std::lock_guard<std::mutex> g(mu_);
    closed_ = true;
    pending.swap(sends_);
    posted_.clear();
    timers_.clear();
    paints_.clear();
  }
  for (auto& s : pending) {
    s->result = 0;
    s->done = true;
    if (s->sender) s->sender->Wake();
  }
}

UINT_PTR MessageQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc, int64_t now_ms) {
  std::lock_guard<std::mutex> g(mu_);
  if (closed_) return 0;
  // The original system clamps tiny periods up to 10 ms; keep that so a 0 cannot spin the loop.
  const UINT elapse = std::max<UINT>(elapse_ms, 10);
  if (!hwnd) id = ++next_thread_timer_id_;
  for (auto& t : timers_) {
    if (t.hwnd == hwnd && t.id == id) {
      t.elapse = elapse;
      t.proc = proc;
      t.due = now_ms + elapse;
      t.seq = ++timer_seq_;
      return hwnd ? 1 : id;
    }
  }
  timers_.push_back(Timer{hwnd, id, elapse, proc, now_ms + elapse, ++timer_seq_});
  return hwnd ? (id ? id : 1) : id;
}

bool MessageQueue::KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

void MessageQueue::KillTimersOf(HWND hwnd) {
  std::lock_guard<std::mutex> g(mu_);
  std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
}

std::optional<int64_t> MessageQueue::NextTimerDue() const {
  std::lock_guard<std::mutex> g(mu_);
  std::optional<int64_t> due;
  for (const auto& t : timers_) due = due ? std::min(*due, t.due) : t.due;
  return due;
}

void MessageQueue::MarkNeedsPaint(HWND hwnd) {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (std::find(paints_.begin(), paints_.end(), hwnd) != paints_.end()) return;
    paints_.push_back(hwnd);
  }
  Wake();
}

void MessageQueue::ClearNeedsPaint(HWND hwnd) {
  std::lock_guard<std::mutex> g(mu_);
  std::erase(paints_, hwnd);
}

void MessageQueue::ForgetWindow(HWND hwnd) {
  std::lock_guard<std::mutex> g(mu_);
  std::erase(paints_, hwnd);
  std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
  std::erase_if(posted_, [&](const MSG& m) { return m.hwnd == hwnd; });
}

bool MessageQueue::TakePosted(MSG* msg, bool remove, UINT min_filter, UINT max_filter) {
  std::lock_guard<std::mutex> g(mu_);
  for (auto it = posted_.begin(); it != posted_.end(); ++it) {
    if ((min_filter || max_filter) && (it->message < min_filter || it->message > max_filter)) continue;
    *msg = *it;
    if (remove) posted_.erase(it);
    return true;
  }
  return false;
}

bool MessageQueue::TakeQuit(MSG* msg, bool remove) {
  std::lock_guard<std::mutex> g(mu_);
  if (!quit_) return false;
  *msg = MSG{};
  msg->message = WM_QUIT;
  msg->wParam = static_cast<WPARAM>(quit_code_);
  if (remove) quit_ = false;
  return true;
}

bool MessageQueue::TakePaint(MSG* msg) {
  std::lock_guard<std::mutex> g(mu_);
  if (paints_.empty()) return false;
  *msg = MSG{};
  msg->hwnd = paints_.front();
  msg->message = WM_PAINT;
  return true;
}

bool MessageQueue::TakeTimer(MSG* msg, bool remove, int64_t now_ms) {
  std::lock_guard<std::mutex> g(mu_);
  Timer* best = nullptr;
  for (auto& t : timers_) {
    if (t.due > now_ms) continue;
    if (!best || t.due < best->due || (t.due == best->due && t.seq < best->seq)) best = &t;
  }
  if (!best) return false;
  *msg = MSG{};
  msg->hwnd = best->hwnd;
  msg->message = WM_TIMER;
  msg->wParam = best->id;
  msg->lParam = reinterpret_cast<LPARAM>(best->proc);
  msg->time = static_cast<DWORD>(now_ms);
  // The next tick counts from when this one was taken, so a late loop does not get a burst.
  if (remove) best->due = now_ms + best->elapse;
  return true;
}

void MessageQueue::Wait(int extra_fd, int64_t timeout_ms) {
  struct pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {extra_fd, POLLIN, 0}};
  const nfds_t n = extra_fd >= 0 ? 2 : 1;
  const int t = timeout_ms < 0 ? -1 : static_cast<int>(std::min<int64_t>(timeout_ms, 1 << 30));
  int rc = ::poll(fds, n, t);
  if (rc > 0 && (fds[0].revents & POLLIN)) {
    uint64_t v;
    while (::read(wake_fd_, &v, sizeof v) > 0) {
    }
  }
}

void MessageQueue::Wake() {
  if (wake_fd_ < 0) return;
  uint64_t one = 1;
  if (::write(wake_fd_, &one, sizeof one) < 0 && errno != EAGAIN) WriteLog(1, "MessageQueue: wake failed, errno %d", errno);
}

}  // namespace ui
