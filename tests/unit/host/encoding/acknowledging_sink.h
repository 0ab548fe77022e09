#pragma once
// A video sink that counts the frames the pipeline sends and acknowledges each at once, as a viewer
// that keeps up does, so that the pacing never holds the pipeline back.
#include <atomic>

#include "host/encoding/video_frame_sink.h"
#include "host/encoding/zav_video_encoding.h"

namespace zvtest {

class AcknowledgingSink final : public host::IVideoFrameSink {
 public:
  void set_encoding(host::ZAVVideoEncoding* e) { encoding_ = e; }
  bool SendVideoFrame(const host::VideoFrame&) override {
    ++frames_;
    if (encoding_) encoding_->OnFrameAcknowledged();
    return true;
  }
  int frames() const { return frames_.load(); }

 private:
  host::ZAVVideoEncoding* encoding_ = nullptr;
  std::atomic<int> frames_{0};
};

}  // namespace zvtest
