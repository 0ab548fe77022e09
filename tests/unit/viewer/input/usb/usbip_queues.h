#pragma once
// The two directions of a USB websocket channel or peer-to-peer byte stream as message queues, and a
// reader of the viewer's URB replies across those messages.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "base/byte_order.h"
#include "tests/support/usbip_test_client.h"

namespace viewer::usb {

using Bytes = std::vector<uint8_t>;
using Client = zvtest::UsbipTestClient;

// A message queue with blocking reads, one per direction: the host's and the viewer's ends of a USB
// websocket channel or of the peer-to-peer byte stream.
class Queue {
 public:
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
  // Exactly n bytes across messages, as the peer-to-peer library reads.
  std::optional<Bytes> TakeExact(size_t n) {
    std::unique_lock<std::mutex> lk(mu_);
    Bytes out;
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

// Reads replies from a stream of host-bound messages, whatever their cutting.
class ReplyStream {
 public:
  explicit ReplyStream(Queue& q) : q_(q) {}
  Client::Reply Read() {
    Client::Reply r;
    auto h = Take(48);
    if (!h) return r;
    r.command = base::ReadBE32(h->data());
    r.seq = base::ReadBE32(h->data() + 4);
    r.dir = base::ReadBE32(h->data() + 12);
    r.status = static_cast<int32_t>(base::ReadBE32(h->data() + 20));
    r.ok = true;
    if (r.command != 3) return r;
    r.actual = static_cast<int32_t>(base::ReadBE32(h->data() + 24));
    r.packets = static_cast<int32_t>(base::ReadBE32(h->data() + 32));
    if (r.dir == 1) r.data = Take(static_cast<size_t>(r.actual)).value_or(Bytes{});
    for (int i = 0; i < r.packets; ++i) {
      auto d = Take(16);
      if (d) r.iso_actual.push_back(base::ReadBE32(d->data() + 8));
    }
    return r;
  }
  size_t messages() const { return messages_; }

 private:
  std::optional<Bytes> Take(size_t n) {
    while (buf_.size() < n) {
      auto m = q_.Take();
      if (!m) return std::nullopt;
      ++messages_;
      buf_.insert(buf_.end(), m->begin(), m->end());
    }
    Bytes out(buf_.begin(), buf_.begin() + static_cast<long>(n));
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(n));
    return out;
  }
  Queue& q_;
  Bytes buf_;
  size_t messages_ = 0;
};

}  // namespace viewer::usb
