#pragma once
// The host's reader and writer of peer-to-peer channel 1 over two in-memory queues, and the records a
// scripted viewer answers with.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "host/p2p/p2p_viewer_link.h"
#include "tests/support/byte_queue.h"

namespace host {

using Bytes = std::vector<uint8_t>;

class QueueReaderWriter final : public IP2PUsbReaderWriter {
 public:
  QueueReaderWriter(zvtest::ByteQueue& in, zvtest::ByteQueue& out) : in_(in), out_(out) {}
  virtual ~QueueReaderWriter() = default;
  bool ReadFromChannel(int64_t length, int channel) override {
    ++reads_;
    last_.clear();
    if (channel != 1) return false;
    auto b = in_.TakeExact(static_cast<size_t>(length));
    if (!b) return false;
    last_ = std::move(*b);
    return true;
  }
  int32_t WriteToChannel(const uint8_t* data, int64_t length, uint8_t type, int) override {
    Bytes b{type};
    b.insert(b.end(), data, data + length);
    out_.Put(std::move(b));
    return static_cast<int32_t>(length);
  }
  int32_t WriteByteToChannel(uint8_t byte, int) override {
    out_.Put({byte});
    return 1;
  }
  const uint8_t* GetLastReadData(int) override { return last_.data(); }
  int64_t GetLastReadLength(int) override { return static_cast<int64_t>(last_.size()); }
  int32_t WriteRawToChannel(const uint8_t* data, int64_t length, int channel) override {
    if (channel != 1 || out_.closed()) return 0;
    out_.Put(Bytes(data, data + length));
    return static_cast<int32_t>(length);
  }
  uint64_t reads() const { return reads_.load(); }

 private:
  zvtest::ByteQueue& in_;
  zvtest::ByteQueue& out_;
  Bytes last_;  // the pump thread's only
  std::atomic<uint64_t> reads_{0};
};

}  // namespace host
