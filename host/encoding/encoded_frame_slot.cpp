#include "host/encoding/encoded_frame_slot.h"

#include <cstring>

#include "base/logger.h"
#include "platform/memory/large_pages.h"

namespace host {

EncodedFrameSlot::AppendResult EncodedFrameSlot::Append(const uint8_t* data, size_t size, int64_t pts, KeyFlag key,
                                                         int64_t stamp) {
  std::lock_guard<std::mutex> g(mu_);
  if (packet_count_ >= kMaxPackets || size > capacity_ - length_) {
    WriteLog(0, "ENCODE : frame does not fit the slot (%zu + %zu bytes, %d packets), dropped", length_, size,
             packet_count_ + 1);
    length_ = 0;
    packet_count_ = 0;
    return AppendResult::kOverflow;
  }
  if (!buffer_) {
    buffer_ = std::make_unique_for_overwrite<uint8_t[]>(capacity_);
    platform::memory::AvoidLargePages(buffer_.get(), capacity_);
  }
  if (size > 0) std::memcpy(buffer_.get() + length_, data, size);
  packet_sizes_[packet_count_++] = static_cast<int32_t>(size);
  if (packet_count_ == 1 || key == KeyFlag::kYes) key_ = key;
  length_ += size;
  pts_ = pts;
  stamp_ = stamp;
  return AppendResult::kOk;
}

bool EncodedFrameSlot::Take(uint8_t* out, Taken& taken) {
  std::lock_guard<std::mutex> g(mu_);
  if (packet_count_ <= 0) return false;
  taken.length = static_cast<int32_t>(length_);
  taken.packet_count = packet_count_;
  taken.packet_sizes = packet_sizes_;
  taken.pts = pts_;
  taken.stamp = stamp_;
  taken.key = key_;
  if (length_ > 0) std::memcpy(out, buffer_.get(), length_);
  length_ = 0;
  packet_count_ = 0;
  return true;
}

int EncodedFrameSlot::packet_count() {
  std::lock_guard<std::mutex> g(mu_);
  return packet_count_;
}

}  // namespace host
