#pragma once
// One direction of an in-memory byte channel with blocking reads: messages go in whole, and come out
// whole or as exact counts across messages, as the peer-to-peer library reads. Closing it releases every
// reader.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace zvtest {

class ByteQueue {
 public:
  using Bytes = std::vector<uint8_t>;
  void Put(Bytes b) {
    std::lock_guard<std::mutex> g(mu_);
    q_.push_back(std::move(b));
    cv_.notify_all();
  }
  // The next message; nothing once closed and drained.
  std::optional<Bytes> Take() {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [&] { return !q_.empty() || closed_; });
    if (q_.empty()) return std::nullopt;
    Bytes b = std::move(q_.front());
    q_.pop_front();
    return b;
  }
  // Exactly n bytes across messages; nothing when it closes first.
  std::optional<Bytes> TakeExact(size_t n) {
    std::unique_lock<std::mutex> lk(mu_);
    Bytes out;
    out.reserve(n);
    while (out.size() < n) {
      cv_.wait(lk, [&] { return !q_.empty() || closed_; });
      if (q_.empty()) return std::nullopt;
      Bytes& f = q_.front();
      const size_t take = std::min(n - out.size(), f.size());
      out.insert(out.end(), f.begin(), f.begin() + static_cast<long>(take));
      f.erase(f.begin(), f.begin() + static_cast<long>(take));
      if (f.empty()) q_.pop_front();
    }
    return out;
  }
  void Close() {
    std::lock_guard<std::mutex> g(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  bool closed() const {
    std::lock_guard<std::mutex> g(mu_);
    return closed_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Bytes> q_;
  bool closed_ = false;
};

}  // namespace zvtest
