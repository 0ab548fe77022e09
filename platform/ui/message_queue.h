#pragma once
// One UI thread's message queue: posted messages, messages sent to it from other threads, the quit
// request, timers and the windows that wait to be painted. Retrieval order follows the original
// system: sent messages are served first, then posted messages, then quit, then paints, then timers.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ui/ui_types.h"

namespace ui {

class MessageQueue;

// A message sent across threads; the sender waits for `done`. `task`, when set, runs on the target
// thread instead of a window procedure (operations that only the owner thread may perform).
struct SentMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::function<LRESULT()> task;
  LRESULT result = 0;
  std::atomic<bool> done{false};
  std::shared_ptr<MessageQueue> sender;
};

class MessageQueue {
 public:
  // Cap on posted messages waiting in one queue: a post beyond it fails, as on the original system,
  // instead of growing without bound behind a stuck thread.
  static constexpr size_t kMaxPosted = 10000;

  explicit MessageQueue(DWORD thread_id);
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  DWORD thread_id() const { return thread_id_; }

  bool Post(const MSG& msg);  // false when the queue is full or its thread has ended
  // Ahead of everything posted: a key's character must come before the keys typed after it.
  bool PostFirst(const MSG& msg);
  void PostQuit(int exit_code);
  bool PushSend(std::shared_ptr<SentMessage> sent);  // false when the thread has ended
  std::shared_ptr<SentMessage> PopSend();
  // The thread ended: no more messages are taken, and senders still waiting are released with 0.
  void Close();
  bool closed() const { return closed_.load(); }

  // Timers by (window, id); a null window gets a fresh id. Returns the id, 0 on failure.
  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc, int64_t now_ms);
  bool KillTimer(HWND hwnd, UINT_PTR id);
  void KillTimersOf(HWND hwnd);
  std::optional<int64_t> NextTimerDue() const;

  void MarkNeedsPaint(HWND hwnd);
  void ClearNeedsPaint(HWND hwnd);
  void ForgetWindow(HWND hwnd);  // drops its posted messages, paint mark and timers

  // Retrieval steps; each fills `msg` and reports whether it found one. `remove` takes it off the
  // queue (a paint stays until the window is validated, whatever `remove` says).
  bool TakePosted(MSG* msg, bool remove, UINT min_filter, UINT max_filter);
  bool TakeQuit(MSG* msg, bool remove);
  bool TakePaint(MSG* msg);
  bool TakeTimer(MSG* msg, bool remove, int64_t now_ms);

  // Blocks until the queue is woken or `extra_fd` is readable or `timeout_ms` passes (negative: no
  // limit).
  void Wait(int extra_fd, int64_t timeout_ms);
  void Wake();

 private:
  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    int64_t due;
    uint64_t seq;
  };

  const DWORD thread_id_;
  int wake_fd_ = -1;
  std::atomic<bool> closed_{false};
  mutable std::mutex mu_;
  bool Enqueue(const MSG& msg, bool first);
  std::deque<MSG> posted_;
  std::deque<std::shared_ptr<SentMessage>> sends_;
  bool quit_ = false;
  int quit_code_ = 0;
  std::vector<Timer> timers_;
  uint64_t timer_seq_ = 0;
  UINT_PTR next_thread_timer_id_ = 0x7FF0;
  std::vector<HWND> paints_;
};

}  // namespace ui
