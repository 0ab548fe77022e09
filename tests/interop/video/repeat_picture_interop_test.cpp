// A still screen's repeats, coded without the encoder, must decode as the encoder's last picture again
// and leave the encoder's own pictures exactly as they decode without them. FFmpeg's command-line
// decoder is the judge (with its error checks fatal).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "common/video/repeat_picture.h"
#include "host/encoding/software_encoder.h"
#include "tests/support/run_command.h"

namespace {

using zvvideo::RepeatPicture;
using host::SoftwareEncoder;

constexpr int kW = 320, kH = 240;

// A picture with sharp edges, as text on a screen has, shifted by `seed`.
struct Picture {
  std::vector<uint8_t> y, u, v;
  explicit Picture(int seed) : y(kW * kH), u(kW * kH / 4), v(kW * kH / 4) {
    uint32_t s = 12345u + static_cast<uint32_t>(seed) * 7919u;
    for (int r = 0; r < kH; ++r)
      for (int c = 0; c < kW; ++c) {
        s = s * 1664525u + 1013904223u;
        const bool ink = ((r / 3 + c / 2 + seed) % 7 == 0) || (s >> 28) == 0;
        y[static_cast<size_t>(r) * kW + c] = ink ? 30 : static_cast<uint8_t>(200 + (c + seed) % 40);
      }
    for (size_t i = 0; i < u.size(); ++i) {
      u[i] = static_cast<uint8_t>(100 + (i + static_cast<size_t>(seed)) % 50);
      v[i] = static_cast<uint8_t>(140 + i % 30);
    }
  }
};

struct AccessUnit {
  std::string bytes;
  bool repeat = false;
  bool key = false;
};

// One MD5 a decoded picture, from `ffmpeg -f framemd5`.
std::vector<std::string> DecodedMd5s(const std::string& stream) {
  const auto r = zvtest::RunCommand({"ffmpeg", "-v", "error", "-err_detect", "explode", "-xerror", "-f", "h264", "-i",
                                     "-", "-f", "framemd5", "-"},
                                    stream);
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> md5s;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') md5s.push_back(line.substr(line.rfind(',') + 1));
  return md5s;
}

TEST(RepeatPicture, StillPicturesRepeatAfterTheEncoderSettlesAndDecodeAsTheEncodersOwn) {
  if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  SoftwareEncoder enc(4);
  ASSERT_EQ(enc.Open(kW, kH, kW, kH, SoftwareEncoder::kInitialCrf), SoftwareEncoder::OpenResult::kOk);
  std::vector<AccessUnit> units;
  int64_t pts = 0;
  auto encode = [&](const Picture& p, uint64_t version, bool key) {
    const uint8_t* planes[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int linesizes[3] = {kW, kW / 2, kW / 2};
    AccessUnit unit;
    const int64_t before = enc.repeats();
    ASSERT_TRUE(enc.EncodeLentPicture(planes, linesizes, key, ++pts,
                                      [&](const AVPacket& pkt) {
                                        unit.bytes.append(reinterpret_cast<const char*>(pkt.data),
                                                          static_cast<size_t>(pkt.size));
                                        unit.key = unit.key || (pkt.flags & AV_PKT_FLAG_KEY);
                                      },
                                      version));
    unit.repeat = enc.repeats() == before + 1;
    ASSERT_FALSE(unit.bytes.empty());
    units.push_back(unit);
  };
  const Picture a(0), b(3);
  for (int i = 0; i < 40; ++i) encode(a, 1, i == 0);
  for (int i = 0; i < 30; ++i) encode(b, 2, false);
  encode(b, 2, true);  // a key frame asked for a still picture is the encoder's
  for (int i = 0; i < 20; ++i) encode(b, 2, false);
  encode(a, 0, false);  // content not known: always encoded
  encode(a, 0, false);

  // The first picture and kSettleEncodes more of each content are the encoder's; the rest repeat.
  const int settled = SoftwareEncoder::kSettleEncodes + 1;
  for (size_t i = 0; i < units.size(); ++i) {
    const size_t at_a = i, at_b = i - 40, at_b_key = i - 71;
    bool expect_repeat = false;
    if (i < 40) expect_repeat = static_cast<int>(at_a) >= settled;
    else if (i < 70) expect_repeat = static_cast<int>(at_b) >= settled;
    else if (i > 70 && i < 91) expect_repeat = static_cast<int>(at_b_key) >= settled - 1;
    EXPECT_EQ(units[i].repeat, expect_repeat) << "picture " << i;
    EXPECT_LT(units[i].repeat ? units[i].bytes.size() : 0u, 32u);
  }
  EXPECT_TRUE(units[70].key);

  std::string all, encoded_only;
  for (const AccessUnit& u : units) {
    all += u.bytes;
    if (!u.repeat) encoded_only += u.bytes;
  }
  const std::vector<std::string> with = DecodedMd5s(all), without = DecodedMd5s(encoded_only);
  ASSERT_EQ(with.size(), units.size());
  std::vector<std::string> encoders_own;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i].repeat)
      EXPECT_EQ(with[i], with[i - 1]) << "a repeat changed the picture at " << i;
    else
      encoders_own.push_back(with[i]);
  }
  EXPECT_EQ(encoders_own, without);
  EXPECT_NE(with[39], with[69]);  // the two contents differ on the screen
}

// A stream of another form gets no repeat: the caller encodes.
TEST(RepeatPicture, OnlyStreamsItCanFollowAreRepeated) {
  struct Case {
    const char* name;
    const char* profile;
    int b_frames;
    bool repeats;
  };
  const Case cases[] = {
      {"baseline, as the host encodes", "baseline", 0, true},
      {"main: CABAC", "main", 0, false},
      {"B pictures: picture order counted apart", "main", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    ASSERT_NE(codec, nullptr);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = kW;
    ctx->height = kH;
    ctx->time_base = AVRational{1, 60};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->max_b_frames = c.b_frames;
    av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
    if (c.b_frames == 0) av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "profile", c.profile, 0);
    ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = kW;
    f->height = kH;
    ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
    const Picture p(1);
    for (int r = 0; r < kH; ++r) std::copy_n(&p.y[static_cast<size_t>(r) * kW], kW, f->data[0] + r * f->linesize[0]);
    for (int r = 0; r < kH / 2; ++r) {
      std::copy_n(&p.u[static_cast<size_t>(r) * kW / 2], kW / 2, f->data[1] + r * f->linesize[1]);
      std::copy_n(&p.v[static_cast<size_t>(r) * kW / 2], kW / 2, f->data[2] + r * f->linesize[2]);
    }
    RepeatPicture writer;
    std::vector<uint8_t> out;
    EXPECT_FALSE(writer.Build(&out)) << "nothing seen yet";
    AVPacket* pkt = av_packet_alloc();
    for (int i = 0; i < 6; ++i) {
      f->pts = i;
      ASSERT_EQ(avcodec_send_frame(ctx, i < 5 ? f : nullptr), 0);
      while (avcodec_receive_packet(ctx, pkt) == 0) {
        writer.Observe(pkt->data, static_cast<size_t>(pkt->size));
        av_packet_unref(pkt);
      }
    }
    EXPECT_EQ(writer.Build(&out), c.repeats);
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
  }
}

}  // namespace
