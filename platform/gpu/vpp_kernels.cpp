#include "platform/gpu/vpp_kernels.h"

#include <algorithm>
#include <cmath>

namespace gpu {
namespace {

struct Rgb {
  float r, g, b;
};

// A texel as the GPU's unorm fetch gives it.
Rgb Texel(const uint8_t* bgra, int stride, int w, int h, int x, int y) {
  x = std::clamp(x, 0, w - 1);
  y = std::clamp(y, 0, h - 1);
  const uint8_t* p = bgra + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
  return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f};
}

// Bilinear sample at normalised (u, v) with clamped addressing.
Rgb Sample(const uint8_t* bgra, int stride, int w, int h, float u, float v) {
  const float fx = u * w - 0.5f, fy = v * h - 0.5f;
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const float ax = fx - x0, ay = fy - y0;
  const Rgb a = Texel(bgra, stride, w, h, x0, y0), b = Texel(bgra, stride, w, h, x0 + 1, y0);
  const Rgb c = Texel(bgra, stride, w, h, x0, y0 + 1), d = Texel(bgra, stride, w, h, x0 + 1, y0 + 1);
  auto mix = [&](float p, float q, float r, float s) {
    return (p * (1 - ax) + q * ax) * (1 - ay) + (r * (1 - ax) + s * ax) * ay;
  };
  return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b)};
}

int ToByte(float c) { return c > 1.0f ? 255 : static_cast<int>(c * 255.0f); }

uint32_t Pack(int r, int g, int b) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

}  // namespace

void ResizeToFrameReference(const uint8_t* bgra, int stride, const ResizeParams& p, uint32_t* frame,
                            uint8_t* texture) {
  const int sw = p.source_width, sh = p.source_height, cw = p.content_width, ch = p.content_height;
  if (sw <= 0 || sh <= 0 || cw <= 0 || ch <= 0) return;
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      int r, g, b;
      if (p.strong_downscale) {
        const float s = static_cast<float>(sw) / static_cast<float>(cw);
        const int i0 = static_cast<int>(std::ceil(x * s - 0.5f)), i1 = static_cast<int>(std::floor((x + 1) * s - 0.5f));
        const int j0 = static_cast<int>(std::ceil(y * s - 0.5f)), j1 = static_cast<int>(std::floor((y + 1) * s - 0.5f));
        float wr = 0, wg = 0, wb = 0, wsum = 0;
        for (int j = j0; j <= j1; ++j) {
          for (int i = i0; i <= i1; ++i) {
            const Rgb t = Sample(bgra, stride, sw, sh, (i + 0.5f) / sw, (j + 0.5f) / sh);
            const float w = (1 - std::fabs(x - ((i + 0.5f) / s - 0.5f))) * (1 - std::fabs(y - ((j + 0.5f) / s - 0.5f)));
            wr += w * static_cast<float>(static_cast<int>(t.r * 255.0f));
            wg += w * static_cast<float>(static_cast<int>(t.g * 255.0f));
            wb += w * static_cast<float>(static_cast<int>(t.b * 255.0f));
            wsum += w;
          }
        }
        if (wsum <= 0) wsum = 1;
        r = std::min(255, static_cast<int>(wr / wsum));
        g = std::min(255, static_cast<int>(wg / wsum));
        b = std::min(255, static_cast<int>(wb / wsum));
      } else {
        // The pixel's centre, not its corner: from the corner the sample would land in the texel to the
        // left and above, moving the whole picture by one pixel.
        const float px = (x + 0.5f) / cw * sw, py = (y + 0.5f) / ch * sh;
        const float cx = std::floor(px - 0.5f) + 0.5f, cy = std::floor(py - 0.5f) + 0.5f;
        Rgb c;
        if (p.resize) {
          // Catmull-Rom in its nine-bilinear-tap form.
          const float fx = px - cx, fy = py - cy;
          auto weights = [](float f, float w[4]) {
            w[0] = f * (-0.5f + f * (1.0f - 0.5f * f));
            w[1] = 1.0f + f * f * (-2.5f + 1.5f * f);
            w[2] = f * (0.5f + f * (2.0f - 1.5f * f));
            w[3] = f * f * (-0.5f + 0.5f * f);
          };
          float wx[4], wy[4];
          weights(fx, wx);
          weights(fy, wy);
          const float tx[3] = {cx - 1, cx + wx[2] / (wx[1] + wx[2]), cx + 2};
          const float ty[3] = {cy - 1, cy + wy[2] / (wy[1] + wy[2]), cy + 2};
          const float kx[3] = {wx[0], wx[1] + wx[2], wx[3]};
          const float ky[3] = {wy[0], wy[1] + wy[2], wy[3]};
          c = {0, 0, 0};
          for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
              const Rgb t = Sample(bgra, stride, sw, sh, tx[i] / sw, ty[j] / sh);
              const float k = kx[i] * ky[j];
              c.r += t.r * k;
              c.g += t.g * k;
              c.b += t.b * k;
            }
        } else {
          c = Sample(bgra, stride, sw, sh, cx / sw, cy / sh);
        }
        r = ToByte(c.r);
        g = ToByte(c.g);
        b = ToByte(c.b);
        r = std::max(r, 0);
        g = std::max(g, 0);
        b = std::max(b, 0);
      }
      frame[static_cast<size_t>(y) * p.frame_width + x] = Pack(r, g, b);
      if (texture) {
        uint8_t* t = texture + (static_cast<size_t>(y) * p.frame_width + x) * 4;
        t[0] = static_cast<uint8_t>(b), t[1] = static_cast<uint8_t>(g), t[2] = static_cast<uint8_t>(r), t[3] = 255;
      }
    }
  }
}

