// The scaling encoder's two compute passes on the GL device (Mesa's llvmpipe here) against the CPU
// kernels that state them, within one step: the resize into the top left of a standard frame (nearest
// texel, Catmull-Rom, strong downscale; the rest of the frame untouched), and RGB to YUV (I420 in
// mode 1, including the black padding of a frame larger than its content; three full planes in mode 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gpu/gpu_device.h"
#include "platform/gpu/shader_table.h"
#include "platform/gpu/vpp_kernels.h"

namespace gpu {
namespace {

constexpr uint32_t kFrameTypeOffset = 1600, kScreenSizeOffset = 1888, kTargetSizeOffset = 1904, kModeOffset = 1936,
                   kConstantBytes = 1952;

struct Pass {
  std::unique_ptr<Device> device = MakeGlDevice();
  std::shared_ptr<DeviceShader> shader;

  // The pass over a packed frame: the YUV buffer's bytes (bytes_out of them), or empty on failure.
  std::vector<uint8_t> Run(const std::vector<uint32_t>& frame, int w, int h, int mode, size_t bytes_out) {
    if (!shader) {
      std::string log;
      shader = device->CreateComputeShader(std::string(FindShaderResource(kShaderRgbToYuv)), &log);
      EXPECT_NE(shader, nullptr) << log;
      if (!shader) return {};
    }
    BufferDesc storage{0, Usage::kDefault, kBindUnorderedAccess, false, false, 4};
    storage.byte_width = static_cast<uint32_t>(frame.size() * 4);
    auto resized = device->CreateBuffer(storage, frame.data());
    storage.byte_width = static_cast<uint32_t>((bytes_out + 3) / 4 * 4);
    auto yuv = device->CreateBuffer(storage, nullptr);
    std::vector<uint8_t> cb(kConstantBytes, 0);
    const float size[4] = {float(w), float(h), float(w), float(h)}, modes[4] = {float(mode), 0, 0, 0};
    std::memcpy(&cb[kScreenSizeOffset], size, sizeof size);
    std::memcpy(&cb[kModeOffset], modes, sizeof modes);
    auto constants = device->CreateBuffer({kConstantBytes, Usage::kDynamic, kBindConstantBuffer, true, false, 0}, cb.data());
    if (!resized || !yuv || !constants) return {};
    auto out_view = device->CreateUnorderedAccessView(yuv, {0, storage.byte_width / 4});
    auto in_view = device->CreateUnorderedAccessView(resized, {0, static_cast<uint32_t>(frame.size())});
    if (!device->Dispatch(*shader, {out_view.get(), in_view.get()}, constants.get(), nullptr, (w + 15) / 16,
                          (h + 15) / 16))
      return {};
    std::vector<uint8_t> out(bytes_out);
    if (!device->ReadBuffer(*yuv, out.data(), out.size())) return {};
    return out;
  }
};

// The resize pass of `bgra` (w x h) into a frame_w x frame_h frame first filled with `fill`.
std::vector<uint32_t> RunResize(Device& device, const std::vector<uint8_t>& bgra, int w, int h, const ResizeParams& p,
                                int frame_h, uint32_t fill) {
  std::string log;
  auto shader = device.CreateComputeShader(std::string(FindShaderResource(kShaderResize)), &log);
  EXPECT_NE(shader, nullptr) << log;
  auto texture = device.CreateTexture(bgra.data(), w, h, w * 4);
  std::vector<uint32_t> frame(static_cast<size_t>(p.frame_width) * frame_h, fill);
  BufferDesc storage{static_cast<uint32_t>(frame.size() * 4), Usage::kDefault, kBindUnorderedAccess, false, false, 4};
  auto resized = device.CreateBuffer(storage, frame.data());
  std::vector<uint8_t> cb(kConstantBytes, 0);
  const float frame_type[4] = {0, 0, 0, 0};
  const float size[4] = {float(w), float(h), float(p.content_width), float(p.content_height)};
  const float target[4] = {float(p.frame_width), float(frame_h), 0, 0};
  const float modes[4] = {p.resize ? 1.0f : 0.0f, p.strong_downscale ? 1.0f : 0.0f, 0, 0};
  std::memcpy(&cb[kFrameTypeOffset], frame_type, sizeof frame_type);
  std::memcpy(&cb[kScreenSizeOffset], size, sizeof size);
  std::memcpy(&cb[kTargetSizeOffset], target, sizeof target);
  std::memcpy(&cb[kModeOffset], modes, sizeof modes);
  auto constants = device.CreateBuffer({kConstantBytes, Usage::kDynamic, kBindConstantBuffer, true, false, 0}, cb.data());
  if (!shader || !texture || !resized || !constants) return {};
  auto view = device.CreateUnorderedAccessView(resized, {0, static_cast<uint32_t>(frame.size())});
  if (!device.Dispatch(*shader, {view.get()}, constants.get(), texture.get(), (p.content_width + 15) / 16,
                       (p.content_height + 15) / 16))
    return {};
  if (!device.ReadBuffer(*resized, frame.data(), frame.size() * 4)) return {};
  return frame;
}

uint32_t Packed(int x, int y) {
  return static_cast<uint32_t>((x * 37 + y) % 256) | static_cast<uint32_t>(y * 53 % 256) << 8 |
         static_cast<uint32_t>((x * y + 11) % 256) << 16;
}

int WorstDifference(const uint8_t* a, const uint8_t* b, size_t n) {
  int worst = 0;
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

TEST(ResizeShaderTest, MatchesTheCpuKernelAndLeavesTheRestOfTheFrame) {
  auto device = MakeGlDevice();
  ASSERT_NE(device, nullptr) << "no OpenGL ES 3.1 device (Mesa's llvmpipe is installed by setup-deps)";
  struct Case {
    const char* name;
    int w, h;
    ResizeParams p;
    int frame_h;
  };
  const Case cases[] = {
      {"nearest texel, same size", 40, 24, {40, 24, 40, 24, 48, false, false}, 32},
      {"Catmull-Rom down to 0.75", 64, 48, {64, 48, 48, 36, 64, true, false}, 40},
      {"Catmull-Rom up", 30, 20, {30, 20, 45, 30, 48, true, false}, 32},
      {"strong downscale below 0.6", 100, 60, {100, 60, 40, 24, 48, true, true}, 32},
      {"strong downscale 3840 to 1920", 3840, 2160, {3840, 2160, 1920, 1080, 1920, true, true}, 1080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bgra(static_cast<size_t>(c.w) * c.h * 4);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const uint32_t v = Packed(x, y);
        uint8_t* px = &bgra[(static_cast<size_t>(y) * c.w + x) * 4];
        px[0] = static_cast<uint8_t>(v >> 16), px[1] = static_cast<uint8_t>(v >> 8), px[2] = static_cast<uint8_t>(v);
        px[3] = 255;
      }
    constexpr uint32_t kFill = 0xAB123456;
    std::vector<uint32_t> ref(static_cast<size_t>(c.p.frame_width) * c.frame_h, kFill);
    ResizeToFrameReference(bgra.data(), c.w * 4, c.p, ref.data());
    const std::vector<uint32_t> got = RunResize(*device, bgra, c.w, c.h, c.p, c.frame_h, kFill);
    ASSERT_EQ(got.size(), ref.size());
    int worst = 0, untouched_changed = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      if (ref[i] == kFill) {
        untouched_changed += got[i] != kFill;
        continue;
      }
      for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int((got[i] >> shift) & 0xFF) - int((ref[i] >> shift) & 0xFF)));
      untouched_changed += (got[i] >> 24) != 0;
    }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(untouched_changed, 0);
  }
}

