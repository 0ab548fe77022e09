#pragma once
// The standard frame sizes that GPU-scaling encoders encode at: the captured picture (the content)
// sits top left in the smallest standard frame that holds it.
#include <array>
#include <cstdint>

#include "platform/display/display.h"

namespace host {

struct EncoderDisplayParams {
  uint32_t frameWidth = 0, frameHeight = 0;
  uint32_t contentWidth = 0, contentHeight = 0;
  uint32_t alignedWidth = 0, alignedHeight = 0;  // frame size rounded up to a power of two (at least 2)
  int32_t widthInMacroblocks = 0, heightInMacroblocks = 0;
  uint32_t alignedWidthInMacroblocks = 0, alignedHeightInMacroblocks = 0;
};

struct StandardEncodeSize {
  uint32_t width, height;
};
inline constexpr std::array<StandardEncodeSize, 6> kStandardEncodeSizes = {
    {{1024, 768}, {1920, 1080}, {2048, 1536}, {2560, 1600}, {3840, 2160}, {4096, 2160}}};

// The content is the source limited by the maximum (0: no limit); then FitEncodeSize.
bool ChooseEncodeSize(EncoderDisplayParams& params, uint32_t source_width, uint32_t source_height,
                      uint32_t max_width, uint32_t max_height);
// The first standard size holding the content in both dimensions; false (record untouched) when none.
bool FitEncodeSize(EncoderDisplayParams& params, uint32_t content_width, uint32_t content_height);

// The display offers a mode wider than 1920 and a mode taller than 1080 (not necessarily the same
// mode), which the NVIDIA encoder takes as a 4K machine.
bool OffersModeAbove1080p(const display::DisplayTopology& topology);

}  // namespace host