void RgbToYuvTruncated(int r, int g, int b, int& y, int& u, int& v) {
  y = static_cast<int>(0.299f * r + 0.587f * g + 0.114f * b);
  u = static_cast<int>(-0.169f * r - 0.331f * g + 0.5f * b + 128.0f);
  v = static_cast<int>(0.5f * r - 0.419f * g - 0.081f * b + 128.0f);
}

void RgbFrameToI420Reference(const uint32_t* frame, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v) {
  const long long n = static_cast<long long>(width) * height;
  // Per-pixel values; a linear index outside the frame reads packed 0 (black), as the shader's buffer
  // read does, and column -1 is the previous row's last pixel.
  auto yuv_at = [&](long long index, int& yy, int& uu, int& vv) {
    const uint32_t p = (index >= 0 && index < n) ? frame[index] : 0;
    RgbToYuvTruncated(static_cast<int>(p & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>((p >> 16) & 0xFF),
                      yy, uu, vv);
  };
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) {
      int yy, uu, vv;
      yuv_at(static_cast<long long>(row) * width + col, yy, uu, vv);
      y[static_cast<size_t>(row) * width + col] = static_cast<uint8_t>(std::clamp(yy, 0, 255));
    }
  for (int row = 0; row < height; row += 2)
    for (int col = 0; col < width; col += 2) {
      int su = 0, sv = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int yy, uu, vv;
          yuv_at(static_cast<long long>(row + dy) * width + col + dx, yy, uu, vv);
          su += uu;
          sv += vv;
        }
      const size_t c = static_cast<size_t>(row / 2) * (width / 2) + col / 2;
      u[c] = static_cast<uint8_t>(std::clamp(su / 9, 0, 255));
      v[c] = static_cast<uint8_t>(std::clamp(sv / 9, 0, 255));
    }
}

void TextureToLumaReference(const uint8_t* bgra, int stride, int source_width, int source_height, int content_width,
                            int content_height, int width, int height, uint8_t* y) {
  if (width <= 0 || height <= 0) return;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      int luma = 0;
      if (x < content_width && row < content_height && source_width > 0 && source_height > 0) {
        const Rgb t = Sample(bgra, stride, source_width, source_height, (x + 0.5f) / content_width,
                             (row + 0.5f) / content_height);
        int u, v;
        RgbToYuvTruncated(static_cast<int>(t.r * 255.0f), static_cast<int>(t.g * 255.0f),
                          static_cast<int>(t.b * 255.0f), luma, u, v);
      }
      y[static_cast<size_t>(row) * width + x] = static_cast<uint8_t>(std::clamp(luma, 0, 255));
    }
  }
}

}  // namespace gpu
