#include "platform/gpu/yuv_converter.h"

#include <algorithm>

namespace gpu {
namespace {

// Fixed-point forms of the weights (16 fraction bits); +0.5 rounds as a UNORM target does.
constexpr int Fix(float w) { return static_cast<int>(w * 65536.0f + (w < 0 ? -0.5f : 0.5f)); }
constexpr int kYR = Fix(kYWeights[0] * 1.0f), kYG = Fix(kYWeights[1]), kYB = Fix(kYWeights[2]);
constexpr int kUR = Fix(kUWeights[0]), kUG = Fix(kUWeights[1]), kUB = Fix(kUWeights[2]);
constexpr int kVR = Fix(kVWeights[0]), kVG = Fix(kVWeights[1]), kVB = Fix(kVWeights[2]);
// Offsets in 8-bit units scaled like the products: 16 and 128 (0.062745 and 0.501960 of 255).
constexpr int kYOff = (16 << 16) + (1 << 15);
constexpr int kCOff = (128 << 16) + (1 << 15);

inline uint8_t Clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

class CpuYuvConverter final : public YuvConverter {
 public:
  const char* Name() const override { return "cpu"; }
  bool Create(int width, int height) override {
    if (width <= 0 || height <= 0 || (width & 1) || (height & 1)) return false;
    width_ = width;
    height_ = height;
    surface_.assign(static_cast<size_t>(width) * height * 3 / 2, 0);
    return true;
  }
  bool Convert(const uint8_t* bgra, int stride, const std::vector<PixelRect>& rects) override {
    if (surface_.empty() || !bgra) return false;
    if (rects.empty()) {
      ConvertBgraRectToYuvSurface(bgra, stride, {0, 0, width_, height_}, surface_.data(), width_, width_, height_);
      return true;
    }
    for (const PixelRect& r : rects)
      ConvertBgraRectToYuvSurface(bgra, stride, r, surface_.data(), width_, width_, height_);
    return true;
  }
  bool Map(const uint8_t** data, int* pitch) override {
    if (surface_.empty()) return false;
    *data = surface_.data();
    *pitch = width_;
    return true;
  }
  void Unmap() override {}

 private:
  std::vector<uint8_t> surface_;
};

}  // namespace

void ConvertBgraRectToYuvSurface(const uint8_t* bgra, int stride, const PixelRect& rect, uint8_t* surface, int pitch,
                                 int width, int height) {
  int x0 = std::max(0, rect.x) & ~1;
  int y0 = std::max(0, rect.y) & ~1;
  int x1 = std::min(width, rect.x + rect.width);
  int y1 = std::min(height, rect.y + rect.height);
  x1 = std::min(width, (x1 + 1) & ~1);
  y1 = std::min(height, (y1 + 1) & ~1);
  if (x1 <= x0 || y1 <= y0) return;
  uint8_t* chroma = surface + static_cast<size_t>(pitch) * height;
  const int half = width / 2;
  for (int y = y0; y < y1; y += 2) {
    const uint8_t* s0 = bgra + static_cast<size_t>(stride) * y;
    const uint8_t* s1 = s0 + stride;
    uint8_t* l0 = surface + static_cast<size_t>(pitch) * y;
    uint8_t* l1 = l0 + pitch;
    uint8_t* u = chroma + static_cast<size_t>(pitch) * (y / 2);
    uint8_t* v = u + half;
    for (int x = x0; x < x1; x += 2) {
      const uint8_t* a = s0 + x * 4;
      const uint8_t* b = s1 + x * 4;
      l0[x] = Clamp8((kYR * a[2] + kYG * a[1] + kYB * a[0] + kYOff) >> 16);
      l0[x + 1] = Clamp8((kYR * a[6] + kYG * a[5] + kYB * a[4] + kYOff) >> 16);
      l1[x] = Clamp8((kYR * b[2] + kYG * b[1] + kYB * b[0] + kYOff) >> 16);
      l1[x + 1] = Clamp8((kYR * b[6] + kYG * b[5] + kYB * b[4] + kYOff) >> 16);
      // The chroma sample is taken at the block's centre, where a bilinear read is the 2 x 2 mean.
      const int sb = a[0] + a[4] + b[0] + b[4];
      const int sg = a[1] + a[5] + b[1] + b[5];
      const int sr = a[2] + a[6] + b[2] + b[6];
      u[x / 2] = Clamp8(((kUR * sr + kUG * sg + kUB * sb) / 4 + kCOff) >> 16);
      v[x / 2] = Clamp8(((kVR * sr + kVG * sg + kVB * sb) / 4 + kCOff) >> 16);
    }
  }
}

bool IsBlackBgra(const uint8_t* bgra, int stride, int width, int height) {
  constexpr uint8_t kLimit = 12;  // 0.05 of 255 is 12.75: 12 is still black, 13 is not
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = bgra + static_cast<size_t>(stride) * y;
    uint8_t peak = 0;
    for (int x = 0; x < width; ++x, p += 4) peak = std::max({peak, p[0], p[1], p[2]});
    if (peak > kLimit) return false;
  }
  return true;
}

std::unique_ptr<YuvConverter> MakeCpuYuvConverter() { return std::make_unique<CpuYuvConverter>(); }

}  // namespace gpu
