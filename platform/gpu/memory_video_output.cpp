// The video output on the CPU reference kernels: what the GL backend must draw, pixel for pixel
// within rounding.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gpu/video_output.h"

namespace gpu {
namespace {

class MemoryVideoOutput final : public VideoOutput {
 public:
  std::string renderer() const override { return "memory"; }

  bool ResizeBuffers(int width, int height) override {
    if (width <= 0 || height <= 0) return false;
    back_width_ = width;
    back_height_ = height;
    back_.assign(static_cast<size_t>(width) * height * 4, 0);
    return true;
  }

  TexturesMade CreateTextures(int width, int height) override {
    if (width <= 0 || height <= 0) return TexturesMade::kNoSource;
    width_ = width;
    height_ = height;
    nv12_.assign(Nv12Size(), 0);
    destination_.assign(static_cast<size_t>(width) * height * 4, 0);
    return TexturesMade::kAll;
  }

  void ReleaseTextures() override {
    width_ = height_ = 0;
    nv12_.clear();
    destination_.clear();
  }

  void SetSampler(VideoFilter filter) override { sampler_ = SamplerFor(filter); }

  bool UploadNV12(const Yuv420View& p) override {
    if (nv12_.empty() || !p.y || !p.u || !p.v) return false;
    const int rows = std::min(p.height, height_), cols = std::min(p.width, width_);
    uint8_t* chroma = nv12_.data() + static_cast<size_t>(width_) * height_;
    for (int i = 0; i < rows; ++i) {
      std::memcpy(&nv12_[static_cast<size_t>(i) * width_], p.y + static_cast<ptrdiff_t>(i) * p.y_pitch, cols);
      if (i % 2) continue;
      uint8_t* out = chroma + static_cast<size_t>(i / 2) * width_;
      const uint8_t* u = p.u + static_cast<ptrdiff_t>(i / 2) * p.u_pitch;
      const uint8_t* v = p.v + static_cast<ptrdiff_t>(i / 2) * p.v_pitch;
      for (int k = 0; k < cols / 2; ++k) {
        out[2 * k] = u[k];
        out[2 * k + 1] = v[k];
      }
    }
    return true;
  }

  bool CopyNV12Region(const Nv12View& s, int x, int y, int width, int height) override {
    if (nv12_.empty() || !s.data) return false;
    x = std::clamp(x, 0, s.width);
    y = std::clamp(y, 0, s.height);
    width = std::min({width, s.width - x, width_});
    height = std::min({height, s.height - y, height_});
    if (width <= 0 || height <= 0) return true;
    for (int i = 0; i < height; ++i)
      std::memcpy(&nv12_[static_cast<size_t>(i) * width_], s.data + static_cast<ptrdiff_t>(y + i) * s.pitch + x, width);
    const uint8_t* source_chroma = s.data + static_cast<ptrdiff_t>(s.height) * s.pitch;
    uint8_t* chroma = nv12_.data() + static_cast<size_t>(width_) * height_;
    for (int i = 0; i < height / 2; ++i)
      std::memcpy(chroma + static_cast<size_t>(i) * width_,
                  source_chroma + static_cast<ptrdiff_t>(y / 2 + i) * s.pitch + (x / 2) * 2, (width / 2) * 2);
    return true;
  }

  bool Convert(bool limited_output) override {
    if (nv12_.empty()) return false;
    destination_ = reference::Nv12ToBgra(nv12_, width_, height_, limited_output);
    return true;
  }

  bool Draw(const VideoViewport& vp, const VideoColour& colour) override {
    if (back_.empty() || destination_.empty() || vp.width <= 0 || vp.height <= 0) return false;
    std::fill(back_.begin(), back_.end(), 0);
    for (int row = 0; row < back_height_; ++row) {
      const float cy = static_cast<float>(row) + 0.5f - vp.top;
      if (cy < 0 || cy >= vp.height) continue;
      for (int col = 0; col < back_width_; ++col) {
        const float cx = static_cast<float>(col) + 0.5f - vp.left;
        if (cx < 0 || cx >= vp.width) continue;
        uint8_t texel[4];
        Sample(cx / vp.width, cy / vp.height, texel);
        uint8_t* out = &back_[(static_cast<size_t>(row) * back_width_ + col) * 4];
        reference::AdjustColour(texel, colour, out);
        out[3] = 255;
      }
    }
    return true;
  }

  bool Present() override { return !back_.empty(); }

  bool ReadNV12(std::vector<uint8_t>* out) override {
    if (nv12_.empty()) return false;
    *out = nv12_;
    return true;
  }
  bool ReadDestination(std::vector<uint8_t>* bgra) override {
    if (destination_.empty()) return false;
    *bgra = destination_;
    return true;
  }
  bool ReadBackBuffer(std::vector<uint8_t>* bgra) override {
    if (back_.empty()) return false;
    *bgra = back_;
    return true;
  }

 private:
  size_t Nv12Size() const {
    return static_cast<size_t>(width_) * height_ + static_cast<size_t>(width_) * ((height_ + 1) / 2);
  }

  const uint8_t* Texel(int x, int y) const {
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    return &destination_[(static_cast<size_t>(y) * width_ + x) * 4];
  }

  // Normalised (u, v) in the destination: nearest, or bilinear between texel centres.
  void Sample(float u, float v, uint8_t* out) const {
    const float x = u * width_ - 0.5f, y = v * height_ - 0.5f;
    if (sampler_.nearest) {
      std::memcpy(out, Texel(static_cast<int>(std::floor(x + 0.5f)), static_cast<int>(std::floor(y + 0.5f))), 4);
      return;
    }
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    for (int c = 0; c < 4; ++c) {
      const float top = Texel(x0, y0)[c] * (1 - fx) + Texel(x0 + 1, y0)[c] * fx;
      const float bottom = Texel(x0, y0 + 1)[c] * (1 - fx) + Texel(x0 + 1, y0 + 1)[c] * fx;
      out[c] = static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
    }
  }

  int width_ = 0, height_ = 0;
  int back_width_ = 0, back_height_ = 0;
  SamplerSettings sampler_ = SamplerFor(VideoFilter::kAnisotropic);
  std::vector<uint8_t> nv12_, destination_, back_;
};

}  // namespace

std::unique_ptr<VideoOutput> MakeMemoryVideoOutput() { return std::make_unique<MemoryVideoOutput>(); }

}  // namespace gpu
