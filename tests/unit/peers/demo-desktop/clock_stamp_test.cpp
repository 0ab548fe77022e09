#include "peers/demo-desktop/clock_stamp.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <random>
#include <vector>

#include "common/ffmpeg/ffmpeg_handles.h"

namespace {

using zvstamp::kCellPx;

struct Bgra {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  int stride() const { return width * 4; }
  uint8_t* at(int x, int y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

// A busy background (gradients, noise blocks, black and white bars) so the search has to tell the
// stamp from ordinary content.
Bgra Background(int w, int h) {
  Bgra pic{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = pic.at(x, y);
      p[0] = static_cast<uint8_t>(x * 255 / w);
      p[1] = static_cast<uint8_t>(y * 255 / h);
      p[2] = static_cast<uint8_t>((x + y) & 0xFF);
      p[3] = 255;
    }
  // Blocks below the stamp's rows only, where there is room for them.
  for (int i = 0; h > 200 && i < 60; ++i) {
    const int bw = 8 + rng() % 40, bh = 8 + rng() % 40;
    const int bx = rng() % (w - bw), by = 120 + rng() % (h - bh - 120);
    const uint8_t v = (rng() & 1) ? 0 : 255;
    for (int y = by; y < by + bh; ++y)
      for (int x = bx; x < bx + bw; ++x) {
        uint8_t* p = pic.at(x, y);
        p[0] = p[1] = p[2] = v;
      }
  }
  return pic;
}

constexpr int kStampX = 37, kStampY = 29;

Bgra StampedPicture(uint64_t us, int w = 960, int h = 540) {
  Bgra pic = Background(w, h);
  EXPECT_TRUE(zvstamp::DrawStamp(pic.pixels.data(), w, h, pic.stride(), kStampX, kStampY, us));
  return pic;
}

std::optional<uint64_t> Read(const Bgra& pic) {
  return zvstamp::ReadStamp(pic.pixels.data(), pic.width, pic.height, pic.stride());
}

Bgra ScaleTo(const Bgra& src, int w, int h) {
  Bgra dst{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  zvff::SwsPtr sws(sws_getContext(src.width, src.height, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                  nullptr, nullptr));
  EXPECT_TRUE(sws);
  const uint8_t* src_planes[] = {src.pixels.data()};
  const int src_strides[] = {src.stride()};
  uint8_t* dst_planes[] = {dst.pixels.data()};
  const int dst_strides[] = {dst.stride()};
  sws_scale(sws.get(), src_planes, src_strides, 0, src.height, dst_planes, dst_strides);
  return dst;
}

Bgra Scale(const Bgra& src, double factor) {
  return ScaleTo(src, static_cast<int>(std::lround(src.width * factor)), static_cast<int>(std::lround(src.height * factor)));
}

// Flips one cell of the stamp drawn at (kStampX, kStampY); row and col count the grid with its quiet zone.
void FlipCell(Bgra& pic, int row, int col) {
  for (int y = 0; y < kCellPx; ++y)
    for (int x = 0; x < kCellPx; ++x) {
      uint8_t* p = pic.at(kStampX + col * kCellPx + x, kStampY + row * kCellPx + y);
      p[0] = p[1] = p[2] = 255 - p[0];
    }
}

TEST(ClockStamp, RoundTripsValuesAcrossTheWholeRange) {
  std::mt19937_64 rng(42);
  std::vector<uint64_t> values = {0, 1, 2, 0x5555555555, 0xAAAAAAAAAA, zvstamp::kStampModulus - 1};
  for (int i = 0; i < 20; ++i) values.push_back(rng() % zvstamp::kStampModulus);
  for (uint64_t v : values) {
    EXPECT_EQ(Read(StampedPicture(v)), v) << v;
  }
}

TEST(ClockStamp, KeepsOnlyTheLowFortyBits) {
  const uint64_t us = (uint64_t{3} << 40) + 12345;
  EXPECT_EQ(Read(StampedPicture(us)), 12345u);
}

TEST(ClockStamp, FindStampReportsWhereTheStampLies) {
  const Bgra pic = StampedPicture(987654321);
  auto hit = zvstamp::FindStamp(pic.pixels.data(), pic.width, pic.height, pic.stride());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->x, kStampX + kCellPx);
  EXPECT_EQ(hit->y, kStampY + kCellPx);
  EXPECT_EQ(hit->width, zvstamp::kInnerCols * kCellPx);
  EXPECT_EQ(hit->height, zvstamp::kInnerRows * kCellPx);
}

TEST(ClockStamp, ReadsAfterBilinearScaling) {
  for (double factor : {0.5, 0.66, 0.75, 1.25}) {
    for (uint64_t v : {uint64_t{0}, uint64_t{1} << 39 | 0x123456, zvstamp::kStampModulus - 1, uint64_t{777777777}}) {
      EXPECT_EQ(Read(Scale(StampedPicture(v), factor)), v) << "factor " << factor << " value " << v;
    }
  }
}

TEST(ClockStamp, ReadsAfterUnequalScalingOfRowsAndColumns) {
  const Bgra pic = StampedPicture(4242424242);
  // 0.75 across, 0.5 down: a viewer that stretches to fill its window.
  const Bgra squeezed = ScaleTo(pic, pic.width * 3 / 4, pic.height / 2);
  EXPECT_EQ(Read(squeezed), 4242424242u);
}

// Encodes pictures with libx264 at a low quality and decodes them with libavcodec, as the session does.
class H264RoundTrip {
 public:
  H264RoundTrip(int w, int h, int crf) : w_(w), h_(h) {
    const AVCodec* enc = avcodec_find_encoder_by_name("libx264");
    const AVCodec* dec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!enc || !dec) return;
    av_log_set_level(AV_LOG_ERROR);
    enc_.reset(avcodec_alloc_context3(enc));
    enc_->width = w;
    enc_->height = h;
    enc_->pix_fmt = AV_PIX_FMT_YUV420P;
    enc_->time_base = AVRational{1, 60};
    enc_->gop_size = 30;
    enc_->max_b_frames = 0;
    av_opt_set(enc_->priv_data, "preset", "veryfast", 0);
    av_opt_set(enc_->priv_data, "tune", "zerolatency", 0);
    av_opt_set(enc_->priv_data, "crf", std::to_string(crf).c_str(), 0);
    if (avcodec_open2(enc_.get(), enc, nullptr) < 0) return;
    dec_.reset(avcodec_alloc_context3(dec));
    if (avcodec_open2(dec_.get(), dec, nullptr) < 0) return;
    to_yuv_.reset(sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    to_bgra_.reset(sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    ok_ = to_yuv_ && to_bgra_;
  }
  bool ok() const { return ok_; }

  // One picture in, the decoded picture out (zerolatency: no frame is held back).
  std::optional<Bgra> Pass(const Bgra& in) {
    zvff::FramePtr yuv(av_frame_alloc());
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = w_;
    yuv->height = h_;
    yuv->pts = pts_++;
    if (av_frame_get_buffer(yuv.get(), 0) < 0) return std::nullopt;
    const uint8_t* sp[] = {in.pixels.data()};
    const int ss[] = {in.stride()};
    sws_scale(to_yuv_.get(), sp, ss, 0, h_, yuv->data, yuv->linesize);
    if (avcodec_send_frame(enc_.get(), yuv.get()) < 0) return std::nullopt;
    zvff::PacketPtr pkt(av_packet_alloc());
    if (avcodec_receive_packet(enc_.get(), pkt.get()) < 0) return std::nullopt;
    if (avcodec_send_packet(dec_.get(), pkt.get()) < 0) return std::nullopt;
    zvff::FramePtr out(av_frame_alloc());
    if (avcodec_receive_frame(dec_.get(), out.get()) < 0) return std::nullopt;
    Bgra pic{w_, h_, std::vector<uint8_t>(static_cast<size_t>(w_) * h_ * 4)};
    uint8_t* dp[] = {pic.pixels.data()};
    const int ds[] = {pic.stride()};
    sws_scale(to_bgra_.get(), out->data, out->linesize, 0, h_, dp, ds);
    return pic;
  }

 private:
  int w_, h_;
  int64_t pts_ = 0;
  bool ok_ = false;
  zvff::CodecContextPtr enc_, dec_;
  zvff::SwsPtr to_yuv_, to_bgra_;
};

TEST(ClockStamp, ReadsAfterH264AtLowQualityAndAfterScalingTheDecodedPicture) {
  for (int crf : {30, 35}) {
    H264RoundTrip codec(1280, 720, crf);
    ASSERT_TRUE(codec.ok()) << "libx264 / h264 decoder";
    // Successive frames carry successive stamps, as on a screen at 60 frames a second; the later
    // ones are P frames that code the stamp as a change.
    uint64_t us = 123'456'789'012;
    for (int frame = 0; frame < 8; ++frame, us += 16'667) {
      auto decoded = codec.Pass(StampedPicture(us, 1280, 720));
      ASSERT_TRUE(decoded) << "frame " << frame;
      EXPECT_EQ(Read(*decoded), us % zvstamp::kStampModulus) << "crf " << crf << " frame " << frame;
      EXPECT_EQ(Read(Scale(*decoded, 0.75)), us % zvstamp::kStampModulus) << "crf " << crf << " frame " << frame;
    }
  }
}

TEST(ClockStamp, AnyOneFlippedDataCellGivesNothing) {
  const uint64_t v = 0x123456789A;
  for (int row = 1; row <= zvstamp::kInnerRows; ++row)
    for (int col = 1 + zvstamp::kGuardCells; col < 1 + zvstamp::kGuardCells + zvstamp::kDataCols; ++col) {
      Bgra pic = StampedPicture(v);
      FlipCell(pic, row, col);
      EXPECT_EQ(Read(pic), std::nullopt) << "row " << row << " col " << col;
    }
}

TEST(ClockStamp, DamagedStampsGiveNothing) {
  struct Case {
    const char* name;
    void (*damage)(Bgra&);
  } cases[] = {
      {"flipped guard cell", [](Bgra& p) { FlipCell(p, 2, 3); }},
      {"flipped end guard cell", [](Bgra& p) { FlipCell(p, 1, zvstamp::kGridCols - 3); }},
      {"grey block over the data",
       [](Bgra& p) {
         for (int y = kStampY; y < kStampY + zvstamp::kStampHeightPx; ++y)
           for (int x = kStampX + 10 * kCellPx; x < kStampX + 12 * kCellPx; ++x) p.at(x, y)[0] = p.at(x, y)[1] = p.at(x, y)[2] = 128;
       }},
      {"bottom row cut off",
       [](Bgra& p) {
         for (int y = kStampY + 2 * kCellPx; y < kStampY + zvstamp::kStampHeightPx; ++y)
           for (int x = kStampX; x < kStampX + zvstamp::kStampWidthPx; ++x) p.at(x, y)[0] = p.at(x, y)[1] = p.at(x, y)[2] = 40;
       }},
  };
  for (const auto& c : cases) {
    Bgra pic = StampedPicture(0x0F0F0F0F0F);
    c.damage(pic);
    EXPECT_EQ(Read(pic), std::nullopt) << c.name;
  }
}

TEST(ClockStamp, AStampCutByThePictureEdgeGivesNothing) {
  const Bgra pic = StampedPicture(0x0F0F0F0F0F);
  // Only the left two thirds of the stamp lie inside the picture the reader is given.
  const int cut_width = kStampX + zvstamp::kStampWidthPx * 2 / 3;
  EXPECT_EQ(zvstamp::ReadStamp(pic.pixels.data(), cut_width, pic.height, pic.stride()), std::nullopt);
  // Top half only.
  EXPECT_EQ(zvstamp::ReadStamp(pic.pixels.data(), pic.width, kStampY + 2 * kCellPx, pic.stride()), std::nullopt);
}

TEST(ClockStamp, PicturesWithoutAStampGiveNothing) {
  const Bgra busy = Background(960, 540);
  EXPECT_EQ(Read(busy), std::nullopt);
  Bgra white{64, 64, std::vector<uint8_t>(64 * 64 * 4, 255)};
  EXPECT_EQ(Read(white), std::nullopt);
  EXPECT_EQ(zvstamp::ReadStamp(nullptr, 10, 10, 40), std::nullopt);
}

TEST(ClockStamp, DrawRefusesAStampThatDoesNotFit) {
  Bgra pic = Background(zvstamp::kStampWidthPx + 10, zvstamp::kStampHeightPx + 10);
  const std::vector<uint8_t> before = pic.pixels;
  EXPECT_FALSE(zvstamp::DrawStamp(pic.pixels.data(), pic.width, pic.height, pic.stride(), 11, 0, 5));
  EXPECT_FALSE(zvstamp::DrawStamp(pic.pixels.data(), pic.width, pic.height, pic.stride(), -1, 0, 5));
  EXPECT_EQ(pic.pixels, before);
  EXPECT_TRUE(zvstamp::DrawStamp(pic.pixels.data(), pic.width, pic.height, pic.stride(), 10, 10, 5));
  EXPECT_EQ(Read(pic), 5u);
}

TEST(ClockStamp, UnwrapGivesTheLatestTimeNotAfterNow) {
  const uint64_t m = zvstamp::kStampModulus;
  struct Case {
    uint64_t stamp, now, expected;
  } cases[] = {
      {1000, 5000, 1000},
      {5000, 5000, 5000},
      {m - 10, 3 * m + 5, 3 * m - 10},     // drawn just before the low bits wrapped
      {100, 3 * m + 5000, 3 * m + 100},    // same wrap period
      {(7 * m + 42) % m, 7 * m + 1042, 7 * m + 42},
  };
  for (const auto& c : cases) EXPECT_EQ(zvstamp::UnwrapStamp(c.stamp, c.now), c.expected) << c.stamp << " " << c.now;
}

}  // namespace
