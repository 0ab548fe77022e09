#include "common/audio/audio_ring_buffer.h"

#include <algorithm>
#include <cstring>

namespace zvaudio {

int AudioRingBuffer::Init(size_t size) {
  if (size == 0 || (size & (size - 1)) != 0) return -1;
  storage_.assign(size, 0);
  read_ = write_ = 0;
  index_mask_ = 2 * size - 1;
  offset_mask_ = size - 1;
  return 0;
}

size_t AudioRingBuffer::Write(const uint8_t* data, size_t count) {
  const size_t n = std::min(count, GetFree());
  if (n == 0) return 0;
  const size_t at = write_ & offset_mask_;
  const size_t first = std::min(n, storage_.size() - at);
  std::memcpy(&storage_[at], data, first);
  if (n > first) std::memcpy(storage_.data(), data + first, n - first);
  write_ = (write_ + n) & index_mask_;
  return n;
}

size_t AudioRingBuffer::Read(uint8_t* out, size_t count) {
  const size_t n = std::min(count, GetUsed());
  if (n == 0) return 0;
  const size_t at = read_ & offset_mask_;
  const size_t first = std::min(n, storage_.size() - at);
  std::memcpy(out, &storage_[at], first);
  if (n > first) std::memcpy(out + first, storage_.data(), n - first);
  read_ = (read_ + n) & index_mask_;
  return n;
}

}  // namespace zvaudio
