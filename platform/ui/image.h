#pragma once
// A decoded picture, what an imaging library's image object is to the original drawing code: one frame
// for a still picture, or the frames of an animation, each already composed onto the whole logical
// screen (earlier frames and their disposal applied) as BGRA with straight alpha. An animation carries
// its frame delays in hundredths of a second, one per frame; a still picture has none.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/ui/surface.h"

namespace ui {

class Image {
 public:
  // Every frame of a picture together is held to this many bytes, so a small file that claims a huge
  // screen or thousands of frames is refused before it is allocated.
  static constexpr size_t kMaxTotalBytes = size_t{256} << 20;

  Image(std::vector<Surface> frames, std::vector<uint32_t> delays);

  int width() const { return frames_.front().width(); }
  int height() const { return frames_.front().height(); }
  size_t frame_count() const { return frames_.size(); }
  const Surface& Frame(size_t index) const { return frames_[index]; }
  // Hundredths of a second per frame; empty for a still picture.
  const std::vector<uint32_t>& frame_delays() const { return delays_; }

  // The frame that drawing uses; false (nothing changes) for an index past the end.
  bool SelectActiveFrame(size_t index);
  size_t active_frame() const { return active_; }
  const Surface& ActiveFrame() const { return frames_[active_]; }

 private:
  std::vector<Surface> frames_;  // never empty
  std::vector<uint32_t> delays_;
  size_t active_ = 0;
};

// Decoders: null for data that is not a whole picture of their kind (truncated, corrupt, too large).
std::unique_ptr<Image> DecodePng(std::span<const uint8_t> data);
std::unique_ptr<Image> DecodeGif(std::span<const uint8_t> data);
// Picks the decoder by the data's signature.
std::unique_ptr<Image> DecodeImage(std::span<const uint8_t> data);

}  // namespace ui
