#include "viewer/session/video_decode_thread.h"

#include "base/clock.h"
#include "base/logger.h"

namespace viewer {

VideoDecodeThread::VideoDecodeThread(Decode decode, bool skip_stale_presents, size_t capacity)
    : decode_(std::move(decode)), skip_stale_presents_(skip_stale_presents), capacity_(capacity < 1 ? 1 : capacity) {
  thread_ = std::thread([this] { Run(); });
}

VideoDecodeThread::~VideoDecodeThread() { Stop(); }

void VideoDecodeThread::Stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool VideoDecodeThread::Push(std::vector<uint8_t> frame) {
  std::unique_lock lock(mu_);
  // Untimed waits stay off the product clock: a test's fake clock must not see an idle decoder as a
  // waiter of its own.
  changed_.wait(lock, [&] { return stop_ || queue_.size() < capacity_; });
  if (stop_) return false;
  queue_.push_back(std::move(frame));
  lock.unlock();
  changed_.notify_all();
  return true;
}

bool VideoDecodeThread::WaitIdle(int64_t timeout_ms) {
  std::unique_lock lock(mu_);
  return base::GetClock().WaitFor(changed_, lock, timeout_ms, [&] { return stop_ || (queue_.empty() && !busy_); });
}

void VideoDecodeThread::DropQueued() {
  {
    std::lock_guard lock(mu_);
    if (!queue_.empty()) WriteLog(1, "DECODE : %zu waiting frames dropped at the end of reading", queue_.size());
    queue_.clear();
  }
  changed_.notify_all();
}

void VideoDecodeThread::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) break;
    std::vector<uint8_t> frame = std::move(queue_.front());
    queue_.pop_front();
    const bool stale = queue_.size() >= kStaleWhenWaiting;
    bool present = true;
    if (skip_stale_presents_ && stale && skipped_in_a_row_ < kMaxSkippedPresents) {
      present = false;
      ++skipped_in_a_row_;
    } else {
      skipped_in_a_row_ = 0;
    }
    busy_ = true;
    lock.unlock();
    changed_.notify_all();  // a reader waiting for room
    try {
      decode_(frame, present);
    } catch (const std::exception& e) {
      WriteLog(1, "Exception in the video decode thread: %s", e.what());
    }
    lock.lock();
    busy_ = false;
    changed_.notify_all();  // WaitIdle
  }
  busy_ = false;
  changed_.notify_all();
}

}  // namespace viewer
