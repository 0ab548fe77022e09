#pragma once
// A video sink that counts the frames the pipeline sends and acknowledges each at once, as a viewer
// that keeps up does, so that the pacing never holds the pipeline back.
#include <atomic>
#include <cstdint>
#include <functional>

#include "host/encoding/video_frame_sink.h"
#include "host/encoding/zav_video_encoding.h"

namespace zvtest {

class AcknowledgingSink final : public host::IVideoFrameSink {
 public:
  void set_encoding(host::ZAVVideoEncoding* e) { encoding_ = e; }
  // Runs for each frame before it is acknowledged: a test changes the desktop there, so a capture that
  // delivers only changed pictures has one each time.
  void set_on_frame(std::function<void()> on_frame) { on_frame_ = std::move(on_frame); }
  bool SendVideoFrame(const host::VideoFrame& frame) override {
    last_pts_ = frame.pts;
    ++frames_;
    // A repeat of the last picture: one small non-reference slice.
    if (frame.payload_size > 4 && frame.payload_size < 32 && frame.payload[0] == 0 && frame.payload[1] == 0 &&
        frame.payload[2] == 0 && frame.payload[3] == 1 && (frame.payload[4] & 0x7F) == 0x01)
      ++repeats_;
    if (on_frame_) on_frame_();
    if (encoding_) encoding_->OnFrameAcknowledged();
    return true;
  }
  int frames() const { return frames_.load(); }
  int repeats() const { return repeats_.load(); }
  // The wire stamp of the last frame sent.
  int64_t last_pts() const { return last_pts_.load(); }

 private:
  host::ZAVVideoEncoding* encoding_ = nullptr;
  std::function<void()> on_frame_;
  std::atomic<int> frames_{0};
  std::atomic<int> repeats_{0};
  std::atomic<int64_t> last_pts_{0};
};

}  // namespace zvtest
