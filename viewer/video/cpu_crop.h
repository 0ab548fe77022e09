#pragma once
// Cuts one rectangle out of a decoded YUV 4:2:0 picture and converts it to BGRA on the CPU: one host
// monitor out of the whole virtual screen in split view, or the viewer's area out of a very large
// host screen.
#include "common/ffmpeg/ffmpeg_handles.h"

namespace viewer {

struct CropRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The rectangle of a monitor at (left, top) in a virtual screen whose smallest left and top are
// (shift_left, shift_top) (never above 0): picture coordinates start at the virtual screen's corner.
CropRect MonitorCropRect(int left, int top, int width, int height, int shift_left, int shift_top);
// Whether the rectangle lies wholly inside a width x height picture.
bool CropRectFits(const CropRect& r, int width, int height);

class FFmpegCodec {
 public:
  FFmpegCodec();
  ~FFmpegCodec();
  FFmpegCodec(const FFmpegCodec&) = delete;
  FFmpegCodec& operator=(const FFmpegCodec&) = delete;

  // Prepares the crop of (x - shift_left, y - shift_top, width, height) and its BGRA converter.
  bool Initialize(int width, int height, int x, int y, int shift_left, int shift_top, int monitor);
  void Cleanup();

  // The region as a new reference into `frame` (no copy); null, with a log line, when the region does
  // not lie inside the picture.
  AVFrame* CropYUVRegion(const AVFrame* frame);
  // As CropYUVRegion, but a region that reaches past the picture is filled black where it has no
  // picture, so a viewer area larger than the host screen still gets a whole picture.
  AVFrame* CropYUVRegionWithContent(const AVFrame* frame);
  // The cropped region as BGRA, exactly the region's width per row; null on failure.
  AVFrame* ConvertYUVToRGB(const AVFrame* cropped);

  const CropRect& rect() const { return rect_; }
  int monitor() const { return monitor_; }

 private:
  CropRect rect_;
  int monitor_ = 1;
  zvff::FramePtr cropped_;
  zvff::FramePtr rgb_;
  zvff::SwsPtr scaler_;
  AVPixelFormat scaler_format_ = AV_PIX_FMT_NONE;
};

}  // namespace viewer
