#include "platform/gpu/vpp_kernels.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace gpu {
namespace {

std::vector<uint8_t> Bgra(int w, int h, uint32_t (*rgb)(int, int)) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = rgb(x, y);
      uint8_t* p = &out[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(c);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c >> 16);
      p[3] = 255;
    }
  return out;
}

uint32_t Pattern(int x, int y) {
  return (static_cast<uint32_t>(x * 37 % 256) << 16) | (static_cast<uint32_t>(y * 53 % 256) << 8) |
         static_cast<uint32_t>((x * y + 11) % 256);
}

TEST(VppKernelsTest, BlackGivesZeroAndMidChroma) {
  int y, u, v;
  RgbToYuvTruncated(0, 0, 0, y, u, v);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(u, 128);
  EXPECT_EQ(v, 128);
  // A frame the resize pass never wrote (padding) converts to black.
  std::vector<uint32_t> frame(16 * 4, 0);
  std::vector<uint8_t> py(64), pu(16), pv(16);
  RgbFrameToI420Reference(frame.data(), 16, 4, py.data(), pu.data(), pv.data());
  for (uint8_t b : py) EXPECT_EQ(b, 0);
  for (uint8_t b : pu) EXPECT_EQ(b, 128);
  for (uint8_t b : pv) EXPECT_EQ(b, 128);
}

TEST(VppKernelsTest, LumaIsWithinOneOfFfmpegFullRangeBt601) {
  constexpr int kW = 64, kH = 32;
  std::string rgb;
  std::vector<uint32_t> frame(static_cast<size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t c = Pattern(x, y);
      rgb.push_back(static_cast<char>(c >> 16));
      rgb.push_back(static_cast<char>(c >> 8));
      rgb.push_back(static_cast<char>(c));
      frame[static_cast<size_t>(y) * kW + x] = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
    }
  zvtest::TempDir dir;
  dir.Write("in.rgb", rgb);
  auto r = zvtest::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "64x32", "-i",
                               dir.File("in.rgb"), "-vf",
                               "scale=out_range=full:out_color_matrix=bt601:flags=accurate_rnd+full_chroma_int",
                               "-f", "rawvideo", "-pix_fmt", "yuvj444p", dir.File("out.yuv")});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::string ref = dir.Read("out.yuv");
  ASSERT_GE(ref.size(), static_cast<size_t>(kW) * kH);
  std::vector<uint8_t> py(kW * kH), pu(kW * kH / 4), pv(kW * kH / 4);
  RgbFrameToI420Reference(frame.data(), kW, kH, py.data(), pu.data(), pv.data());
  int worst = 0;
  for (size_t i = 0; i < py.size(); ++i) worst = std::max(worst, std::abs(int(py[i]) - int(static_cast<uint8_t>(ref[i]))));
  EXPECT_LE(worst, 1);
}

TEST(VppKernelsTest, ChromaAveragesTheThreeByThreeNeighbourhood) {
  constexpr int kW = 8, kH = 4;
  std::vector<uint32_t> frame(kW * kH);
  for (int i = 0; i < kW * kH; ++i) frame[i] = static_cast<uint32_t>((i * 29) % 256) << 16;  // blue only
  std::vector<uint8_t> py(kW * kH), pu(kW * kH / 4), pv(kW * kH / 4);
  RgbFrameToI420Reference(frame.data(), kW, kH, py.data(), pu.data(), pv.data());
  auto u_of = [&](long long idx) {
    int y, u, v;
    const uint32_t p = (idx >= 0 && idx < kW * kH) ? frame[idx] : 0;
    RgbToYuvTruncated(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF, y, u, v);
    return u;
  };
  // (2, 2): an inner sample; (0, 2): column -1 is the previous row's last pixel; (4, 0): row -1 is black.
  struct Case {
    int x, y;
  };
  for (const Case& c : {Case{2, 2}, Case{0, 2}, Case{4, 0}}) {
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) sum += u_of(static_cast<long long>(c.y + dy) * kW + c.x + dx);
    EXPECT_EQ(pu[(c.y / 2) * (kW / 2) + c.x / 2], sum / 9) << c.x << "," << c.y;
  }
}

TEST(VppKernelsTest, PointSamplingCopiesAndLeavesThePaddingAlone) {
  constexpr int kW = 20, kH = 10, kFrame = 32;
  const auto src = Bgra(kW, kH, Pattern);
  std::vector<uint32_t> frame(static_cast<size_t>(kFrame) * 16, 0xDEADBEEF);
  ResizeParams p{kW, kH, kW, kH, kFrame, false, false};
  ResizeToFrameReference(src.data(), kW * 4, p, frame.data());
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < kFrame; ++x) {
      const uint32_t got = frame[static_cast<size_t>(y) * kFrame + x];
      if (x < kW && y < kH) {
        const uint32_t c = Pattern(x, y);
        EXPECT_EQ(got, ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16)) << x << "," << y;
      } else {
        EXPECT_EQ(got, 0xDEADBEEFu) << x << "," << y;
      }
    }
}

TEST(VppKernelsTest, StrongDownscaleByTwoAveragesEachTwoByTwoBlock) {
  constexpr int kW = 16, kH = 8;
  const auto src = Bgra(kW, kH, Pattern);
  std::vector<uint32_t> frame(static_cast<size_t>(kW / 2) * (kH / 2), 0);
  ResizeParams p{kW, kH, kW / 2, kH / 2, kW / 2, true, true};
  ResizeToFrameReference(src.data(), kW * 4, p, frame.data());
  for (int y = 0; y < kH / 2; ++y)
    for (int x = 0; x < kW / 2; ++x) {
      int r = 0;
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) r += static_cast<int>(Pattern(2 * x + i, 2 * y + j) >> 16);
      const uint32_t got = frame[static_cast<size_t>(y) * (kW / 2) + x];
      EXPECT_NEAR(static_cast<int>(got & 0xFF), r / 4, 1) << x << "," << y;
    }
}

TEST(VppKernelsTest, CatmullRomKeepsAFlatPictureFlat) {
  constexpr int kW = 24, kH = 12;
  const auto src = Bgra(kW, kH, [](int, int) { return 0x4080C0u; });
  std::vector<uint32_t> frame(16 * 8, 0);
  ResizeParams p{kW, kH, 16, 8, 16, true, false};
  ResizeToFrameReference(src.data(), kW * 4, p, frame.data());
  for (uint32_t px : frame) {
    EXPECT_NEAR(static_cast<int>(px & 0xFF), 0x40, 1);
    EXPECT_NEAR(static_cast<int>((px >> 8) & 0xFF), 0x80, 1);
    EXPECT_NEAR(static_cast<int>((px >> 16) & 0xFF), 0xC0, 1);
  }
}

}  // namespace
}  // namespace gpu
