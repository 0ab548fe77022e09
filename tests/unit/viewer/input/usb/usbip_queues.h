#pragma once
// The two directions of a USB websocket channel or peer-to-peer byte stream as message queues, and a
// reader of the viewer's URB replies across those messages.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/byte_order.h"
#include "tests/support/byte_queue.h"
#include "tests/support/usbip_test_client.h"

namespace viewer::usb {

using Bytes = std::vector<uint8_t>;
using Client = zvtest::UsbipTestClient;

// One per direction: the host's and the viewer's ends of a USB websocket channel or of the peer-to-peer
// byte stream.
using Queue = zvtest::ByteQueue;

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
