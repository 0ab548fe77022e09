#pragma once
// A bounded queue with a worker thread of its own that hands each element to `ThreadAction`. The
// scaling encoder queues converted frames here so the GPU conversion never waits for the encoder:
// beyond the capacity frames are dropped (and counted) rather than queued, which bounds latency.
// A derived class must call Stop() in its own destructor, before the members ThreadAction uses go.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/logger.h"

namespace host {

template <typename T>
class ThreadedQueue {
 public:
  static constexpr size_t kDefaultCapacity = 3;

  explicit ThreadedQueue(std::string name, size_t capacity = kDefaultCapacity)
      : name_(std::move(name)), capacity_(capacity) {}
  virtual ~ThreadedQueue() { ThreadedQueue::Stop(); }
  ThreadedQueue(const ThreadedQueue&) = delete;
  ThreadedQueue& operator=(const ThreadedQueue&) = delete;

  void Start() {
    if (worker_) return;
    WriteLog(0, "Starting thread: %s", name_.c_str());
    {
      std::lock_guard<std::mutex> g(mutex_);
      stop_ = false;
    }
    worker_tid_ = 0;
    worker_ = std::make_unique<std::thread>([this] { WorkerLoop(); });
    // The worker's id is known before Start returns, so a priority set right after reaches it.
    std::unique_lock<std::mutex> g(mutex_);
    cv_.wait(g, [this] { return worker_tid_.load() > 0; });
  }

  // The worker gets the best scheduling the process may give it; without the right to raise its
  // priority it keeps the normal one, and the log says so rather than that it was raised.
  void SetHighestPriority() {
    if (!worker_) return;
    const pid_t tid = worker_tid_.load();
    if (tid <= 0 || setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -10) != 0) {
      WriteLog(0, "Thread priority of %s stays normal (not permitted)", name_.c_str());
      return;
    }
    WriteLog(0, "Setting thread priority to highest: ");
  }

  // False (and the element counted as dropped) when the queue is full.
  bool Push(std::shared_ptr<T> element) {
    bool pushed = false;
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (queue_.size() < capacity_) {
        queue_.push_back(std::move(element));
        queued_count_ = static_cast<int64_t>(queue_.size());
        pushed = true;
      } else {
        ++dropped_count_;
      }
    }
    cv_.notify_all();
    return pushed;
  }

  virtual void Stop() {
    {
      std::lock_guard<std::mutex> g(mutex_);
      stop_ = true;
    }
    if (!worker_) return;
    WriteLog(0, "Stopping thread: %s", name_.c_str());
    WriteLog(0, "Waiting to join thread: %s", name_.c_str());
    cv_.notify_all();
    if (worker_->joinable()) worker_->join();
    WriteLog(0, "Thread joined and exited: %s", name_.c_str());
    worker_.reset();
  }

  int64_t queued_count() const { return queued_count_.load(); }
  int64_t dropped_count() const { return dropped_count_.load(); }

 protected:
  virtual int ThreadAction(std::shared_ptr<T> element) = 0;

 private:
  void WorkerLoop() {
    {
      std::lock_guard<std::mutex> g(mutex_);
      worker_tid_ = static_cast<pid_t>(syscall(SYS_gettid));
    }
    cv_.notify_all();
    for (;;) {
      std::shared_ptr<T> element;
      {
        // A predicate wait: a push between the emptiness test and the wait is never missed.
        std::unique_lock<std::mutex> g(mutex_);
        cv_.wait(g, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        element = std::move(queue_.front());
        queue_.pop_front();
      }
      if (element) ThreadAction(std::move(element));
      std::lock_guard<std::mutex> g(mutex_);
      queued_count_ = static_cast<int64_t>(queue_.size());
    }
  }

  const std::string name_;
  const size_t capacity_;
  std::deque<std::shared_ptr<T>> queue_;
  std::unique_ptr<std::thread> worker_;
  bool stop_ = true;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<int64_t> queued_count_{0};
  std::atomic<int64_t> dropped_count_{0};
  std::atomic<pid_t> worker_tid_{0};
};

}  // namespace host
