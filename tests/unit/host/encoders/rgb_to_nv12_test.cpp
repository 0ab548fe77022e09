// The NVIDIA path's converter on both devices (CPU kernels; GL on Mesa's llvmpipe here) against
// ffmpeg's own BGRA to NV12 conversion (BT.601 limited range).
#include "host/encoders/rgb_to_nv12.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/gpu/gpu_device.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"


namespace host {
namespace {

// Rows 0..15 noise (luma compared per pixel); below, 16 x 16 tiles of one colour each: ffmpeg's
// scaler filters chroma across several pixels, so chroma is compared on 2 x 2 blocks inside a tile,
// where every filter sees one colour.
platform::BgraFrame TestPicture(int w, int h) {
  platform::BgraFrame f;
  f.width = w;
  f.height = h;
  f.stride = w * 4;
  f.pixels.assign(static_cast<size_t>(f.stride) * h, 255);
  std::mt19937 rng(11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &f.pixels[static_cast<size_t>(y) * f.stride + x * 4];
      const uint32_t seed = y < 16 ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>((y / 16) * 977 + (x / 16) * 131);
      q[0] = static_cast<uint8_t>(seed * 37);
      q[1] = static_cast<uint8_t>(seed * 91 + 11);
      q[2] = static_cast<uint8_t>(seed * 53 + 200);
    }
  return f;
}

class RgbToNv12Test : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    device_ = std::string(GetParam()) == "gl" ? gpu::MakeGlDevice() : gpu::MakeMemoryDevice();
    ASSERT_NE(device_, nullptr) << "no OpenGL ES 3.1 context on this machine";
  }
  std::unique_ptr<gpu::Device> device_;
};

TEST_P(RgbToNv12Test, MatchesFfmpegNv12) {
  ASSERT_TRUE(zvtest::HaveProgram("ffmpeg"));
  constexpr int kW = 128, kH = 96;
  const platform::BgraFrame p = TestPicture(kW, kH);
  zvtest::TempDir dir;
  zvtest::WriteFileBytes(dir.File("in.bgra"), std::string(p.pixels.begin(), p.pixels.end()));
  auto r = zvtest::RunCommand({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "128x96", "-i",
                               dir.File("in.bgra"), "-pix_fmt", "nv12", "-f", "rawvideo", "-y", dir.File("out.yuv")});
  ASSERT_EQ(r.exit_code, 0);
  const std::string ref = zvtest::ReadFileBytes(dir.File("out.yuv"));
  ASSERT_EQ(ref.size(), static_cast<size_t>(kW * kH * 3 / 2));

  RGBToNV12 converter(device_.get());
  ASSERT_EQ(converter.Init(), 0);
  gpu::Nv12Texture out(kW, kH);
  ASSERT_EQ(converter.Convert(p, out), 0);

  int worst_y = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      worst_y = std::max(worst_y, std::abs(out.y()[y * out.pitch() + x] - static_cast<uint8_t>(ref[y * kW + x])));
  EXPECT_LE(worst_y, 1);
  int worst_c = 0, compared = 0;
  for (int by = 16 / 2; by < kH / 2; ++by)
    for (int bx = 0; bx < kW / 2; ++bx) {
      const int in_tile_x = (bx * 2) % 16, in_tile_y = (by * 2) % 16;
      if (in_tile_x < 6 || in_tile_x > 8 || in_tile_y < 6 || in_tile_y > 8) continue;  // away from tile edges
      for (int c = 0; c < 2; ++c) {  // U then V, interleaved
        const int i = by * kW + bx * 2 + c;
        worst_c = std::max(worst_c, std::abs(out.uv()[by * out.pitch() + bx * 2 + c] - static_cast<uint8_t>(ref[kW * kH + i])));
      }
      ++compared;
    }
  EXPECT_GT(compared, 40);
  EXPECT_LE(worst_c, 1);
}

TEST_P(RgbToNv12Test, ConverterIsMadeAgainOnlyOnASizeChange) {
  RGBToNV12 converter(device_.get());
  gpu::Nv12Texture a(64, 48), b(64, 48);
  const platform::BgraFrame small = TestPicture(64, 48), large = TestPicture(128, 96);
  ASSERT_EQ(converter.Convert(small, a), 0);
  ASSERT_EQ(converter.Convert(small, b), 0);
  ASSERT_EQ(converter.Convert(small, a), 0);
  EXPECT_EQ(converter.processor_creations(), 1);
  EXPECT_EQ(converter.view_creations(), 2);  // one per output texture, reused
  // A larger capture: converted from its top-left corner into the same outputs.
  ASSERT_EQ(converter.Convert(large, a), 0);
  EXPECT_EQ(converter.processor_creations(), 2);
  EXPECT_EQ(converter.view_creations(), 2);
  converter.Cleanup();
  converter.Cleanup();  // a second clean-up finds nothing left
}

TEST_P(RgbToNv12Test, BlackGivesLimitedRangeBlack) {
  RGBToNV12 converter(device_.get());
  platform::BgraFrame f;
  f.width = 32;
  f.height = 32;
  f.stride = 128;
  f.pixels.assign(128 * 32, 0);
  gpu::Nv12Texture out(32, 32);
  ASSERT_EQ(converter.Convert(f, out), 0);
  EXPECT_EQ(out.y()[0], 16);
  EXPECT_EQ(out.uv()[0], 128);
  EXPECT_EQ(out.uv()[1], 128);
}

// Without a device neither the video device nor its context can be had: both say so.
TEST(RgbToNv12InitTest, NoDeviceFailsWithBothQueryLines) {
  zvtest::LogCapture log;
  RGBToNV12 converter(nullptr);
  EXPECT_LT(converter.Init(), 0);
  const std::string text = log.Text();
  const size_t device = text.find("NVIDIA : QAI for ID3D11VideoDevice");
  const size_t context = text.find("NVIDIA : QAI for ID3D11VideoContext");
  ASSERT_NE(device, std::string::npos) << text;
  ASSERT_NE(context, std::string::npos) << text;
  EXPECT_LT(device, context);
}

// Every clean-up says so, the destructor's too; what it releases goes only once.
TEST_P(RgbToNv12Test, EveryCleanUpIsLogged) {
  zvtest::LogCapture log;
  {
    RGBToNV12 converter(device_.get());
    gpu::Nv12Texture out(32, 32);
    ASSERT_EQ(converter.Convert(TestPicture(32, 32), out), 0);
    converter.ReleaseDevice();
    converter.Cleanup();
  }
  EXPECT_EQ(log.Count("NVIDIA : Preproc : Cleanup : clear NvEncoder."), 2u) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Devices, RgbToNv12Test, ::testing::Values("cpu", "gl"));

}  // namespace
}  // namespace host
