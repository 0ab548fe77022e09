#include "viewer/video/cpu_crop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "tests/unit/host/input/log_capture.h"

#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/session/h264_stream.h"
#include "viewer/video/ffmpeg_decoder.h"

namespace viewer {
namespace {

std::vector<uint8_t> CropPackedYuv(const AVFrame& f) {
  std::vector<uint8_t> out;
  for (int p = 0; p < 3; ++p) {
    const int w = p ? (f.width + 1) / 2 : f.width, h = p ? (f.height + 1) / 2 : f.height;
    for (int y = 0; y < h; ++y) out.insert(out.end(), f.data[p] + y * f.linesize[p], f.data[p] + y * f.linesize[p] + w);
  }
  return out;
}

std::vector<uint8_t> CropPackedBgra(const AVFrame& f) {
  std::vector<uint8_t> out;
  for (int y = 0; y < f.height; ++y)
    out.insert(out.end(), f.data[0] + y * f.linesize[0], f.data[0] + y * f.linesize[0] + f.width * 4);
  return out;
}

std::vector<uint8_t> FfmpegCrop(const std::string& path, const std::string& crop, const std::string& pix_fmt) {
  const auto r = zvtest::RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-frames:v", "1",
                                     "-vf", "crop=" + crop + ",scale=flags=bilinear+accurate_rnd", "-pix_fmt", pix_fmt, "-f",
                                     "rawvideo", "-"});
  EXPECT_EQ(r.exit_code, 0);
  return {r.out.begin(), r.out.end()};
}

class CpuCropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stream_ = zvtest::MakeStream(dir_.path(), 320, 240, 1);
    ASSERT_EQ(decoder_.Init(320, 240, false), DecoderInitResult::kOk);
    ASSERT_EQ(decoder_.SendPacket(stream_.frames[0]), SendResult::kSent);
    ASSERT_EQ(decoder_.ReceiveFrame(), ReceiveResult::kFrame);
  }
  zvtest::TempDir dir_;
  zvtest::EncodedStream stream_;
  FFmpegDecoder decoder_;
};

TEST_F(CpuCropTest, MonitorRegionEqualsFfmpegCrop) {
  // Monitor at (-160, 0) in a virtual screen whose left edge is -192: picture x 32.
  FFmpegCodec crop;
  ASSERT_TRUE(crop.Initialize(160, 120, -160, 16, -192, 0, 1));
  AVFrame* cropped = crop.CropYUVRegion(decoder_.frame_copy());
  ASSERT_NE(cropped, nullptr);
  EXPECT_EQ(cropped->width, 160);
  EXPECT_EQ(cropped->height, 120);
  EXPECT_EQ(CropPackedYuv(*cropped), FfmpegCrop(stream_.path, "160:120:32:16", "yuv420p"));
  AVFrame* rgb = crop.ConvertYUVToRGB(cropped);
  ASSERT_NE(rgb, nullptr);
  EXPECT_GT(zvtest::Psnr(CropPackedBgra(*rgb), FfmpegCrop(stream_.path, "160:120:32:16", "bgra")), 45.0);
}

