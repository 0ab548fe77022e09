#include "platform/gpu/video_output.h"

#include <algorithm>
#include <cmath>

namespace gpu {

SamplerSettings SamplerFor(VideoFilter filter) {
  SamplerSettings s;
  switch (filter) {
    case VideoFilter::kLinear:
      s.border = true;
      s.border_colour[0] = 1.0f;  // opaque red
      s.border_colour[3] = 1.0f;
      break;
    case VideoFilter::kAnisotropic:
      s.border = true;
      s.max_anisotropy = 4;
      break;
    case VideoFilter::kPoint:
      s.nearest = true;
      s.wrap = true;
      s.max_anisotropy = 16;
      break;
    case VideoFilter::kOther:
      break;
  }
  return s;
}

namespace reference {
namespace {
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
}  // namespace

void Nv12PixelToBgra(uint8_t y, float u, float v, bool limited_output, uint8_t* bgra) {
  const float luma = (static_cast<float>(y) - 16.0f) / 219.0f;
  const float cb = (u - 128.0f) / 224.0f;
  const float cr = (v - 128.0f) / 224.0f;
  float rgb[3] = {luma + 1.402f * cr, luma - 0.344136f * cb - 0.714136f * cr, luma + 1.772f * cb};
  for (float& c : rgb) {
    c = std::clamp(c, 0.0f, 1.0f);
    if (limited_output) c = c * (219.0f / 255.0f) + 16.0f / 255.0f;
  }
  bgra[0] = ToByte(rgb[2]);
  bgra[1] = ToByte(rgb[1]);
  bgra[2] = ToByte(rgb[0]);
  bgra[3] = 255;
}

std::vector<uint8_t> Nv12ToBgra(const std::vector<uint8_t>& nv12, int width, int height, bool limited_output) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
  const uint8_t* chroma = nv12.data() + static_cast<size_t>(width) * height;
  for (int row = 0; row < height; ++row) {
    // As FFmpeg's scaler places chroma: an odd row 2k + 1 takes chroma row k, an even row 2k the mean
    // of rows k - 1 and k.
    const int own = row / 2, prev = std::max(own - 1, 0);
    const float w = row % 2 ? 0.0f : 0.5f;
    for (int col = 0; col < width; ++col) {
      // An odd width has no pair for its last column: it takes the pair before.
      const int cx = std::max(0, std::min((col / 2) * 2, (width - 2) & ~1));
      const uint8_t* a = chroma + static_cast<size_t>(own) * width + cx;
      const uint8_t* b = chroma + static_cast<size_t>(prev) * width + cx;
      Nv12PixelToBgra(nv12[static_cast<size_t>(row) * width + col], a[0] * (1 - w) + b[0] * w,
                      a[1] * (1 - w) + b[1] * w, limited_output, &out[(static_cast<size_t>(row) * width + col) * 4]);
    }
  }
  return out;
}

void AdjustColour(const uint8_t* in, const VideoColour& c, uint8_t* out) {
  float rgb[3] = {in[2] / 255.0f, in[1] / 255.0f, in[0] / 255.0f};
  const float tint[3] = {c.tint_r, c.tint_g, c.tint_b};
  for (float& v : rgb) v = ((v - 0.5f) * c.contrast + 0.5f) * c.brightness;
  const float luminance = rgb[0] * 0.299f + rgb[1] * 0.587f + rgb[2] * 0.114f;
  for (int i = 0; i < 3; ++i) {
    float v = luminance + (rgb[i] - luminance) * c.saturation;
    // A negative base has no real power: the shader clamps it to black first, and so does this.
    v = std::pow(std::max(v, 0.0f), 1.0f / c.gamma);
    rgb[i] = v * tint[i];
  }
  out[0] = ToByte(rgb[2]);
  out[1] = ToByte(rgb[1]);
  out[2] = ToByte(rgb[0]);
  out[3] = in[3];
}

}  // namespace reference
}  // namespace gpu
