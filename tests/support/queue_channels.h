#pragma once
// A websocket channel and a peer-to-peer channel over two byte queues (what comes in, what goes out),
// one message per write, as the relay and the peer-to-peer library carry them.
#include <optional>
#include <utility>

#include "common/protocol/channel.h"
#include "tests/support/byte_queue.h"

namespace zvtest {

class QueueWebSocket : public protocol::WebSocketChannel {
 public:
  QueueWebSocket(ByteQueue& in, ByteQueue& out) : in_(in), out_(out) {}
  int SendDataAsBinary(protocol::ByteView d) override {
    if (out_.closed()) return -1;
    out_.Put(ByteQueue::Bytes(d.begin(), d.end()));
    return 1;
  }
  std::optional<Message> ReceiveMessage() override {
    auto b = in_.Take();
    if (!b) return std::nullopt;
    return Message{false, std::move(*b)};
  }
  bool IsOpen() const override { return !in_.closed(); }

 protected:
  ByteQueue& in_;
  ByteQueue& out_;
};

class QueueP2P final : public protocol::P2PChannel {
 public:
  QueueP2P(ByteQueue& in, ByteQueue& out) : in_(in), out_(out) {}
  bool IsConnected() const override { return !in_.closed(); }
  int WriteData(protocol::ByteView d) override {
    out_.Put(ByteQueue::Bytes(d.begin(), d.end()));
    return static_cast<int>(d.size());
  }
  std::optional<ByteQueue::Bytes> ReadData(size_t n) override { return in_.TakeExact(n); }

 private:
  ByteQueue& in_;
  ByteQueue& out_;
};

}  // namespace zvtest
