// The GPU crop on Mesa's OpenGL ES (surfaceless, llvmpipe) against the CPU crop, on a picture made by
// ffmpeg: YUV exact and BGRA within FFmpeg's rounding for odd corners and 1366-wide rectangles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/run_command.h"
#include "viewer/video/cpu_crop.h"
#include "viewer/video/device_crop_gpu.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr int kW = 1920, kH = 1080;

zvff::FramePtr FfmpegFrame() {
  auto r = zvtest::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25",
                               "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"});
  if (r.exit_code != 0 || r.out.size() != static_cast<size_t>(kW) * kH * 3 / 2) return nullptr;
  zvff::FramePtr f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = kW;
  f->height = kH;
  if (av_frame_get_buffer(f.get(), 32) < 0) return nullptr;
  const auto* in = reinterpret_cast<const uint8_t*>(r.out.data());
  for (int i = 0; i < kH; ++i) std::memcpy(f->data[0] + i * f->linesize[0], in + i * kW, kW);
  in += kW * kH;
  for (int p = 1; p <= 2; ++p, in += (kW / 2) * (kH / 2))
    for (int i = 0; i < kH / 2; ++i) std::memcpy(f->data[p] + i * f->linesize[p], in + i * (kW / 2), kW / 2);
  return f;
}

zvff::FramePtr Output(AVPixelFormat format, int w, int h) {
  zvff::FramePtr f(av_frame_alloc());
  f->format = format;
  f->width = w;
  f->height = h;
  av_frame_get_buffer(f.get(), 32);
  return f;
}

class CropGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
    source_ = FfmpegFrame();
    ASSERT_TRUE(source_);
    gpu::CropDeviceError error;
    auto device = gpu::MakeEglYuvCropDevice(&error);
    ASSERT_TRUE(device) << error.text;
    gpu_ = std::make_unique<viewer::DeviceCropGPU>(std::move(device));
    ASSERT_TRUE(gpu_->Init());
  }
  zvff::FramePtr source_;
  std::unique_ptr<viewer::DeviceCropGPU> gpu_;
};

TEST_F(CropGpuTest, EqualsTheCpuCrop) {
  struct Case {
    int x, y, w, h;
  };
  const Case cases[] = {{0, 0, 1920, 1080}, {1, 1, 1366, 768}, {553, 311, 1366, 768}, {3, 5, 640, 360}, {0, 312, 1366, 768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    viewer::FFmpegCodec cpu;
    ASSERT_TRUE(cpu.Initialize(c.w, c.h, c.x, c.y, 0, 0, 1));
    AVFrame* cropped = cpu.CropYUVRegion(source_.get());
    ASSERT_NE(cropped, nullptr);

    auto yuv = Output(AV_PIX_FMT_YUV420P, c.w, c.h);
    ASSERT_TRUE(gpu_->CropYUV420OnGPUToAVFrame(*source_, c.x, c.y, c.w, c.h, yuv.get()));
    for (int p = 0; p < 3; ++p) {
      const int rows = p ? c.h / 2 : c.h, cols = p ? c.w / 2 : c.w;
      for (int r = 0; r < rows; ++r)
        ASSERT_EQ(0, std::memcmp(yuv->data[p] + r * yuv->linesize[p], cropped->data[p] + r * cropped->linesize[p], cols))
            << "plane " << p << " row " << r;
    }

    AVFrame* cpu_rgb = cpu.ConvertYUVToRGB(cropped);
    ASSERT_NE(cpu_rgb, nullptr);
    auto rgb = Output(AV_PIX_FMT_BGRA, c.w, c.h);
    ASSERT_TRUE(gpu_->ConvertAndCropYUV420(*source_, c.x, c.y, c.w, c.h, rgb.get()));
    // FFmpeg's fixed-point conversion sits up to 3 below exact rounding; and for its last row the
    // scaler also reads the chroma row below the rectangle where the picture has one, which the
    // rectangle's own chroma rows do not hold, so that row is left out.
    int worst = 0;
    for (int r = 0; r + 1 < c.h; ++r) {
      const uint8_t* a = rgb->data[0] + r * rgb->linesize[0];
      const uint8_t* b = cpu_rgb->data[0] + r * cpu_rgb->linesize[0];
      for (int i = 0; i < c.w * 4; ++i)
        if (i % 4 != 3) worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    EXPECT_LE(worst, 3);
  }
}

TEST_F(CropGpuTest, TexturesAreMadeAgainOnlyWhenASizeChanges) {
  auto rgb = Output(AV_PIX_FMT_BGRA, 640, 360);
  ASSERT_TRUE(gpu_->ConvertAndCropYUV420(*source_, 10, 10, 640, 360, rgb.get()));
  ASSERT_TRUE(gpu_->ConvertAndCropYUV420(*source_, 20, 30, 640, 360, rgb.get()));
  EXPECT_EQ(gpu_->device()->input_builds(), 1);
  EXPECT_EQ(gpu_->device()->output_builds(), 1);
  auto smaller = Output(AV_PIX_FMT_BGRA, 320, 180);
  ASSERT_TRUE(gpu_->ConvertAndCropYUV420(*source_, 0, 0, 320, 180, smaller.get()));
  EXPECT_EQ(gpu_->device()->input_builds(), 1);
  EXPECT_EQ(gpu_->device()->output_builds(), 2);
}

TEST_F(CropGpuTest, RectanglesOutsideThePictureAreRefused) {
  struct Case {
    int x, y, w, h;
  };
  auto rgb = Output(AV_PIX_FMT_BGRA, 1366, 768);
  for (const Case& c : {Case{-1, 0, 640, 360}, Case{0, -2, 640, 360}, Case{1281, 0, 640, 360}, Case{0, 721, 640, 360},
                        Case{0, 0, 1367, 768}, Case{0, 0, 0, 360}}) {
    EXPECT_FALSE(gpu_->ConvertAndCropYUV420(*source_, c.x, c.y, c.w, c.h, rgb.get())) << c.x << "," << c.y;
    EXPECT_FALSE(gpu_->CropYUV420OnGPUToAVFrame(*source_, c.x, c.y, c.w, c.h, rgb.get())) << c.x << "," << c.y;
  }
}

}  // namespace