TEST(RgbToYuvShaderTest, I420MatchesTheCpuKernel) {
  Pass pass;
  ASSERT_NE(pass.device, nullptr) << "no OpenGL ES 3.1 device (Mesa's llvmpipe is installed by setup-deps)";
  struct Case {
    int frame_w, frame_h, content_w, content_h;
  };
  // Whole frames, and content in the top left of a larger frame whose rest the resize pass left black.
  for (const Case& c : {Case{64, 32, 64, 32}, Case{48, 34, 40, 20}, Case{1920, 1080, 1366, 768}}) {
    SCOPED_TRACE(std::to_string(c.frame_w) + "x" + std::to_string(c.frame_h));
    std::vector<uint32_t> frame(static_cast<size_t>(c.frame_w) * c.frame_h, 0);
    for (int y = 0; y < c.content_h; ++y)
      for (int x = 0; x < c.content_w; ++x) frame[static_cast<size_t>(y) * c.frame_w + x] = Packed(x, y);
    const size_t luma = frame.size(), chroma = luma / 4;
    std::vector<uint8_t> ref(luma + 2 * chroma);
    RgbFrameToI420Reference(frame.data(), c.frame_w, c.frame_h, ref.data(), ref.data() + luma, ref.data() + luma + chroma);
    const std::vector<uint8_t> got = pass.Run(frame, c.frame_w, c.frame_h, 1, ref.size());
    ASSERT_EQ(got.size(), ref.size());
    EXPECT_LE(WorstDifference(got.data(), ref.data(), luma), 1) << "Y";
    EXPECT_LE(WorstDifference(got.data() + luma, ref.data() + luma, chroma), 1) << "U";
    EXPECT_LE(WorstDifference(got.data() + luma + chroma, ref.data() + luma + chroma, chroma), 1) << "V";
    if (c.content_w < c.frame_w) {
      // Padding far from the content is black: 0, 128, 128.
      const int x = c.frame_w - 2, y = c.frame_h - 2;
      EXPECT_EQ(got[static_cast<size_t>(y) * c.frame_w + x], 0);
      EXPECT_EQ(got[luma + static_cast<size_t>(y / 2) * (c.frame_w / 2) + x / 2], 128);
      EXPECT_EQ(got[luma + chroma + static_cast<size_t>(y / 2) * (c.frame_w / 2) + x / 2], 128);
    }
  }
}

