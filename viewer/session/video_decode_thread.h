#pragma once
// The thread that decodes and presents received video frames, so that the socket readers only read:
// a reader that painted as well kept the next frame waiting in the socket (and the acknowledgement
// that paces the host unsent) for the whole of a decode and paint.
//
// Frames wait in a small first-in-first-out queue. Every frame is decoded, in order: an H.264 or HEVC
// picture is the reference of the ones after it, so none may be left out. Only presenting skips: a
// picture whose successor already waits is not drawn, a few in a row at most, so that a viewer that
// fell behind catches up on decode alone and still shows pictures while it does. A full queue makes
// the reader wait, which holds back its acknowledgements and so slows the host down.
// The host sends two frames ahead of its acknowledgements, so one frame waiting behind the decoder is
// the normal rhythm, not lag: a picture goes undrawn only when two newer frames wait.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace viewer {

class VideoDecodeThread {
 public:
  // Decodes one frame; `present` false when the picture is stale.
  using Decode = std::function<void(const std::vector<uint8_t>& frame, bool present)>;

  // Frames that may wait besides the one being decoded: three pictures at 60 frames a second.
  static constexpr size_t kDefaultCapacity = 3;
  // Newer frames waiting that make a decoded picture stale.
  static constexpr size_t kStaleWhenWaiting = 2;
  // Pictures left undrawn in a row before one is drawn even though a newer one waits.
  static constexpr int kMaxSkippedPresents = 2;

  // `skip_stale_presents` false draws every picture (tests that compare every one).
  VideoDecodeThread(Decode decode, bool skip_stale_presents = true, size_t capacity = kDefaultCapacity);
  ~VideoDecodeThread();  // drops what waits and joins
  VideoDecodeThread(const VideoDecodeThread&) = delete;
  VideoDecodeThread& operator=(const VideoDecodeThread&) = delete;

  // Reader: queues a frame, waiting while the queue is full. False when stopped (the frame is dropped).
  bool Push(std::vector<uint8_t> frame);
  // Waits until every queued frame has been decoded (and presented or skipped), at most `timeout_ms`.
  // True when idle. Readers call it before a message that changes what the decoder expects, so the
  // frames sent before it are decoded under the old state, as the host sent them.
  bool WaitIdle(int64_t timeout_ms);
  // Drops the frames that wait (the session is ending); the one being decoded finishes.
  void DropQueued();
  void Stop();

 private:
  void Run();

  const Decode decode_;
  const bool skip_stale_presents_;
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> queue_;
  bool busy_ = false;  // a frame is being decoded
  bool stop_ = false;
  int skipped_in_a_row_ = 0;
  std::thread thread_;
};

}  // namespace viewer
