#include "viewer/video/ffmpeg_decoder.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/session/h264_stream.h"

namespace viewer {
namespace {

// The Y, U and V planes of a 4:2:0 picture, rows packed.
std::vector<uint8_t> PackedYuv(const AVFrame& f) {
  std::vector<uint8_t> out;
  for (int p = 0; p < 3; ++p) {
    const int w = p ? (f.width + 1) / 2 : f.width, h = p ? (f.height + 1) / 2 : f.height;
    for (int y = 0; y < h; ++y) out.insert(out.end(), f.data[p] + y * f.linesize[p], f.data[p] + y * f.linesize[p] + w);
  }
  return out;
}

std::vector<uint8_t> PackedBgra(const AVFrame& f) {
  std::vector<uint8_t> out;
  for (int y = 0; y < f.height; ++y)
    out.insert(out.end(), f.data[0] + y * f.linesize[0], f.data[0] + y * f.linesize[0] + f.width * 4);
  return out;
}

struct StreamCase {
  const char* name;
  bool hevc;
  int width, height;
};

class FFmpegDecoderTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(FFmpegDecoderTest, PicturesEqualFfmpegsOwnDecoding) {
  const StreamCase& c = GetParam();
  zvtest::TempDir dir;
  const auto stream = zvtest::MakeStream(dir.path(), c.width, c.height, 12, c.hevc);
  ASSERT_EQ(stream.frames.size(), 12u);
  const int yuv_size = c.width * c.height * 3 / 2;
  const auto ref_yuv = zvtest::ReferenceDecode(stream.path, "yuv420p", c.width, c.height, yuv_size);
  const auto ref_bgra = zvtest::ReferenceDecode(stream.path, "bgra", c.width, c.height, c.width * c.height * 4);
  ASSERT_EQ(ref_yuv.size(), 12u);

  FFmpegDecoder decoder;
  ASSERT_EQ(decoder.Init(c.width, c.height, c.hevc), DecoderInitResult::kOk);
  for (size_t i = 0; i < stream.frames.size(); ++i) {
    ASSERT_EQ(decoder.SendPacket(stream.frames[i]), SendResult::kSent) << i;
    ASSERT_EQ(decoder.ReceiveFrame(), ReceiveResult::kFrame) << "frame " << i << " held back by the decoder";
    ASSERT_TRUE(decoder.copy_has_picture());
    EXPECT_EQ(PackedYuv(*decoder.frame_copy()), ref_yuv[i]) << "frame " << i;
    ASSERT_EQ(decoder.ScaleCopyToBgra(), c.height);
    const AVFrame* bgra = decoder.bgra_frame();
    ASSERT_EQ(bgra->width, c.width);
    // The ffmpeg tool converts with the same bilinear scaler: the same bytes.
    EXPECT_TRUE(PackedBgra(*bgra) == ref_bgra[i]) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, FFmpegDecoderTest,
                         ::testing::Values(StreamCase{"h264_320x240", false, 320, 240},
                                           StreamCase{"h264_odd_334x190", false, 334, 190},
                                           StreamCase{"hevc_320x240", true, 320, 240}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FFmpegDecoderTest, ScalerWritesExactlyThePictureWidth) {
  // A picture whose BGRA rows have no padding: a scaler one pixel wider would run into the next row
  // and past the end of the buffer (AddressSanitizer run).
  zvtest::TempDir dir;
  const auto stream = zvtest::MakeStream(dir.path(), 64, 16, 1);
  ASSERT_EQ(stream.frames.size(), 1u);
  FFmpegDecoder decoder;
  ASSERT_EQ(decoder.Init(64, 16, false), DecoderInitResult::kOk);
  ASSERT_EQ(decoder.SendPacket(stream.frames[0]), SendResult::kSent);
  ASSERT_EQ(decoder.ReceiveFrame(), ReceiveResult::kFrame);
  ASSERT_EQ(decoder.ScaleCopyToBgra(), 16);
  EXPECT_EQ(decoder.bgra_frame()->width, 64);
  EXPECT_EQ(decoder.bgra_frame()->linesize[0], 64 * 4);
}

TEST(FFmpegDecoderTest, GarbageIsInvalidDataOrNoPicture) {
  FFmpegDecoder decoder;
  ASSERT_EQ(decoder.Init(320, 240, false), DecoderInitResult::kOk);
  const std::vector<uint8_t> junk(500, 0xA5);
  const SendResult r = decoder.SendPacket(junk);
  if (r == SendResult::kSent) EXPECT_NE(decoder.ReceiveFrame(), ReceiveResult::kFrame);
  else EXPECT_EQ(r, SendResult::kInvalidData);
}

}  // namespace
}  // namespace viewer
