#pragma once
// BGRA screen pictures to planar YUV 4:2:0, BT.601 limited range, as the encoders take them. The
// converter owns one "YUV surface" of W x (H x 3 / 2) bytes: rows 0..H-1 hold Y (one sample per
// pixel); rows H..3H/2-1 hold the chroma planes side by side, U in columns 0..W/2-1 and V in columns
// W/2..W-1, each sample the average of its 2 x 2 block. W and H are even.
//
// Two forms: plain memory with CPU kernels, and OpenGL ES over EGL (three draws into an R8 target).
// A converter belongs to the thread that created it (a GL context is current on one thread).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gpu {

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The product's weights: Y = 16 + 65.481 R + 128.553 G + 24.966 B over 255 and so on, on 0..1 values.
constexpr float kYWeights[4] = {0.256788f, 0.504129f, 0.097906f, 0.062745f};
constexpr float kUWeights[4] = {-0.148223f, -0.290993f, 0.439216f, 0.501960f};
constexpr float kVWeights[4] = {0.439216f, -0.367788f, -0.071427f, 0.501960f};

class YuvConverter {
 public:
  virtual ~YuvConverter() = default;
  virtual const char* Name() const = 0;  // "cpu" or "gl"
  // (Re)creates the surface for a width x height source; both must be even and positive.
  virtual bool Create(int width, int height) = 0;
  // Converts `rects` of the BGRA picture (rows of `stride` bytes, at least the surface's size) into
  // the surface; an empty list converts everything. Rectangles are widened to even edges.
  virtual bool Convert(const uint8_t* bgra, int stride, const std::vector<PixelRect>& rects) = 0;
  // The surface for reading until Unmap: its first byte and its row pitch.
  virtual bool Map(const uint8_t** data, int* pitch) = 0;
  virtual void Unmap() = 0;
  int width() const { return width_; }
  int height() const { return height_; }

 protected:
  int width_ = 0;
  int height_ = 0;
};

std::unique_ptr<YuvConverter> MakeCpuYuvConverter();

// One 2 x 2 block at a time, as the converters compute it (exposed for the kernels and their tests).
void ConvertBgraRectToYuvSurface(const uint8_t* bgra, int stride, const PixelRect& r, uint8_t* surface, int pitch,
                                 int width, int height);

// True when no pixel of the w x h BGRA picture has R, G or B above 0.05 (12 of 255). Each pixel is
// read exactly: a sampled test would dilute a lone bright pixel.
bool IsBlackBgra(const uint8_t* bgra, int stride, int width, int height);

}  // namespace gpu
