#include "viewer/video/ffmpeg_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

extern "C" {
#include <libavutil/mem.h>
}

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

// The picture in frame_copy() converted band by band, rows packed; empty when a band fails.
std::vector<uint8_t> BandedBgra(FFmpegDecoder& decoder) {
  const int w = decoder.frame_copy()->width, h = decoder.frame_copy()->height;
  std::vector<uint8_t> out;
  for (int top = 0; top < h; top += kBgraBandRows) {
    const int n = std::min(kBgraBandRows, h - top);
    if (decoder.ScaleCopyRowsToBgra(top, n) != n) return {};
    const AVFrame* band = decoder.bgra_band();
    if (band->width != w) return {};
    for (int y = 0; y < n; ++y)
      out.insert(out.end(), band->data[0] + y * band->linesize[0], band->data[0] + y * band->linesize[0] + w * 4);
  }
  return out;
}

// The same picture written straight into rows `pitch` bytes apart, rows packed; empty when a band is
// refused.
std::vector<uint8_t> StraightBgra(FFmpegDecoder& decoder, int pitch) {
  const int w = decoder.frame_copy()->width, h = decoder.frame_copy()->height;
  std::vector<uint8_t> rows(static_cast<size_t>(pitch) * h, 0xAB), out;
  for (int top = 0; top < h; top += kBgraBandRows) {
    const int n = std::min(kBgraBandRows, h - top);
    if (decoder.ScaleRowsToBgraAt(top, n, rows.data() + static_cast<size_t>(pitch) * top, pitch) != n) return {};
  }
  for (int y = 0; y < h; ++y) out.insert(out.end(), rows.data() + y * pitch, rows.data() + y * pitch + w * 4);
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
    // The ffmpeg tool converts the whole picture with the same bilinear scaler: the same bytes, the
    // last band shorter than the others where the height is not a multiple of the band's.
    const std::vector<uint8_t> bgra = BandedBgra(decoder);
    ASSERT_EQ(bgra.size(), static_cast<size_t>(c.width) * c.height * 4) << "frame " << i;
    EXPECT_TRUE(bgra == ref_bgra[i]) << "frame " << i;
    // Straight into rows that hold the converter's last step of 8 pixels: the same bytes. Packed rows
    // of a width that is not a multiple of 8 cannot hold it, and nothing is written.
    const int stepped = (c.width + 7) / 8 * 8 * 4;
    EXPECT_TRUE(StraightBgra(decoder, stepped) == ref_bgra[i]) << "frame " << i;
    const std::vector<uint8_t> packed = StraightBgra(decoder, c.width * 4);
    if (c.width % 8 == 0) {
      EXPECT_TRUE(packed == ref_bgra[i]) << "frame " << i;
    } else {
      EXPECT_TRUE(packed.empty()) << "frame " << i;
    }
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
  ASSERT_EQ(decoder.ScaleCopyRowsToBgra(0, 16), 16);
  EXPECT_EQ(decoder.bgra_band()->width, 64);
  EXPECT_EQ(decoder.bgra_band()->linesize[0], 64 * 4);
}

