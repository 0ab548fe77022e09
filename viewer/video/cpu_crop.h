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

// Errors of the crop and the conversion are raised (std::invalid_argument, std::runtime_error) with
// their texts; the frames returned belong to the codec.
class FFmpegCodec {
 public:
  FFmpegCodec();
  ~FFmpegCodec();
  FFmpegCodec(const FFmpegCodec&) = delete;
  FFmpegCodec& operator=(const FFmpegCodec&) = delete;

  // Prepares the crop of (x - shift_left, y - shift_top, width, height) and its BGRA converter.
  bool Initialize(int width, int height, int x, int y, int shift_left, int shift_top, int monitor);
  void Cleanup();

  // A copy of the monitor's region of a YUV420P picture. A region that does not lie inside the
  // picture is refused (std::out_of_range) rather than read past it.
  AVFrame* CropYUVRegion(const AVFrame* frame);
  // A copy of the picture's top-left width x height (the offsets are not used); what the picture
  // lacks of it is black.
  AVFrame* CropYUVRegionWithContent(const AVFrame* frame);
  // The cropped region as BGRA, exactly the region's width per row.
  AVFrame* ConvertYUVToRGB(const AVFrame* cropped);
  // Lets the converted picture's pixels go; the next conversion makes them again.

  // The last conversion while it is kept (until the next one or ReleaseRGBFrame), else null.
  AVFrame* GetRGBFrame() { return rgb_ && rgb_->data[0] ? rgb_.get() : nullptr; }
  void ReleaseRGBFrame() {
    if (rgb_) av_frame_unref(rgb_.get());
  }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetXOffset() const { return x_offset_; }
  int GetYOffset() const { return y_offset_; }
  int GetMonitor() const { return monitor_; }
  const CropRect& rect() const { return rect_; }
  // Whether Initialize got the BGRA picture it converts into.
  bool has_rgb_frame() const { return rgb_ != nullptr; }
  int monitor() const { return monitor_; }

 private:
  // Gives the cropped frame a YUV420P picture of the region's size; `align` as the crop asks.
  void AllocateCropped(int align, const char* prefix);

  zvff::SwsPtr scaler_;
  zvff::FramePtr cropped_;
  zvff::FramePtr rgb_;
  int width_ = 0, height_ = 0, x_offset_ = 0, y_offset_ = 0, shift_left_ = 0, shift_top_ = 0;
  int monitor_ = 1;
  CropRect rect_;
};

}  // namespace viewer
