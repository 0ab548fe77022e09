#include "viewer/video/cpu_crop.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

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
  if (width <= 0 || height <= 0) {
    WriteLog(1, "FFmpegCodec : Initialize : invalid region %d x %d", width, height);
    return false;
  }
  // An odd corner keeps its luma column and row; its chroma comes from (x / 2, y / 2), truncated.
  rect_ = MonitorCropRect(x, y, width, height, shift_left, shift_top);
  monitor_ = monitor;
  cropped_.reset(av_frame_alloc());
  rgb_.reset(av_frame_alloc());
  if (!cropped_ || !rgb_) {
    WriteLog(1, "FFMPEG : CropYUVRegion : Failed to allocate AVFrame for cropped region or rgbframe.");
    return false;
  }
  rgb_->format = AV_PIX_FMT_BGRA;
  rgb_->width = width;
  rgb_->height = height;
  return av_frame_get_buffer(rgb_.get(), kBgraRowAlign) >= 0;
}

void FFmpegCodec::Cleanup() {
  cropped_.reset();
  rgb_.reset();
  scaler_.reset();
  scaler_format_ = AV_PIX_FMT_NONE;
  rect_ = {};
  monitor_ = 1;
}

AVFrame* FFmpegCodec::CropYUVRegion(const AVFrame* frame) {
  if (!cropped_ || !frame || !frame->data[0]) return nullptr;
  if (!CropRectFits(rect_, frame->width, frame->height)) {
    WriteLog(1, "FFmpegCodec : crop %d,%d %dx%d outside the %dx%d picture", rect_.x, rect_.y, rect_.width,
             rect_.height, frame->width, frame->height);
    return nullptr;
  }
  av_frame_unref(cropped_.get());
  if (av_frame_ref(cropped_.get(), frame) < 0) return nullptr;
  cropped_->crop_left = static_cast<size_t>(rect_.x);
  cropped_->crop_top = static_cast<size_t>(rect_.y);
  cropped_->crop_right = static_cast<size_t>(frame->width - rect_.x - rect_.width);
  cropped_->crop_bottom = static_cast<size_t>(frame->height - rect_.y - rect_.height);
  if (av_frame_apply_cropping(cropped_.get(), AV_FRAME_CROP_UNALIGNED) < 0) return nullptr;
  return cropped_.get();
}

AVFrame* FFmpegCodec::CropYUVRegionWithContent(const AVFrame* frame) {
  if (!cropped_ || !frame || !frame->data[0]) return nullptr;
  if (CropRectFits(rect_, frame->width, frame->height)) return CropYUVRegion(frame);
  const auto* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) return nullptr;
  av_frame_unref(cropped_.get());
  cropped_->format = frame->format;
  cropped_->width = rect_.width;
  cropped_->height = rect_.height;
  if (av_frame_get_buffer(cropped_.get(), 32) < 0) return nullptr;
  // Black: Y 16, U and V 128 (limited range).
  for (int p = 0; p < 3; ++p) {
    const int h = p == 0 ? rect_.height : (rect_.height + 1) >> desc->log2_chroma_h;
    std::memset(cropped_->data[p], p == 0 ? 16 : 128, static_cast<size_t>(cropped_->linesize[p]) * h);
  }
  // The part of the region that the picture has.
  const int x0 = std::max(rect_.x, 0), y0 = std::max(rect_.y, 0);
  const int x1 = std::min(rect_.x + rect_.width, frame->width), y1 = std::min(rect_.y + rect_.height, frame->height);
  if (x1 <= x0 || y1 <= y0) return cropped_.get();
  for (int p = 0; p < 3; ++p) {
    const int sx = p == 0 ? 0 : desc->log2_chroma_w, sy = p == 0 ? 0 : desc->log2_chroma_h;
    const int src_x = x0 >> sx, dst_x = (x0 - rect_.x) >> sx;
    const int bytes = ((x1 - x0) + (1 << sx) - 1) >> sx;
    for (int y = y0 >> sy; y < (y1 + (1 << sy) - 1) >> sy; ++y) {
      const int dst_y = y - (rect_.y >> sy);
      if (dst_y < 0 || dst_y >= ((rect_.height + (1 << sy) - 1) >> sy)) continue;
      std::memcpy(cropped_->data[p] + static_cast<ptrdiff_t>(dst_y) * cropped_->linesize[p] + dst_x,
                  frame->data[p] + static_cast<ptrdiff_t>(y) * frame->linesize[p] + src_x, static_cast<size_t>(bytes));
    }
  }
  return cropped_.get();
}

AVFrame* FFmpegCodec::ConvertYUVToRGB(const AVFrame* cropped) {
  if (!cropped || !rgb_ || cropped->width != rect_.width || cropped->height != rect_.height) return nullptr;
  const auto format = static_cast<AVPixelFormat>(cropped->format);
  if (!scaler_ || format != scaler_format_) {
    scaler_.reset(sws_getContext(rect_.width, rect_.height, format, rect_.width, rect_.height, AV_PIX_FMT_BGRA,
                                 kAccurateBgraScaleFlags, nullptr, nullptr, nullptr));
    scaler_format_ = format;
    if (!scaler_) return nullptr;
  }
  if (av_frame_make_writable(rgb_.get()) < 0) return nullptr;
  const int rows = sws_scale(scaler_.get(), cropped->data, cropped->linesize, 0, rect_.height, rgb_->data, rgb_->linesize);
  return rows == rect_.height ? rgb_.get() : nullptr;
}

}  // namespace viewer
