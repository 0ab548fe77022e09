#pragma once
// The viewer's end of the host's video pipeline in a test: keeps the encoded stream and acknowledges
// every frame at once, as a viewer that keeps up does.
#include <functional>
#include <mutex>
#include <string>

#include "host/encoding/video_frame_sink.h"
#include "host/encoding/zav_video_encoding.h"

namespace zvtest {

class CollectingSink final : public host::IVideoFrameSink {
 public:
  void set_encoding(host::ZAVVideoEncoding* e) { encoding_ = e; }
  // Runs for each frame before it is acknowledged (a test changes the screen there, so the next
  // capture has something new).
  void set_on_frame(std::function<void()> on_frame) { on_frame_ = std::move(on_frame); }
  bool SendVideoFrame(const host::VideoFrame& f) override {
    {
      std::lock_guard<std::mutex> g(mu_);
      stream_.append(reinterpret_cast<const char*>(f.payload), static_cast<size_t>(f.payload_size));
      ++frames_;
    }
    if (on_frame_) on_frame_();
    if (encoding_) encoding_->OnFrameAcknowledged();
    return true;
  }
  int frames() {
    std::lock_guard<std::mutex> g(mu_);
    return frames_;
  }
  std::string stream() {
    std::lock_guard<std::mutex> g(mu_);
    return stream_;
  }

 private:
  host::ZAVVideoEncoding* encoding_ = nullptr;
  std::function<void()> on_frame_;
  std::mutex mu_;
  std::string stream_;
  int frames_ = 0;
};

}  // namespace zvtest