// The BGRA band is only staging: when it cannot be had at set-up the decoder still opens, and the
// band is made at the first picture. A wide, short picture makes the band the largest block the
// set-up asks for, so a cap on FFmpeg's allocations refuses it alone.
TEST(FFmpegDecoderTest, ABandNotHadAtSetUpLeavesTheDecoderUsable) {
  constexpr int kWide = 8192, kShort = 16;
  zvtest::TempDir dir;
  const auto stream = zvtest::MakeStream(dir.path(), kWide, kShort, 1);
  ASSERT_EQ(stream.frames.size(), 1u);
  FFmpegDecoder decoder;
  // The decoder's own context (about 700 kB) and the 4:2:0 picture (about 400 kB) fit, the BGRA band
  // (about 1 MB) does not.
  av_max_alloc(900'000);
  const DecoderInitResult result = decoder.Init(kWide, kShort, false);
  av_max_alloc(INT_MAX);
  ASSERT_EQ(result, DecoderInitResult::kOk);
  EXPECT_TRUE(decoder.is_open());
  EXPECT_EQ(decoder.bgra_band()->data[0], nullptr);
  ASSERT_EQ(decoder.SendPacket(stream.frames[0]), SendResult::kSent);
  ASSERT_EQ(decoder.ReceiveFrame(), ReceiveResult::kFrame);
  EXPECT_EQ(decoder.ScaleCopyRowsToBgra(0, kShort), kShort);
}

// Pictures of another size than the decoder was opened for (a size changed before the decoder was
// made again) come out whole at their own size; bands asked out of order or past the picture give
// nothing.
TEST(FFmpegDecoderTest, BandsFollowThePictureSizeAndStayInside) {
  zvtest::TempDir small_dir, large_dir;  // each stream writes a file of the same name
  const auto small = zvtest::MakeStream(small_dir.path(), 96, 40, 1);
  const auto large = zvtest::MakeStream(large_dir.path(), 352, 70, 1);
  ASSERT_EQ(small.frames.size(), 1u);
  ASSERT_EQ(large.frames.size(), 1u);
  const auto ref_small = zvtest::ReferenceDecode(small.path, "bgra", 96, 40, 96 * 40 * 4);
  const auto ref_large = zvtest::ReferenceDecode(large.path, "bgra", 352, 70, 352 * 70 * 4);
  ASSERT_EQ(ref_small.size(), 1u);
  ASSERT_EQ(ref_large.size(), 1u);

  FFmpegDecoder other;  // decodes the large picture for the first one to adopt
  ASSERT_EQ(other.Init(352, 70, false), DecoderInitResult::kOk);
  ASSERT_EQ(other.SendPacket(large.frames[0]), SendResult::kSent);
  ASSERT_EQ(other.ReceiveFrame(), ReceiveResult::kFrame);

  FFmpegDecoder decoder;
  ASSERT_EQ(decoder.Init(96, 40, false), DecoderInitResult::kOk);
  ASSERT_EQ(decoder.SendPacket(small.frames[0]), SendResult::kSent);
  ASSERT_EQ(decoder.ReceiveFrame(), ReceiveResult::kFrame);
  EXPECT_TRUE(BandedBgra(decoder) == ref_small[0]);
  ASSERT_TRUE(decoder.AdoptPicture(*other.frame_copy()));
  EXPECT_TRUE(BandedBgra(decoder) == ref_large[0]) << "a larger picture after a smaller one";
  ASSERT_EQ(decoder.SendPacket(small.frames[0]), SendResult::kSent);
  ASSERT_EQ(decoder.ReceiveFrame(), ReceiveResult::kFrame);
  EXPECT_TRUE(BandedBgra(decoder) == ref_small[0]) << "back to the smaller size";

  struct Ask {
    int first, count;
  } refused[] = {{-16, 16}, {8, 16}, {0, 0}, {0, kBgraBandRows + 2}, {32, 16}, {48, 16}};
  for (const Ask& a : refused) EXPECT_EQ(decoder.ScaleCopyRowsToBgra(a.first, a.count), 0) << a.first << "+" << a.count;
  EXPECT_EQ(decoder.ScaleCopyRowsToBgra(32, 8), 8);  // the last band of 40 rows
  decoder.ReleaseCopy();
  EXPECT_EQ(decoder.ScaleCopyRowsToBgra(0, 16), 0) << "no picture";
}

// A grey 4:2:0 picture; `luma_row` and `chroma_row` (when not -1) get one different sample.
zvff::FramePtr GreyPicture(int w, int h, int luma_row = -1, int chroma_row = -1) {
  zvff::FramePtr f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  if (av_frame_get_buffer(f.get(), 32) < 0) return nullptr;
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < (p ? h / 2 : h); ++y) std::fill_n(f->data[p] + y * f->linesize[p], f->linesize[p], 128);
  if (luma_row >= 0) f->data[0][luma_row * f->linesize[0] + w - 1] = 7;
  if (chroma_row >= 0) f->data[2][chroma_row * f->linesize[2]] = 7;
  return f;
}

// Bands of a picture are told the same as the picture before only when every plane's rows of the band
// are; the earlier picture is named, kept through a release, and forgotten with the decoder.
TEST(FFmpegDecoderTest, BandsComparedWithThePictureBefore) {
  FFmpegDecoder decoder;
  ASSERT_EQ(decoder.Init(64, 48, false), DecoderInitResult::kOk);
  EXPECT_FALSE(decoder.RowsSameAsPrevious(0, 16)) << "no picture yet";
  ASSERT_TRUE(decoder.AdoptPicture(*GreyPicture(64, 48)));
  const uint64_t first = decoder.picture_serial();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(decoder.previous_serial(), 0u);
  EXPECT_FALSE(decoder.RowsSameAsPrevious(0, 16)) << "nothing before the first";

  struct Case {
    const char* name;
    int luma_row, chroma_row;
    bool same[3];  // bands of rows 0-15, 16-31, 32-47
  } cases[] = {
      {"the same picture", -1, -1, {true, true, true}},
      {"a luma sample in row 20", 20, -1, {true, false, true}},
      {"a chroma sample in row 8 (luma rows 16 and 17)", -1, 8, {true, false, true}},
      {"the last luma row", 47, -1, {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = decoder.picture_serial();
    // Each case follows a plain grey picture, released as the renderer does.
    ASSERT_TRUE(decoder.AdoptPicture(*GreyPicture(64, 48)));
    decoder.ReleaseCopy();
    ASSERT_TRUE(decoder.AdoptPicture(*GreyPicture(64, 48, c.luma_row, c.chroma_row)));
    EXPECT_NE(decoder.previous_serial(), before);
    EXPECT_NE(decoder.picture_serial(), decoder.previous_serial());
    for (int b = 0; b < 3; ++b) EXPECT_EQ(decoder.RowsSameAsPrevious(b * 16, 16), c.same[b]) << "band " << b;
  }
  EXPECT_FALSE(decoder.RowsSameAsPrevious(40, 16)) << "past the picture";

  ASSERT_TRUE(decoder.AdoptPicture(*GreyPicture(64, 32)));
  EXPECT_FALSE(decoder.RowsSameAsPrevious(0, 16)) << "another size";
  decoder.Close();
  EXPECT_EQ(decoder.previous_serial(), 0u);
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
