#pragma once
// The desktop without the privacy windows ("__zavBlankWindow__") that cover the host's screens while
// the viewer has blanked them, so the viewer keeps seeing the real desktop. One program-wide
// instance; frames are handed from Capture to TakeFrame through one slot, each with its own size.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "platform/capture/exclusion_capture.h"

namespace host {

// What the capture says of an image it delivers: rows of width x 4 bytes, packed.
struct MagImageHeader {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Every image the capture delivers comes through here into the instance's frame slot; the capture is
// always told it was taken.
bool MagnifierScalingCallback(const uint8_t* image, const MagImageHeader& header);

class MagnifierCapture {
 public:
  static constexpr const char* kBlankWindowClass = "__zavBlankWindow__";
  // The GDI capture takes the frame this many times, 1 ms apart, before it gives up on the request.
  static constexpr int kFrameTries = 50;

  struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width x height x 4, rows packed top to bottom
  };

  static MagnifierCapture& GetInstance();
  // Where Initialize gets its capture from; main installs it (tests install theirs).
  void SetBackendFactory(std::function<std::unique_ptr<platform::IExclusionCapture>()> open);

  bool Initialize();
  // Asks for a new frame; it lands in the slot for TakeFrame.
  void Capture();
  // The latest frame with its size, or null (then both sizes are 0). The caller owns it.
  std::unique_ptr<Frame> TakeFrame(int* width, int* height);
  // TakeFrame until a frame comes, at most kFrameTries times with a 1-ms sleep between two tries.
  std::unique_ptr<Frame> WaitForFrame(base::Clock& clock, int* width, int* height);
  void Uninitialize();
  bool IsInitialized() const { return initialised_.load(); }
  // Keeps a copy of a delivered image; a null image or a zero size is ignored.
  void StoreFrame(const uint8_t* image, const MagImageHeader& header);

 private:
  MagnifierCapture() = default;
  std::mutex mu_;  // the backend and its factory (Initialize, Capture and Uninitialize may race at exit)
  std::function<std::unique_ptr<platform::IExclusionCapture>()> open_;
  std::unique_ptr<platform::IExclusionCapture> backend_;
  platform::BgraFrame scratch_;
  std::atomic<Frame*> frame_{nullptr};
  std::atomic<bool> initialised_{false};
  int virtual_width_ = 0;
  int virtual_height_ = 0;
};

}  // namespace host
