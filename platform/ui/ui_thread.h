#pragma once
// A user-interface thread with one owner that starts and joins it. Its message queue exists before
// Start returns, so a quit posted at any time after Start reaches it. Joining from a UI thread keeps
// serving the messages other threads send to the joiner: a thread that sends to its joiner while it
// ends (a view window carrying a held button to the session's display window) cannot deadlock the two.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/ui/ui_types.h"

namespace ui {

class MessageQueue;

// Serves the messages other threads have sent to the calling thread (nothing when it has no queue):
// for a UI thread that must wait for something other than a message without stalling its senders.
void ServeSentMessages();

// A worker thread (no windows of its own) that may send to UI threads: a window's title set from a
// connection thread runs on the window's thread while the worker waits. Joined from a UI thread, the
// join keeps serving what is sent to the joiner, so a UI thread that ends its workers while one of
// them sends to it does not wait forever. Used as std::thread is; joined from any other thread it is
// a plain join.
class WorkerThread {
 public:
  WorkerThread() = default;
  template <class Body>
  explicit WorkerThread(Body&& body) : end_(std::make_shared<End>()) {
    thread_ = std::thread([end = end_, body = std::forward<Body>(body)]() mutable {
      body();
      end->Reached();
    });
  }
  WorkerThread(WorkerThread&&) noexcept = default;
  WorkerThread& operator=(WorkerThread&&) noexcept = default;

  bool joinable() const { return thread_.joinable(); }
  std::thread::id get_id() const { return thread_.get_id(); }
  void join();
  void detach() { thread_.detach(); }

 private:
  struct End {
    std::mutex mu;
    bool reached = false;
    std::shared_ptr<MessageQueue> joiner;
    void Reached();
  };
  std::shared_ptr<End> end_;
  std::thread thread_;
};

class UiThread {
 public:
  UiThread() = default;
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;
  ~UiThread();  // posts a quit and joins

  // Runs `body` on a new thread; false while a thread is still held (not yet joined).
  bool Start(std::function<void()> body);
  bool joinable() const { return thread_.joinable(); }
  DWORD id() const { return id_.load(); }
  bool IsCurrent() const;
  // WM_QUIT to the thread; false when there is none or its queue has closed (it has ended).
  bool PostQuit();
  // Waits for the thread's end (serving messages sent to the caller meanwhile) and releases it.
  // Does nothing on the thread itself or when no thread is held.
  void Join();

 private:
  std::thread thread_;
  std::atomic<DWORD> id_{0};
  std::atomic<bool> ended_{false};
  std::mutex mu_;
  std::shared_ptr<MessageQueue> queue_;
  std::shared_ptr<MessageQueue> joiner_;
};

}  // namespace ui
