#pragma once
// A byte ring between a producer and a consumer on the same thread (no lock): the device's packet
// sizes on one side, the encoder's fixed blocks on the other. The size is a power of two so that the
// indices run over twice the size and full and empty stay distinguishable.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvaudio {

class AudioRingBuffer {
 public:
  // -1 when `size` is not a power of two.
  int Init(size_t size);
  size_t GetUsed() const { return (write_ - read_) & index_mask_; }
  size_t GetFree() const { return storage_.size() - GetUsed(); }
  size_t size() const { return storage_.size(); }
  // Stores as much as fits; the count stored (0 when full).
  size_t Write(const uint8_t* data, size_t count);
  // Copies at most the used bytes; the count copied.
  size_t Read(uint8_t* out, size_t count);
  void Reset() { read_ = write_ = 0; }

 private:
  std::vector<uint8_t> storage_;
  size_t read_ = 0;
  size_t write_ = 0;
  size_t index_mask_ = 0;
  size_t offset_mask_ = 0;
};

}  // namespace zvaudio