TEST_F(CpuCropTest, RegionOutsideThePictureIsRefused) {
  struct Case { int w, h, x, y; } cases[] = {{160, 120, 200, 0}, {321, 10, 0, 0}, {10, 10, 0, 236}, {100, 100, -2, 0}};
  for (const auto& c : cases) {
    FFmpegCodec crop;
    ASSERT_TRUE(crop.Initialize(c.w, c.h, c.x, c.y, 0, 0, 1));
    EXPECT_THROW(crop.CropYUVRegion(decoder_.frame_copy()), std::out_of_range)
        << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
}

// The crop is a picture of its own: the decoder may reuse its frame while a window still shows it.
TEST_F(CpuCropTest, TheCropIsACopyOfItsRegion) {
  FFmpegCodec crop;
  ASSERT_TRUE(crop.Initialize(160, 120, 33, 17, 0, 0, 1));
  zvff::FramePtr source(av_frame_clone(decoder_.frame_copy()));
  ASSERT_TRUE(source);
  ASSERT_GE(av_frame_make_writable(source.get()), 0);
  AVFrame* cropped = crop.CropYUVRegion(source.get());
  ASSERT_NE(cropped, nullptr);
  const std::vector<uint8_t> before = CropPackedYuv(*cropped);
  EXPECT_EQ(before, FfmpegCrop(stream_.path, "160:120:33:17:exact=1", "yuv420p"));
  for (int p = 0; p < 3; ++p)
    std::memset(source->data[p], 0, static_cast<size_t>(source->linesize[p]) * (p ? 120 : 240));
  EXPECT_EQ(CropPackedYuv(*cropped), before);
}

// Each refusal is raised with its own text.
TEST_F(CpuCropTest, RefusalsAreRaisedWithTheirTexts) {
  zvff::FramePtr bgra(av_frame_alloc());
  bgra->format = AV_PIX_FMT_BGRA;
  bgra->width = 320;
  bgra->height = 240;
  ASSERT_GE(av_frame_get_buffer(bgra.get(), 32), 0);
  FFmpegCodec ready;
  ASSERT_TRUE(ready.Initialize(160, 120, 0, 0, 0, 0, 1));
  FFmpegCodec unset;
  struct Case {
    const char* text;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"FFMPEG : CropYUVRegion : Source frame is null.", [&] { ready.CropYUVRegion(nullptr); }},
      {"CropYUVRegion : Source frame must be AV_PIX_FMT_YUV420P", [&] { ready.CropYUVRegion(bgra.get()); }},
      {"FFMPEG : CropYUVRegionWithContent : Source frame is null.", [&] { ready.CropYUVRegionWithContent(nullptr); }},
      {"FFMPEG : CropYUVRegionWithContent : Source frame must be AV_PIX_FMT_YUV420P",
       [&] { ready.CropYUVRegionWithContent(bgra.get()); }},
      {"FFMPEG : ConvertYUVToRGB : Input YUV frame is null.", [&] { ready.ConvertYUVToRGB(nullptr); }},
      {"FFMPEG : ConvertYUVToRGB : SwsContext is not initialized.",
       [&] { unset.ConvertYUVToRGB(decoder_.frame_copy()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      c.call();
      ADD_FAILURE() << "nothing raised";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

// The very large screen's crop is the picture's top-left corner, whatever offsets it was given.
TEST_F(CpuCropTest, WithContentTakesTheTopLeftCorner) {
  FFmpegCodec crop;
  ASSERT_TRUE(crop.Initialize(160, 120, 0, 0, -64, -32, 1));
  AVFrame* cropped = crop.CropYUVRegionWithContent(decoder_.frame_copy());
  ASSERT_NE(cropped, nullptr);
  EXPECT_EQ(CropPackedYuv(*cropped), FfmpegCrop(stream_.path, "160:120:0:0", "yuv420p"));
}

TEST_F(CpuCropTest, WithContentFillsWhatThePictureLacksWithBlack) {
  FFmpegCodec crop;
  ASSERT_TRUE(crop.Initialize(400, 300, 0, 0, 0, 0, 1));
  AVFrame* cropped = crop.CropYUVRegionWithContent(decoder_.frame_copy());
  ASSERT_NE(cropped, nullptr);
  ASSERT_EQ(cropped->width, 400);
  const AVFrame* src = decoder_.frame_copy();
  for (int y : {0, 120, 239}) {
    EXPECT_EQ(0, memcmp(cropped->data[0] + y * cropped->linesize[0], src->data[0] + y * src->linesize[0], 320)) << y;
    EXPECT_EQ(cropped->data[0][y * cropped->linesize[0] + 399], 16);
  }
  EXPECT_EQ(cropped->data[0][299 * cropped->linesize[0]], 16);
  EXPECT_EQ(cropped->data[1][149 * cropped->linesize[1]], 128);
}

TEST(CropRectTest, Fits) {
  EXPECT_TRUE(CropRectFits({0, 0, 320, 240}, 320, 240));
  EXPECT_FALSE(CropRectFits({1, 0, 320, 240}, 320, 240));
  EXPECT_FALSE(CropRectFits({0, 0, 0, 240}, 320, 240));
  EXPECT_FALSE(CropRectFits({2147483600, 0, 100, 10}, 320, 240));
}

}  // namespace
// Each crop says when it is made, set up for its monitor and dropped, with the monitor it served.
TEST(FFmpegCodecLog, ConstructionSetUpAndEndAreTold) {
  zvtest::LogCapture log;
  {
    viewer::FFmpegCodec codec;
    ASSERT_TRUE(codec.Initialize(1366, 768, 1920, 0, -10, 0, 2));
  }
  const std::string text = log.Text();
  EXPECT_NE(text.find("FFMPEG : Create SwsContext for Monitor : 2 : SW : 1366, SH : 768 to DW : 1366, DH : 768 "
                      "Sucessfully.\r\n"),
            std::string::npos)
      << text;
  const size_t made = text.find("ALL_MONITOR_MULTIPLE_WINDOW : Default custructor called.\r\n");
  const size_t set_up = text.find("FFMPEG : Initializing : Monitor : 2, Width : 1366, Height : 768, Xoffset : 1920, "
                                  "Yoffset : 0, shiftLeft : -10, shiftTop : 0\r\n");
  const size_t gone = text.find("FFMPEG : Cleanup distructor called for monitor : 2.\r\n");
  ASSERT_NE(made, std::string::npos) << text;
  ASSERT_NE(set_up, std::string::npos) << text;
  ASSERT_NE(gone, std::string::npos) << text;
  EXPECT_LT(made, set_up);
  EXPECT_LT(set_up, gone);
}

}  // namespace viewer