TEST(RgbToYuvShaderTest, ModeZeroWritesThreeFullPlanes) {
  Pass pass;
  ASSERT_NE(pass.device, nullptr);
  constexpr int kW = 32, kH = 16;
  std::vector<uint32_t> frame(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) frame[y * kW + x] = Packed(x, y);
  const std::vector<uint8_t> got = pass.Run(frame, kW, kH, 0, 3 * kW * kH);
  ASSERT_EQ(got.size(), 3u * kW * kH);
  int worst = 0;
  for (int i = 0; i < kW * kH; ++i) {
    int y, u, v;
    RgbToYuvTruncated(frame[i] & 0xFF, (frame[i] >> 8) & 0xFF, (frame[i] >> 16) & 0xFF, y, u, v);
    worst = std::max({worst, std::abs(got[i] - y), std::abs(got[kW * kH + i] - u), std::abs(got[2 * kW * kH + i] - v)});
  }
  EXPECT_LE(worst, 1);
}

// Mode 2 reads the captured texture itself: luma of every content pixel sampled at its centre (scaled
// when the content is another size), black beyond the content, and nothing written after the luma.
TEST(RgbToYuvShaderTest, ModeTwoMatchesTheCpuKernelAndWritesLumaOnly) {
  auto device = MakeGlDevice();
  ASSERT_NE(device, nullptr);
  std::string log;
  auto shader = device->CreateComputeShader(std::string(FindShaderResource(kShaderRgbToYuv)), &log);
  ASSERT_NE(shader, nullptr) << log;
  struct Case {
    const char* name;
    int source_w, source_h, content_w, content_h, frame_w, frame_h;
  } cases[] = {
      {"same size", 48, 32, 48, 32, 48, 32},
      {"content in a larger frame", 40, 20, 40, 20, 64, 32},
      {"scaled down", 96, 60, 48, 30, 64, 32},
      {"scaled up", 20, 12, 40, 24, 48, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bgra(static_cast<size_t>(c.source_w) * c.source_h * 4);
    for (int y = 0; y < c.source_h; ++y)
      for (int x = 0; x < c.source_w; ++x) {
        const uint32_t v = Packed(x, y);
        uint8_t* px = &bgra[(static_cast<size_t>(y) * c.source_w + x) * 4];
        px[0] = static_cast<uint8_t>(v >> 16), px[1] = static_cast<uint8_t>(v >> 8), px[2] = static_cast<uint8_t>(v);
        px[3] = 255;
      }
    auto texture = device->CreateTexture(bgra.data(), c.source_w, c.source_h, c.source_w * 4);
    const size_t luma = static_cast<size_t>(c.frame_w) * c.frame_h;
    // The YUV buffer is I420-sized and filled, so a write past the luma would show.
    std::vector<uint8_t> fill(luma * 3 / 2, 0xAB);
    BufferDesc storage{static_cast<uint32_t>(fill.size()), Usage::kDefault, kBindUnorderedAccess, false, false, 4};
    auto yuv = device->CreateBuffer(storage, fill.data());
    std::vector<uint32_t> unused(4, 0);
    storage.byte_width = 16;
    auto resized = device->CreateBuffer(storage, unused.data());
    std::vector<uint8_t> cb(kConstantBytes, 0);
    const float size[4] = {float(c.frame_w), float(c.frame_h), float(c.content_w), float(c.content_h)};
    const float modes[4] = {2, 0, 0, 0};
    std::memcpy(&cb[kScreenSizeOffset], size, sizeof size);
    std::memcpy(&cb[kModeOffset], modes, sizeof modes);
    auto constants = device->CreateBuffer({kConstantBytes, Usage::kDynamic, kBindConstantBuffer, true, false, 0}, cb.data());
    ASSERT_TRUE(texture && yuv && resized && constants);
    auto out_view = device->CreateUnorderedAccessView(yuv, {0, static_cast<uint32_t>(fill.size() / 4)});
    auto in_view = device->CreateUnorderedAccessView(resized, {0, 4});
    ASSERT_TRUE(device->Dispatch(*shader, {out_view.get(), in_view.get()}, constants.get(), texture.get(),
                                 (c.frame_w + 15) / 16, (c.frame_h + 15) / 16));
    std::vector<uint8_t> got(fill.size());
    ASSERT_TRUE(device->ReadBuffer(*yuv, got.data(), got.size()));
    std::vector<uint8_t> ref(luma);
    TextureToLumaReference(bgra.data(), c.source_w * 4, c.source_w, c.source_h, c.content_w, c.content_h, c.frame_w,
                           c.frame_h, ref.data());
    EXPECT_LE(WorstDifference(got.data(), ref.data(), luma), 1);
    EXPECT_EQ(got[luma - 1], c.content_w < c.frame_w ? 0 : ref[luma - 1]);
    EXPECT_EQ(std::count(got.begin() + static_cast<long>(luma), got.end(), 0xAB), static_cast<long>(luma / 2));
  }
}

// With untraModeEn.w set the resize pass also writes each content pixel into the output texture at
// u1, (R, G, B) / 255 with alpha 1, matching the CPU kernel's texture; the packed frame is as without.
TEST(ResizeShaderTest, OutputTextureAtU1MatchesTheCpuKernelWhenAsked) {
  auto device = MakeGlDevice();
  ASSERT_NE(device, nullptr);
  std::string log;
  auto shader = device->CreateComputeShader(std::string(FindShaderResource(kShaderResize)), &log);
  ASSERT_NE(shader, nullptr) << log;
  struct Case {
    const char* name;
    int w, h;
    ResizeParams p;
    int frame_h;
  } cases[] = {
      {"nearest texel", 40, 24, {40, 24, 40, 24, 48, false, false}, 32},
      {"Catmull-Rom down", 64, 48, {64, 48, 48, 36, 64, true, false}, 40},
      {"strong downscale", 100, 60, {100, 60, 40, 24, 48, true, true}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bgra(static_cast<size_t>(c.w) * c.h * 4);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const uint32_t v = Packed(x, y);
        uint8_t* px = &bgra[(static_cast<size_t>(y) * c.w + x) * 4];
        px[0] = static_cast<uint8_t>(v >> 16), px[1] = static_cast<uint8_t>(v >> 8), px[2] = static_cast<uint8_t>(v);
        px[3] = 255;
      }
    const size_t n = static_cast<size_t>(c.p.frame_width) * c.frame_h;
    std::vector<uint32_t> ref_frame(n, 0);
    std::vector<uint8_t> ref_texture(n * 4, 0);
    ResizeToFrameReference(bgra.data(), c.w * 4, c.p, ref_frame.data(), ref_texture.data());
    auto texture = device->CreateTexture(bgra.data(), c.w, c.h, c.w * 4);
    auto output = device->CreateOutputTexture(c.p.frame_width, c.frame_h);
    std::vector<uint32_t> frame(n, 0);
    BufferDesc storage{static_cast<uint32_t>(n * 4), Usage::kDefault, kBindUnorderedAccess, false, false, 4};
    auto resized = device->CreateBuffer(storage, frame.data());
    std::vector<uint8_t> cb(kConstantBytes, 0);
    const float size[4] = {float(c.w), float(c.h), float(c.p.content_width), float(c.p.content_height)};
    const float target[4] = {float(c.p.frame_width), float(c.frame_h), 0, 0};
    const float modes[4] = {c.p.resize ? 1.0f : 0.0f, c.p.strong_downscale ? 1.0f : 0.0f, 0, 1.0f};
    std::memcpy(&cb[kScreenSizeOffset], size, sizeof size);
    std::memcpy(&cb[kTargetSizeOffset], target, sizeof target);
    std::memcpy(&cb[kModeOffset], modes, sizeof modes);
    auto constants = device->CreateBuffer({kConstantBytes, Usage::kDynamic, kBindConstantBuffer, true, false, 0}, cb.data());
    ASSERT_TRUE(texture && output && resized && constants);
    auto view = device->CreateUnorderedAccessView(resized, {0, static_cast<uint32_t>(n)});
    ASSERT_TRUE(device->DispatchWithImage(*shader, {view.get()}, constants.get(), texture.get(), output.get(),
                                          (c.p.content_width + 15) / 16, (c.p.content_height + 15) / 16));
    std::vector<uint8_t> got(n * 4);
    ASSERT_TRUE(device->ReadTexture(*output, got.data()));
    ASSERT_TRUE(device->ReadBuffer(*resized, frame.data(), n * 4));
    int worst = 0, frame_worst = 0;
    for (int y = 0; y < c.p.content_height; ++y)
      for (int x = 0; x < c.p.content_width; ++x) {
        const size_t i = static_cast<size_t>(y) * c.p.frame_width + x;
        worst = std::max(worst, WorstDifference(&got[i * 4], &ref_texture[i * 4], 4));
        // The texture holds what the packed frame holds.
        const uint32_t f = frame[i];
        const uint8_t from_frame[4] = {static_cast<uint8_t>(f >> 16), static_cast<uint8_t>(f >> 8),
                                       static_cast<uint8_t>(f), 255};
        frame_worst = std::max(frame_worst, WorstDifference(&got[i * 4], from_frame, 4));
      }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(frame_worst, 0);
  }
}

}  // namespace
}  // namespace gpu
