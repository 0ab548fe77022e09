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
// FFmpeg's x86 converter: samples scaled by 8, 16-bit products keeping the high half (floored), its
// coefficients for BT.601 limited range rounded to 1/8192.
constexpr int kLumaCoeff = 9539, kVrCoeff = 13075, kUbCoeff = 16525, kUgCoeff = -3209, kVgCoeff = -6660;
int HighHalf(int a, int b) { return (a * b) >> 16; }
uint8_t Saturate(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
uint8_t ToLimited(uint8_t c) { return static_cast<uint8_t>(std::lround(c * (219.0f / 255.0f) + 16.0f)); }
}  // namespace

void Nv12PixelToBgra(uint8_t y, uint8_t u, uint8_t v, bool limited_output, uint8_t* bgra) {
  const int luma = HighHalf(y * 8 - 128, kLumaCoeff);
  const int cb = u * 8 - 1024, cr = v * 8 - 1024;
  bgra[0] = Saturate(luma + HighHalf(cb, kUbCoeff));
  bgra[1] = Saturate(luma + HighHalf(cb, kUgCoeff) + HighHalf(cr, kVgCoeff));
  bgra[2] = Saturate(luma + HighHalf(cr, kVrCoeff));
  if (limited_output)
    for (int i = 0; i < 3; ++i) bgra[i] = ToLimited(bgra[i]);
  bgra[3] = 255;
}

std::vector<uint8_t> Nv12ToBgra(const std::vector<uint8_t>& nv12, int width, int height, bool limited_output) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
  const uint8_t* chroma = nv12.data() + static_cast<size_t>(width) * height;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      // An odd width has no pair for its last column: it takes the pair before.
      const int cx = std::max(0, std::min((col / 2) * 2, (width - 2) & ~1));
      const uint8_t* uv = chroma + static_cast<size_t>(row / 2) * width + cx;
      Nv12PixelToBgra(nv12[static_cast<size_t>(row) * width + col], uv[0], uv[1], limited_output,
                      &out[(static_cast<size_t>(row) * width + col) * 4]);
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
