#include "host/encoders/encoder_display_params.h"

namespace host {
namespace {

uint32_t PowerOfTwoAtLeast(uint32_t v) {
  uint32_t p = 2;
  while (p < v) p *= 2;
  return p;
}

}  // namespace

bool ChooseEncodeSize(EncoderDisplayParams& params, uint32_t source_width, uint32_t source_height,
                      uint32_t max_width, uint32_t max_height) {
  const uint32_t w = (max_width != 0 && max_width < source_width) ? max_width : source_width;
  const uint32_t h = (max_height != 0 && max_height < source_height) ? max_height : source_height;
  return FitEncodeSize(params, w, h);
}

bool FitEncodeSize(EncoderDisplayParams& params, uint32_t content_width, uint32_t content_height) {
  for (const StandardEncodeSize& s : kStandardEncodeSizes) {
    if (s.width < content_width || s.height < content_height) continue;
    params.frameWidth = s.width;
    params.frameHeight = s.height;
    params.contentWidth = content_width;
    params.contentHeight = content_height;
    params.alignedWidth = PowerOfTwoAtLeast(s.width);
    params.alignedHeight = PowerOfTwoAtLeast(s.height);
    params.widthInMacroblocks = static_cast<int32_t>((s.width + 15) / 16);
    params.heightInMacroblocks = static_cast<int32_t>((s.height + 15) / 16);
    params.alignedWidthInMacroblocks = PowerOfTwoAtLeast((s.width + 15) / 16);
    params.alignedHeightInMacroblocks = PowerOfTwoAtLeast((s.height + 15) / 16);
    return true;
  }
  return false;
}

bool OffersModeAbove1080p(const display::DisplayTopology& topology) {
  bool wide = false, tall = false;
  for (const auto& m : topology.monitors)
    for (const auto& mode : m.modes) {
      wide = wide || mode.width > 1920;
      tall = tall || mode.height > 1080;
    }
  return wide && tall;
}

}  // namespace host
