#include "host/app/encode_size.h"

namespace host {
namespace {

constexpr EncodeSize kEncodeSizes[] = {{1024, 768}, {1920, 1080}, {2048, 1536},
                                       {2560, 1600}, {3840, 2160}, {4096, 2160}};

}  // namespace

std::optional<EncodeSize> ChooseEncodeSize(uint32_t capture_w, uint32_t capture_h, uint32_t viewer_w,
                                           uint32_t viewer_h) {
  const uint32_t target_w = (viewer_w != 0 && viewer_w < capture_w) ? viewer_w : capture_w;
  const uint32_t target_h = (viewer_h != 0 && viewer_h < capture_h) ? viewer_h : capture_h;
  for (const EncodeSize& row : kEncodeSizes) {
    if (row.width >= target_w && row.height >= target_h) return row;
  }
  return std::nullopt;
}

std::optional<int32_t> MapSwitchRequest(int32_t viewer_type, int32_t a, int32_t b) {
  if (viewer_type > 10) {
    if (a == b) return a;
    return std::nullopt;
  }
  if (a == 2 && b == 2) return 2;
  if (a == 1 && b == 1) return 1;
  if (a == 3 && b == 3) return 0;
  return std::nullopt;
}

}  // namespace host
