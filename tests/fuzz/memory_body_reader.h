#pragma once
// The host's service-link body reader over the fuzzer's bytes: exact reads until the input runs out.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/app/service_message_reader.h"

namespace zvfuzz {

class MemoryBodyReader final : public host::IServiceBodyReader {
 public:
  MemoryBodyReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  host::IoStatus ReadExact(void* out, size_t n) override {
    if (n > size_ - pos_) {
      pos_ = size_;
      return host::IoStatus::kEndOfStream;
    }
    if (n) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return host::IoStatus::kOk;
  }

 private:
  const uint8_t* data_;
  size_t size_, pos_ = 0;
};

}  // namespace zvfuzz
