#include "viewer/session/video_bitmap_rows.h"

#include <algorithm>
#include <cstring>

namespace viewer {

zvff::FramePtr WholeBgraPicture(BgraRowSource& rows) {
  const int w = rows.width(), h = rows.height(), band = std::max(1, rows.band_rows());
  if (w <= 0 || h <= 0) return nullptr;
  zvff::FramePtr frame(av_frame_alloc());
  if (!frame) return nullptr;
  frame->format = AV_PIX_FMT_BGRA;
  frame->width = w;
  frame->height = h;
  if (av_frame_get_buffer(frame.get(), kBgraRowAlign) < 0) return nullptr;
  for (int top = 0; top < h; top += band) {
    const int n = std::min(band, h - top);
    int pitch = 0;
    const uint8_t* p = rows.Rows(top, n, &pitch);
    if (!p) return nullptr;
    for (int r = 0; r < n; ++r)
      std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(top + r) * frame->linesize[0],
                  p + static_cast<ptrdiff_t>(r) * pitch, static_cast<size_t>(w) * 4);
  }
  return frame;
}

}  // namespace viewer
