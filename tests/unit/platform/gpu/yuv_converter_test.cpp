// Both conversion forms (CPU kernels, and GL; GL runs on Mesa's llvmpipe here) against ffmpeg's own
// BGRA to yuv420p conversion, plus the fixed colours, partial conversion and the black test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform/gpu/gpu_device.h"
#include "platform/gpu/rotation_quads.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"



namespace {

struct Picture {
  int w, h;
  std::vector<uint8_t> bgra;
  uint8_t* px(int x, int y) { return &bgra[(static_cast<size_t>(y) * w + x) * 4]; }
};

// Rows 0..15 are noise (luma is compared per pixel); below, 16 x 16 tiles of one colour each, so the
// chroma of blocks inside a tile does not depend on how a converter filters across tile edges.
Picture TestPicture(int w, int h) {
  Picture p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 255)};
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = p.px(x, y);
      if (y < 16) {
        for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(rng());
      } else {
        const uint32_t seed = static_cast<uint32_t>((y / 16) * 977 + (x / 16) * 131);
        q[0] = static_cast<uint8_t>(seed * 37);
        q[1] = static_cast<uint8_t>(seed * 91 + 11);
        q[2] = static_cast<uint8_t>(seed * 53 + 200);
      }
    }
  return p;
}

class ConversionTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()) == "gl") {
      device_ = gpu::MakeGlDevice();
      ASSERT_NE(device_, nullptr) << "no OpenGL ES 3.1 context on this machine";
    } else {
      device_ = gpu::MakeMemoryDevice();
    }
    converter_ = device_->CreateYuvConverter();
    ASSERT_STREQ(converter_->Name(), GetParam());
  }
  std::vector<uint8_t> Convert(Picture& p, const std::vector<gpu::PixelRect>& rects = {}) {
    if (converter_->width() != p.w || converter_->height() != p.h) {
      EXPECT_TRUE(converter_->Create(p.w, p.h));
    }
    EXPECT_TRUE(converter_->Convert(p.bgra.data(), p.w * 4, rects));
    const uint8_t* data = nullptr;
    int pitch = 0;
    EXPECT_TRUE(converter_->Map(&data, &pitch));
    std::vector<uint8_t> out;
    for (int r = 0; r < p.h * 3 / 2; ++r) out.insert(out.end(), data + r * pitch, data + r * pitch + p.w);
    converter_->Unmap();
    return out;
  }
  std::unique_ptr<gpu::Device> device_;
  std::unique_ptr<gpu::YuvConverter> converter_;
};

TEST_P(ConversionTest, MatchesFfmpegYuv420p) {
  ASSERT_TRUE(zvtest::HaveProgram("ffmpeg"));
  constexpr int kW = 128, kH = 96;
  Picture p = TestPicture(kW, kH);
  zvtest::TempDir dir;
  zvtest::WriteFileBytes(dir.File("in.bgra"), std::string(p.bgra.begin(), p.bgra.end()));
  auto r = zvtest::RunCommand({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "128x96", "-i",
                               dir.File("in.bgra"), "-pix_fmt", "yuv420p", "-f", "rawvideo", "-y",
                               dir.File("out.yuv")});
  ASSERT_EQ(r.exit_code, 0);
  const std::string ref = zvtest::ReadFileBytes(dir.File("out.yuv"));
  ASSERT_EQ(ref.size(), static_cast<size_t>(kW * kH * 3 / 2));
  const std::vector<uint8_t> ours = Convert(p);

  int worst_y = 0;
  for (int i = 0; i < kW * kH; ++i) worst_y = std::max(worst_y, std::abs(ours[i] - static_cast<uint8_t>(ref[i])));
  EXPECT_LE(worst_y, 1);

  // ffmpeg's planes are U (W/2 x H/2) then V; ours sit side by side under the luma rows.
  int worst_c = 0, compared = 0;
  for (int by = 16 / 2; by < kH / 2; ++by)
    for (int bx = 0; bx < kW / 2; ++bx) {
      const int in_tile_x = (bx * 2) % 16, in_tile_y = (by * 2) % 16;
      if (in_tile_x < 6 || in_tile_x > 8 || in_tile_y < 6 || in_tile_y > 8) continue;  // away from tile edges
      const uint8_t u = ours[kW * kH + by * kW + bx], v = ours[kW * kH + by * kW + kW / 2 + bx];
      const uint8_t ru = static_cast<uint8_t>(ref[kW * kH + by * (kW / 2) + bx]);
      const uint8_t rv = static_cast<uint8_t>(ref[kW * kH * 5 / 4 + by * (kW / 2) + bx]);
      worst_c = std::max({worst_c, std::abs(u - ru), std::abs(v - rv)});
      ++compared;
    }
  EXPECT_GT(compared, 40);
  EXPECT_LE(worst_c, 1);
}

