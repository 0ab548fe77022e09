#pragma once
// A grabber's communicator that runs until a test says otherwise and has nothing to say about the desktop unless a
// test tells it: it counts and signals the frames and captures the encoder reports done, and keeps
// what the encoder tells it, for the test to read.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

#include "base/event.h"
#include "host/encoding/video_encoding_communicator.h"

namespace host {

// One SetEncWidthAndHeight call.
struct EncodedSizeReport {
  int width = 0, height = 0;
  bool no_send = false;
  bool operator==(const EncodedSizeReport&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const EncodedSizeReport& r) {
  return os << r.width << "x" << r.height << (r.no_send ? " not sent" : "");
}

class CountingCommunicator final : public IVideoEncodingCommunicator {
 public:
  bool IsRunning() override { return running.load(); }
  void NotifyFrameEncoded() override {
    ++frames_done;
    frame_done.Set();
  }
  bool SwitchToInputDesktop() override { return true; }
  bool IsDebugLogEnabled() override { return debug.load(); }
  void OnIntelCaptureDone() override { capture_done.Set(); }
  void OnNvidiaCaptureDone() override { capture_done.Set(); }
  void SavePreviousScreenSize() override {}
  bool ReturnPacingCredit() override { return paused.load(); }
  bool GetSwitchMonitorState() override { return false; }
  bool IsResolutionChanging() override { return false; }
  bool IsCapturePaused() override { return paused.load(); }
  bool IsAbove1080p() override { return false; }
  int32_t GetCodecType() override { return codec.load(); }
  void SetCodecType(int32_t c) override { codec = c; }
  void SetBitBltCapture(bool enable) override { bitblt = enable; }
  bool GetSignOutState() override { return false; }
  void SetEncWidthAndHeight(int w, int h, bool no_send) override {
    std::lock_guard<std::mutex> g(mutex_);
    encoded_sizes_.push_back({w, h, no_send});
  }
  std::vector<std::pair<int, int>> GetMonitorSizeList() override {
    std::lock_guard<std::mutex> g(mutex_);
    return monitor_sizes_;
  }

  void SetMonitorSizes(std::vector<std::pair<int, int>> sizes) {
    std::lock_guard<std::mutex> g(mutex_);
    monitor_sizes_ = std::move(sizes);
  }
  std::vector<EncodedSizeReport> EncodedSizes() {
    std::lock_guard<std::mutex> g(mutex_);
    return encoded_sizes_;
  }

  std::atomic<int> frames_done{0};
  base::Event frame_done{base::ResetKind::kAuto};
  base::Event capture_done{base::ResetKind::kAuto};
  std::atomic<int32_t> codec{0};
  std::atomic<bool> bitblt{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> running{true};
  std::atomic<bool> debug{false};

 private:
  std::mutex mutex_;
  std::vector<std::pair<int, int>> monitor_sizes_;
  std::vector<EncodedSizeReport> encoded_sizes_;
};

}  // namespace host
