#pragma once
// A thread that owns a GL context: a context is current on one thread only, so every GL call of an
// object that other threads reach is carried here.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace gpu {

// Runs closures on one thread, one at a time, each call waiting for its own.
class GlThread {
 public:
  GlThread() : thread_([this] { Loop(); }) {}
  ~GlThread() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  void Run(const std::function<void()>& fn) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !job_; });
    job_ = &fn;
    done_ = false;
    cv_.notify_all();
    cv_.wait(lock, [&] { return done_; });
    job_ = nullptr;
    cv_.notify_all();
  }

 private:
  void Loop() {
    std::unique_lock lock(mu_);
    while (true) {
      cv_.wait(lock, [&] { return stop_ || (job_ && !done_); });
      if (stop_) return;
      const std::function<void()>* job = job_;
      lock.unlock();
      (*job)();
      lock.lock();
      done_ = true;
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  const std::function<void()>* job_ = nullptr;
  bool done_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace gpu