TEST_P(ConversionTest, WhiteAndBlackGiveTheLimitedRangeEnds) {
  struct Case {
    uint8_t value, y, c;
  };
  for (const Case& c : {Case{255, 235, 128}, Case{0, 16, 128}}) {
    Picture p{16, 8, std::vector<uint8_t>(16 * 8 * 4, c.value)};
    const auto out = Convert(p);
    EXPECT_EQ(out[0], c.y);
    EXPECT_EQ(out[16 * 8 - 1], c.y);
    EXPECT_EQ(out[16 * 8], c.c);                  // U
    EXPECT_EQ(out[16 * 8 + 8], c.c);              // V
    EXPECT_EQ(out[out.size() - 1], c.c);
  }
}

TEST_P(ConversionTest, ConvertingARectangleLeavesTheRestAlone) {
  Picture p{32, 16, std::vector<uint8_t>(32 * 16 * 4, 0)};
  Convert(p);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) p.px(x, y)[1] = 255;  // all green now
  // An odd rectangle is widened to whole 2 x 2 blocks: columns 4..9, rows 2..5.
  const auto out = Convert(p, {{5, 3, 4, 2}});
  auto y_at = [&](int x, int y) { return out[y * 32 + x]; };
  EXPECT_EQ(y_at(4, 2), y_at(9, 5));
  EXPECT_GT(y_at(4, 2), 100);
  EXPECT_EQ(y_at(3, 2), 16);
  EXPECT_EQ(y_at(10, 5), 16);
  EXPECT_EQ(y_at(4, 6), 16);
}

INSTANTIATE_TEST_SUITE_P(Forms, ConversionTest, ::testing::Values("cpu", "gl"));

// Wide rows take the sixteen-pixel form (its last step over pixels already done when the width is
// not a multiple of sixteen); a rectangle two pixels wide takes one block at a time. Both must give
// the same bytes for every colour, including the chroma sums that round toward zero, and write
// nothing outside the rectangle.
TEST(CpuKernelTest, WideRowsEqualBlockByBlock) {
  const int w = 70, h = 12;
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(11);
  for (auto& b : bgra) b = static_cast<uint8_t>(rng());
  for (int i = 0; i < 16; ++i) {  // the extremes, where clamping and rounding matter
    bgra[static_cast<size_t>(i) * 4 + 0] = (i & 1) ? 255 : 0;
    bgra[static_cast<size_t>(i) * 4 + 1] = (i & 2) ? 255 : 0;
    bgra[static_cast<size_t>(i) * 4 + 2] = (i & 4) ? 255 : 0;
  }
  const gpu::PixelRect rects[] = {{0, 0, w, h}, {6, 2, 16, 4}, {4, 0, 18, h}, {2, 4, 30, 6}, {20, 2, 14, 2},
                                  {0, 6, 64, 6}};
  for (const gpu::PixelRect& r : rects) {
    std::vector<uint8_t> wide(static_cast<size_t>(w) * h * 3 / 2, 1), blocks(wide.size(), 1);
    gpu::ConvertBgraRectToYuvSurface(bgra.data(), w * 4, r, wide.data(), w, w, h);
    for (int x = r.x; x < r.x + r.width; x += 2)
      gpu::ConvertBgraRectToYuvSurface(bgra.data(), w * 4, {x, r.y, 2, r.height}, blocks.data(), w, w, h);
    EXPECT_EQ(wide, blocks) << r.x << "," << r.y << " " << r.width << "x" << r.height;
  }
}

TEST(BlackTest, ThirteenIsNotBlackTwelveIs) {
  std::vector<uint8_t> bgra(64 * 32 * 4, 0);
  EXPECT_TRUE(gpu::IsBlackBgra(bgra.data(), 64 * 4, 64, 32));
  bgra[(17 * 64 + 41) * 4 + 2] = 12;
  EXPECT_TRUE(gpu::IsBlackBgra(bgra.data(), 64 * 4, 64, 32));
  bgra[(17 * 64 + 41) * 4 + 1] = 13;  // one green sample of one pixel
  EXPECT_FALSE(gpu::IsBlackBgra(bgra.data(), 64 * 4, 64, 32));
}

TEST(RotationQuadsTest, EachQuadMapsTheTextureCornersToItsClipCorners) {
  // Clip position of texture corners (0,0) and (1,1) for normal, 90, 180 and 270 degrees.
  struct Case {
    gpu::Rotation rotation;
    float x00, y00, x11, y11;
  };
  const Case cases[] = {{gpu::Rotation::kIdentity, -1, 1, 1, -1},
                        {gpu::Rotation::k90, 1, 1, -1, -1},
                        {gpu::Rotation::k180, 1, -1, -1, 1},
                        {gpu::Rotation::k270, -1, -1, 1, 1}};
  for (const Case& c : cases) {
    const gpu::Quad& q = gpu::QuadFor(c.rotation);
    bool found00 = false, found11 = false;
    for (const gpu::QuadVertex& v : q) {
      if (v.u == 0 && v.v == 0) found00 = v.x == c.x00 && v.y == c.y00;
      if (v.u == 1 && v.v == 1) found11 = v.x == c.x11 && v.y == c.y11;
    }
    EXPECT_TRUE(found00 && found11) << static_cast<int>(c.rotation);
  }
  EXPECT_EQ(&gpu::QuadFor(static_cast<gpu::Rotation>(7)), &gpu::kRotationQuads[0]);
}

}  // namespace
