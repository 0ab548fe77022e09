#include "viewer/video/cpu_crop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/logger.h"
#include "viewer/video/ffmpeg_decoder.h"

namespace viewer {

CropRect MonitorCropRect(int left, int top, int width, int height, int shift_left, int shift_top) {
  return {left - shift_left, top - shift_top, width, height};
}

bool CropRectFits(const CropRect& r, int width, int height) {
  return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.width <= width && r.height <= height &&
         r.x <= width - r.width && r.y <= height - r.height;
}

FFmpegCodec::FFmpegCodec() { WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Default custructor called."); }

FFmpegCodec::~FFmpegCodec() {
  WriteLog(1, "FFMPEG : Cleanup distructor called for monitor : %d.", monitor_);
  Cleanup();
}

bool FFmpegCodec::Initialize(int width, int height, int x, int y, int shift_left, int shift_top, int monitor) {
  Cleanup();
  WriteLog(1,
           "FFMPEG : Initializing : Monitor : %d, Width : %d, Height : %d, Xoffset : %d, Yoffset : %d, shiftLeft : %d, "
           "shiftTop : %d",
           monitor, width, height, x, y, shift_left, shift_top);
  width_ = width;
  height_ = height;
  x_offset_ = x;
  y_offset_ = y;
  shift_left_ = shift_left;
  shift_top_ = shift_top;
  monitor_ = monitor;
  // An odd corner keeps its luma column and row; its chroma comes from (x / 2, y / 2), truncated.
  rect_ = MonitorCropRect(x, y, width, height, shift_left, shift_top);
  // The source is the region's own width: the crop is a picture of exactly that width, so a width
  // rounded up to 8 would read its row padding into the picture.
  if (width > 0 && height > 0)
    scaler_.reset(sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA,
                                 kAccurateBgraScaleFlags, nullptr, nullptr, nullptr));
  if (!scaler_) {
    WriteLog(1, "FFMPEG : Failed to create SwsContext.");
    return false;
  }
  WriteLog(1, "FFMPEG : Create SwsContext for Monitor : %d : SW : %d, SH : %d to DW : %d, DH : %d Sucessfully.",
           monitor, width, height, width, height);
  cropped_.reset(av_frame_alloc());
  rgb_.reset(av_frame_alloc());
  if (!cropped_ || !rgb_) {
    WriteLog(1, "FFMPEG : CropYUVRegion : Failed to allocate AVFrame for cropped region or rgbframe.");
    return false;
  }
  return true;
}

void FFmpegCodec::Cleanup() {
  cropped_.reset();
  rgb_.reset();
  scaler_.reset();
  width_ = height_ = x_offset_ = y_offset_ = shift_left_ = shift_top_ = 0;
  rect_ = {};
  monitor_ = 1;
}

void FFmpegCodec::AllocateCropped(int align, const char* prefix) {
  // A frame released by an earlier failure is made again, never used.
  if (!cropped_) cropped_.reset(av_frame_alloc());
  if (!cropped_) throw std::runtime_error(std::string(prefix) + "Failed to allocate buffer for cropped AVFrame.");
  av_frame_unref(cropped_.get());
  cropped_->format = AV_PIX_FMT_YUV420P;
  cropped_->width = width_;
  cropped_->height = height_;
  if (av_frame_get_buffer(cropped_.get(), align) < 0) {
    cropped_.reset();
    throw std::runtime_error(std::string(prefix) + "Failed to allocate buffer for cropped AVFrame.");
  }
  if (!cropped_->data[0] || !cropped_->data[1] || !cropped_->data[2]) {
    cropped_.reset();
    throw std::runtime_error(std::string(prefix) + "Cropped frame planes are null.");
  }
}

AVFrame* FFmpegCodec::CropYUVRegion(const AVFrame* frame) {
  if (!frame) throw std::invalid_argument("FFMPEG : CropYUVRegion : Source frame is null.");
  if (frame->format != AV_PIX_FMT_YUV420P)
    throw std::invalid_argument("CropYUVRegion : Source frame must be AV_PIX_FMT_YUV420P");
  if (!CropRectFits(rect_, frame->width, frame->height)) {
    char text[160];
    std::snprintf(text, sizeof text, "FFMPEG : CropYUVRegion : Region %d,%d %dx%d lies outside the %dx%d frame.",
                  rect_.x, rect_.y, rect_.width, rect_.height, frame->width, frame->height);
    throw std::out_of_range(text);
  }
  AllocateCropped(8, "FFMPEG : CropYUVRegion : ");
  for (int i = 0; i < height_; ++i)
    std::memcpy(cropped_->data[0] + static_cast<ptrdiff_t>(i) * cropped_->linesize[0],
                frame->data[0] + static_cast<ptrdiff_t>(rect_.y + i) * frame->linesize[0] + rect_.x,
                static_cast<size_t>(width_));
  // The chroma corner is truncated; an odd width or height takes its last half sample too, which
  // the region's own pixels cover, so no chroma of the crop is left unwritten.
  const int cx = rect_.x / 2, cy = rect_.y / 2, cw = (width_ + 1) / 2, chh = (height_ + 1) / 2;
  for (int p = 1; p < 3; ++p)
    for (int j = 0; j < chh; ++j)
      std::memcpy(cropped_->data[p] + static_cast<ptrdiff_t>(j) * cropped_->linesize[p],
                  frame->data[p] + static_cast<ptrdiff_t>(cy + j) * frame->linesize[p] + cx, static_cast<size_t>(cw));
  return cropped_.get();
}

AVFrame* FFmpegCodec::CropYUVRegionWithContent(const AVFrame* frame) {
  if (!frame) throw std::invalid_argument("FFMPEG : CropYUVRegionWithContent : Source frame is null.");
  if (frame->format != AV_PIX_FMT_YUV420P)
    throw std::invalid_argument("FFMPEG : CropYUVRegionWithContent : Source frame must be AV_PIX_FMT_YUV420P");
  AllocateCropped(32, "FFMPEG : CropYUVRegionWithContent : ");
  for (int p = 0; p < 3; ++p) {
    const int w = p ? (width_ + 1) / 2 : width_, h = p ? (height_ + 1) / 2 : height_;
    const int src_w = p ? (frame->width + 1) / 2 : frame->width, src_h = p ? (frame->height + 1) / 2 : frame->height;
    const int copy_w = std::clamp(std::min(w, src_w), 0, w), copy_h = std::clamp(std::min(h, src_h), 0, h);
    const int pitch = cropped_->linesize[p];
    // Black where the picture is smaller than the area; the row padding 0 (luma) or 128 (chroma).
    const uint8_t black = p ? 128 : 16, padding = p ? 128 : 0;
    for (int r = 0; r < h; ++r) {
      uint8_t* row = cropped_->data[p] + static_cast<ptrdiff_t>(r) * pitch;
      int done = 0;
      if (r < copy_h) {
        std::memcpy(row, frame->data[p] + static_cast<ptrdiff_t>(r) * frame->linesize[p], static_cast<size_t>(copy_w));
        done = copy_w;
      }
      std::memset(row + done, black, static_cast<size_t>(w - done));
      std::memset(row + w, padding, static_cast<size_t>(pitch - w));
    }
  }
  return cropped_.get();
}

AVFrame* FFmpegCodec::ConvertYUVToRGB(const AVFrame* cropped) {
  if (!cropped) throw std::invalid_argument("FFMPEG : ConvertYUVToRGB : Input YUV frame is null.");
  if (!scaler_) throw std::runtime_error("FFMPEG : ConvertYUVToRGB : SwsContext is not initialized.");
  if (!rgb_) rgb_.reset(av_frame_alloc());
  if (!rgb_) throw std::runtime_error("FFMPEG : ConvertYUVToRGB : Failed to allocate buffer for RGB AVFrame.");
  try {
    // The converter was made for this size and format only: anything else would be read past.
    if (cropped->width != width_ || cropped->height != height_ || cropped->format != AV_PIX_FMT_YUV420P) {
      char text[160];
      std::snprintf(text, sizeof text, "FFMPEG : ConvertYUVToRGB : Input YUV frame is %dx%d, the converter's %dx%d.",
                    cropped->width, cropped->height, width_, height_);
      throw std::invalid_argument(text);
    }
    av_frame_unref(rgb_.get());
    rgb_->format = AV_PIX_FMT_BGRA;
    rgb_->width = cropped->width;
    rgb_->height = cropped->height;
    // The converter writes rows in steps of 8 pixels: the pitch must hold the width rounded up.
    if (av_frame_get_buffer(rgb_.get(), kBgraRowAlign) < 0)
      throw std::runtime_error("FFMPEG : ConvertYUVToRGB : Failed to allocate buffer for RGB AVFrame.");
    const int rows =
        sws_scale(scaler_.get(), cropped->data, cropped->linesize, 0, cropped->height, rgb_->data, rgb_->linesize);
    if (rows < 1) throw std::runtime_error("FFMPEG : ConvertYUVToRGB : sws_scale failed to convert YUV to RGB.");
  } catch (...) {
    av_frame_unref(rgb_.get());
    throw;
  }
  return rgb_.get();
}

}  // namespace viewer
