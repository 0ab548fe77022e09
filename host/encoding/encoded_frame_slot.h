#pragma once
// The encoded-frame slot between the encoders and the sender: one frame's packets, their sizes and
// the frame's time stamp, behind one mutex. Its buffer and table have fixed sizes; a frame that would
// not fit is discarded whole (a cut frame would corrupt the stream), and the caller asks for a key
// frame so the stream recovers.
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>

namespace host {

class EncodedFrameSlot {
 public:
  static constexpr size_t kDefaultCapacity = 4'000'000;
  static constexpr int kMaxPackets = 100;

  explicit EncodedFrameSlot(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  enum class AppendResult { kOk, kOverflow };
  // `key` says whether the packet starts a key frame, where the encoder tells; unknown otherwise.
  enum class KeyFlag { kUnknown, kNo, kYes };
  static constexpr int64_t kNoStamp = INT64_MIN;
  // `stamp` is the picture's time stamp for the wire, taken when the picture was encoded (kNoStamp when
  // the encoder gives none); `pts` is the encoder's own count.
  AppendResult Append(const uint8_t* data, size_t size, int64_t pts, KeyFlag key = KeyFlag::kUnknown,
                      int64_t stamp = kNoStamp);

  struct Taken {
    int32_t length = 0;
    int32_t packet_count = 0;
    std::array<int32_t, kMaxPackets> packet_sizes{};
    int64_t pts = 0;
    int64_t stamp = kNoStamp;
    KeyFlag key = KeyFlag::kUnknown;  // kYes when any packet is a key frame's
  };
  // Copies the frame into `out` (which must hold capacity() bytes) and empties the slot. False when
  // the slot holds no frame.
  bool Take(uint8_t* out, Taken& taken);

  int packet_count();
  size_t capacity() const { return capacity_; }

 private:
  const size_t capacity_;
  std::mutex mu_;
  // Allocated on first use and never cleared: only the pages frames have reached become resident.
  std::unique_ptr<uint8_t[]> buffer_;
  size_t length_ = 0;
  int packet_count_ = 0;
  std::array<int32_t, kMaxPackets> packet_sizes_{};
  int64_t pts_ = 0;
  int64_t stamp_ = kNoStamp;
  KeyFlag key_ = KeyFlag::kUnknown;
};

}  // namespace host
