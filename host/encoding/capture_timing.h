#pragma once
// When the capture thread reads the next picture while the current one is encoded. Read at once, the
// picture waits out the rest of the encode and reaches the viewer a whole encode late; read after the
// encode, the encoder waits out the read. So the read is held until it can end about when the encode
// is expected to, judged by recent encodes and reads. Either thread may call any member.
#include <atomic>
#include <cstdint>

namespace host {

class CaptureTiming {
 public:
  // The longest a read is held, whatever the averages say: a stalled encode must not stall the capture.
  static constexpr int64_t kMaxHoldUs = 100'000;

  // Wall times of one encode and of one read of the screen (the grab, without the wait for a change).
  void OnEncoded(int64_t us) { Fold(encode_x8_, us); }
  void OnRead(int64_t us) { Fold(read_x8_, us); }
  // How long to hold a read asked for `since_start_us` after the current encode started; 0: read now.
  int64_t HoldUs(int64_t since_start_us) const;

 private:
  // Moving averages, eight times the mean (each sample weighs an eighth), so whole numbers keep precision.
  static void Fold(std::atomic<int64_t>& avg_x8, int64_t us);

  std::atomic<int64_t> encode_x8_{0}, read_x8_{0};
};

}  // namespace host
