// A still screen's small changes coded without the encoder must decode, in FFmpeg's own decoder, as
// the encoder's last picture with the change added (within the quantiser's error), leave every other
// block exactly as the encoder's, and leave the encoder's next picture as it decodes without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "common/video/changed_picture.h"
#include "common/video/repeat_picture.h"
#include "host/encoding/software_encoder.h"
#include "tests/support/run_command.h"

namespace {

using host::SoftwareEncoder;
using zvvideo::RepeatPicture;
using zvvideo::YuvView;
constexpr auto kBuilt = zvvideo::ChangedPictureResult::kBuilt;
constexpr auto kTooLarge = zvvideo::ChangedPictureResult::kTooLarge;
constexpr auto kRefused = zvvideo::ChangedPictureResult::kRefused;

// Not a whole number of macroblocks high: the last row of blocks is cropped.
constexpr int kW = 336, kH = 232;
constexpr int kWidthMbs = 21, kHeightMbs = 15;

struct Picture {
  std::vector<uint8_t> planes[3];
  Picture() {
    planes[0].resize(kW * kH);
    planes[1].resize(kW * kH / 4);
    planes[2].resize(kW * kH / 4);
    uint32_t s = 99u;
    for (int r = 0; r < kH; ++r)
      for (int c = 0; c < kW; ++c) {
        s = s * 1664525u + 1013904223u;
        const bool ink = ((r / 3 + c / 2) % 7 == 0) || (s >> 28) == 0;
        planes[0][static_cast<size_t>(r) * kW + c] = ink ? 30 : static_cast<uint8_t>(180 + (c + r) % 50);
      }
    for (size_t i = 0; i < planes[1].size(); ++i) {
      planes[1][i] = static_cast<uint8_t>(100 + i % 50);
      planes[2][i] = static_cast<uint8_t>(140 + (i / 7) % 30);
    }
  }
  uint8_t& Y(int x, int y) { return planes[0][static_cast<size_t>(y) * kW + x]; }
  uint8_t& C(int p, int x, int y) { return planes[p][static_cast<size_t>(y) * (kW / 2) + x]; }
  YuvView View() const {
    YuvView v;
    for (int i = 0; i < 3; ++i) {
      v.planes[i] = planes[i].data();
      v.linesizes[i] = i == 0 ? kW : kW / 2;
    }
    v.width = kW;
    v.height = kH;
    return v;
  }
};

// Text drawn over a rectangle, as typing does: dark strokes on the light background.
void DrawText(Picture* p, int x0, int y0, int w, int h, int seed) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x)
      if (((x * 7 + y * 3 + seed) % 5) < 2) p->Y(x, y) = static_cast<uint8_t>(20 + (x + seed) % 30);
}

// The decoded pictures of an Annex B stream, as FFmpeg's command-line decoder gives them.
std::vector<std::vector<uint8_t>> Decode(const std::string& stream) {
  const auto r = zvtest::RunCommand({"ffmpeg", "-v", "error", "-err_detect", "explode", "-xerror", "-f", "h264", "-i",
                                     "-", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"},
                                    stream);
  EXPECT_EQ(r.exit_code, 0);
  const size_t size = kW * kH * 3 / 2;
  std::vector<std::vector<uint8_t>> pictures;
  for (size_t at = 0; at + size <= r.out.size(); at += size)
    pictures.emplace_back(r.out.begin() + static_cast<ptrdiff_t>(at), r.out.begin() + static_cast<ptrdiff_t>(at + size));
  return pictures;
}

struct Plane {
  int offset, width, height, mb;
};
constexpr Plane kPlanes[3] = {{0, kW, kH, 16}, {kW * kH, kW / 2, kH / 2, 8}, {kW * kH * 5 / 4, kW / 2, kH / 2, 8}};

class ChangedPictureTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_EQ(enc_.Open(kW, kH, kW, kH, SoftwareEncoder::kInitialCrf), SoftwareEncoder::OpenResult::kOk);
  }
  // The encoder's own picture (by default of content unknown to it, so it always encodes).
  void Encode(const Picture& p, bool key, uint64_t version = 0) {
    const YuvView v = p.View();
    ASSERT_TRUE(enc_.EncodeLentPicture(v.planes, v.linesizes, key, ++pts_, [&](const AVPacket& pkt) {
      stream_.Observe(pkt.data, static_cast<size_t>(pkt.size));
      bytes_.append(reinterpret_cast<const char*>(pkt.data), static_cast<size_t>(pkt.size));
    }, version));
    ++pictures_;
  }
  SoftwareEncoder enc_{2};
  RepeatPicture stream_;
  std::string bytes_;
  int pictures_ = 0;
  int64_t pts_ = 0;
};

TEST_F(ChangedPictureTest, ChangedBlocksDecodeAsTheEncodersPictureWithTheChangeAdded) {
  const Picture a;
  for (int i = 0; i < 12; ++i) Encode(a, i == 0);
  Picture b = a;
  DrawText(&b, 37, 21, 70, 19, 1);                            // across block edges
  for (int y = 64; y < 80; ++y)                               // one block turned white: a stamp's cell
    for (int x = 160; x < 176; ++x) b.Y(x, y) = 235;
  DrawText(&b, kW - 9, kH - 5, 9, 5, 2);                      // the cropped corner
  b.C(1, 50, 60) = static_cast<uint8_t>(b.C(1, 50, 60) + 40);  // chroma alone
  b.Y(300, 100) = static_cast<uint8_t>(b.Y(300, 100) + 1);     // too small to show at any QP used

  std::set<int> expected;
  for (int y = 21 / 16; y <= 39 / 16; ++y)
    for (int x = 37 / 16; x <= 106 / 16; ++x) expected.insert(y * kWidthMbs + x);
  expected.insert(4 * kWidthMbs + 10);
  expected.insert((kHeightMbs - 1) * kWidthMbs + kWidthMbs - 1);
  expected.insert(7 * kWidthMbs + 6);
  expected.insert(6 * kWidthMbs + 18);
  std::vector<int> blocks;
  for (const bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable digests" : "this processor's digests");
    std::vector<uint64_t> before, now;
    zvvideo::HashMacroblocks(a.View(), &before, portable);
    zvvideo::HashMacroblocks(b.View(), &now, portable);
    ASSERT_EQ(before.size(), static_cast<size_t>(kWidthMbs * kHeightMbs));
    ASSERT_TRUE(zvvideo::FindChangedMacroblocks(now, before, 1000, &blocks));
    EXPECT_EQ(std::set<int>(blocks.begin(), blocks.end()), expected);
    EXPECT_TRUE(std::is_sorted(blocks.begin(), blocks.end()));
    std::vector<int> few;
    EXPECT_FALSE(zvvideo::FindChangedMacroblocks(now, before, 5, &few)) << "more than the limit";
  }

  std::vector<uint8_t> patch;
  ASSERT_EQ(zvvideo::BuildChangedPicture(stream_, blocks, b.View(), a.View(), 22, &patch), kBuilt);
  std::vector<uint8_t> cut;
  EXPECT_EQ(zvvideo::BuildChangedPicture(stream_, blocks, b.View(), a.View(), 22, &cut, patch.size() - 1), kTooLarge);
  EXPECT_EQ(zvvideo::BuildChangedPicture(stream_, blocks, b.View(), a.View(), 22, &cut, patch.size()), kBuilt);
  const std::string without = bytes_;
  bytes_.append(reinterpret_cast<const char*>(patch.data()), patch.size());
  const std::string with_patch = bytes_;
  std::vector<uint8_t> nothing;
  ASSERT_EQ(zvvideo::BuildChangedPicture(stream_, {}, b.View(), a.View(), 22, &nothing), kBuilt);
  bytes_.append(reinterpret_cast<const char*>(nothing.data()), nothing.size());
  // The encoder goes on from its own last picture.
  Encode(b, false);
  const std::string encoder_only = without + bytes_.substr(with_patch.size() + nothing.size());

  const auto decoded = Decode(bytes_);
  ASSERT_EQ(decoded.size(), static_cast<size_t>(pictures_ + 2));
  const std::vector<uint8_t>& last = decoded[11];
  const std::vector<uint8_t>& changed = decoded[12];
  EXPECT_EQ(decoded[13], last) << "no blocks: the encoder's picture again";
  const auto own = Decode(encoder_only);
  ASSERT_EQ(own.size(), static_cast<size_t>(pictures_));
  EXPECT_EQ(own.back(), decoded.back()) << "the encoder's next picture decodes as without the changes";

  // Every block outside the change is the encoder's, to the bit; inside, the encoder's plus the change.
  double err2 = 0;
  int count = 0, worst = 0;
  for (int p = 0; p < 3; ++p) {
    const Plane& pl = kPlanes[p];
    const YuvView va = a.View(), vb = b.View();
    for (int y = 0; y < pl.height; ++y)
      for (int x = 0; x < pl.width; ++x) {
        const size_t at = static_cast<size_t>(pl.offset + y * pl.width + x);
        const int mb = (y / pl.mb) * kWidthMbs + x / pl.mb;
        if (!expected.count(mb)) {
          ASSERT_EQ(changed[at], last[at]) << "plane " << p << " at " << x << "," << y;
          continue;
        }
        const int want = std::clamp(last[at] + vb.planes[p][y * vb.linesizes[p] + x] - va.planes[p][y * va.linesizes[p] + x], 0, 255);
        const int d = changed[at] - want;
        err2 += d * d;
        worst = std::max(worst, std::abs(d));
        ++count;
      }
  }
  const double psnr = 10 * std::log10(255.0 * 255.0 / (err2 / count));
  EXPECT_GT(psnr, 38.0) << "worst " << worst;
  EXPECT_LE(worst, 40);
  // The white block is uniform: what the decoder shows there is close to white.
  const int white = changed[static_cast<size_t>(70 * kW + 168)];
  EXPECT_NEAR(white, std::clamp(last[static_cast<size_t>(70 * kW + 168)] + 235 - a.planes[0][70 * kW + 168], 0, 255), 6);
  RecordProperty("psnr", std::to_string(psnr));
  RecordProperty("bytes", std::to_string(patch.size()));
}

// Digests taken again where a picture changed are the digests of the whole changed picture.
TEST(MacroblockDigests, TakenWhereThePictureChangedTheyAreThoseOfTheWholePicture) {
  using zvvideo::SampleRect;
  struct Case {
    const char* what;
    std::vector<SampleRect> rects;
  };
  const Case cases[] = {
      {"one inside a block", {{37, 21, 5, 3}}},
      {"across block edges", {{30, 10, 70, 40}}},
      {"the cropped corner", {{kW - 9, kH - 5, 9, 5}}},
      {"partly outside the picture", {{kW - 4, -6, 30, 20}}},
      {"several, one of them empty", {{0, 0, 1, 1}, {200, 100, 0, 9}, {160, 64, 16, 16}, {100, 200, 40, 30}}},
  };
  for (const bool portable : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (portable ? ", portable digests" : ""));
      const Picture before;
      Picture after = before;
      for (const SampleRect& r : c.rects)
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, kH); ++y)
          for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, kW); ++x) {
            after.Y(x, y) = static_cast<uint8_t>(after.Y(x, y) ^ 0x5A);
            after.C(1 + (x + y) % 2, x / 2, y / 2) = static_cast<uint8_t>(after.C(1 + (x + y) % 2, x / 2, y / 2) + 3);
          }
      std::vector<uint64_t> whole, rehashed, unchanged;
      zvvideo::HashMacroblocks(after.View(), &whole, portable);
      zvvideo::HashMacroblocks(before.View(), &rehashed, portable);
      unchanged = rehashed;
      zvvideo::RehashMacroblocks(after.View(), c.rects, &rehashed, portable);
      EXPECT_EQ(rehashed, whole);
      EXPECT_NE(rehashed, unchanged) << "the change shows in the digests";
    }
  }
}

TEST_F(ChangedPictureTest, RefusesWhatItCannotCode) {
  const Picture a;
  std::vector<uint8_t> out;
  EXPECT_EQ(zvvideo::BuildChangedPicture(stream_, {}, a.View(), a.View(), 22, &out), kRefused) << "nothing seen yet";
  for (int i = 0; i < 3; ++i) Encode(a, i == 0);
  struct Case {
    const char* name;
    std::vector<int> blocks;
    int qp;
    int width;
    bool ok;
  };
  const Case cases[] = {
      {"as the stream is", {0, 5, 40}, 22, kW, true},
      {"QP below the standard's", {0}, -1, kW, false},
      {"QP above the standard's", {0}, 52, kW, false},
      {"a block twice", {3, 3}, 22, kW, false},
      {"blocks out of order", {9, 4}, 22, kW, false},
      {"a block past the picture", {kWidthMbs * kHeightMbs}, 22, kW, false},
      {"another size than the stream's", {0}, 22, kW - 32, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YuvView v = a.View();
    v.width = c.width;
    EXPECT_EQ(zvvideo::BuildChangedPicture(stream_, c.blocks, v, v, c.qp, &out), c.ok ? kBuilt : kRefused);
  }
}

double Psnr(const std::vector<uint8_t>& decoded, const Picture& source) {
  double err2 = 0;
  for (int p = 0; p < 3; ++p) {
    const Plane& pl = kPlanes[p];
    for (int i = 0; i < pl.width * pl.height; ++i) {
      const int d = decoded[static_cast<size_t>(pl.offset + i)] - source.planes[p][static_cast<size_t>(i)];
      err2 += d * d;
    }
  }
  return 10 * std::log10(255.0 * 255.0 / (err2 / (kW * kH * 3 / 2)));
}

// Through the encoder: what it codes itself, what x264 codes, and that the stream decodes as the screen.
TEST_F(ChangedPictureTest, TheEncoderCodesSmallChangesItselfOnceX264HasRefinedItsPicture) {
  enum Kind { kX264, kRepeat, kChanged };
  struct Unit {
    std::string bytes;
    Kind kind;
    const Picture* source;
    bool key = false;
  };
  std::vector<Unit> units;
  auto encode = [&](const Picture& p, uint64_t version) {
    const YuvView v = p.View();
    const int64_t repeats = enc_.repeats(), changed = enc_.changed_pictures();
    Unit u{{}, kX264, &p};
    ASSERT_TRUE(enc_.EncodeLentPicture(v.planes, v.linesizes, units.empty(), ++pts_,
                                       [&](const AVPacket& pkt) {
                                         u.key = u.key || (pkt.flags & AV_PKT_FLAG_KEY) != 0;
                                         u.bytes.append(reinterpret_cast<const char*>(pkt.data),
                                                        static_cast<size_t>(pkt.size));
                                       },
                                       version));
    if (enc_.repeats() > repeats) u.kind = kRepeat;
    if (enc_.changed_pictures() > changed) u.kind = kChanged;
    units.push_back(u);
  };
  const Picture a;
  Picture base = a;  // a one-block change of a: the first small change
  DrawText(&base, 250, 180, 6, 6, 6);
  Picture typed = base, typed_more = base;
  DrawText(&typed, 40, 30, 50, 14, 1);
  typed_more = typed;
  DrawText(&typed_more, 90, 30, 40, 14, 3);
  Picture b = a;  // a change everywhere: the encoder's
  for (auto& y : b.planes[0]) y = static_cast<uint8_t>(255 - y);
  Picture b_typed = b, b_typed_more = b;
  DrawText(&b_typed, 200, 150, 30, 14, 4);
  b_typed_more = b_typed;
  DrawText(&b_typed_more, 10, 200, 30, 14, 5);

  const int settle = SoftwareEncoder::kSettleEncodes, still = SoftwareEncoder::kChangedSettle;
  std::vector<Kind> want;
  auto expect = [&](int n, Kind k) { want.insert(want.end(), static_cast<size_t>(n), k); };
  for (int i = 0; i < settle + 3; ++i) encode(a, 1);
  expect(settle + 1, kX264);
  expect(2, kRepeat);
  // The first small change starts the host's decoder of x264's pictures: x264 codes it as a key frame,
  // which the decoder starts from, and refines it.
  const size_t started = units.size();
  for (int i = 0; i < settle + 2; ++i) encode(base, 8);
  expect(settle + 1, kX264);
  expect(1, kRepeat);
  const size_t first_changed = units.size();
  encode(typed, 2);
  encode(typed, 2);  // the same content again: the same changed picture
  encode(typed_more, 3);
  encode(base, 4);   // back to what x264 coded: its picture again
  expect(3, kChanged);
  expect(1, kRepeat);
  encode(b, 5);
  for (int i = 0; i < settle; ++i) encode(b_typed, 6);  // x264 refines a change it coded
  encode(b_typed_more, 7);
  expect(settle + 1, kX264);
  expect(1, kChanged);
  // Shown long enough, the changed picture is a still screen again: x264 refines it, then repeats it.
  for (int i = 1; i < still + settle + 2; ++i) encode(b_typed_more, 7);
  expect(still - 1, kChanged);
  expect(settle + 1, kX264);
  expect(1, kRepeat);
  ASSERT_EQ(units.size(), want.size());
  for (size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(units[i].kind, want[i]) << "picture " << i;
    EXPECT_EQ(units[i].key, i == 0 || i == started) << "picture " << i;
  }
  EXPECT_EQ(units[first_changed].bytes, units[first_changed + 1].bytes);

  std::string all, x264_only;
  for (const Unit& u : units) {
    all += u.bytes;
    if (u.kind == kX264) x264_only += u.bytes;
  }
  const auto decoded = Decode(all), own = Decode(x264_only);
  ASSERT_EQ(decoded.size(), units.size());
  std::vector<std::vector<uint8_t>> x264_pictures;
  std::vector<double> changed_psnr;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i].kind == kX264) x264_pictures.push_back(decoded[i]);
    // Every picture shows its screen about as well as x264's refined pictures do.
    const bool first = i == 0 || i == started || i == first_changed + 4;  // key frames, and the change to b
    EXPECT_GT(Psnr(decoded[i], *units[i].source), first ? 25.0 : 33.0) << "picture " << i;
    if (units[i].kind == kChanged) changed_psnr.push_back(Psnr(decoded[i], *units[i].source));
  }
  EXPECT_EQ(x264_pictures, own) << "x264's pictures decode as without the others";
  // x264's refinement takes the still screen at least as far as the changed picture had it.
  EXPECT_GE(Psnr(decoded.back(), b_typed_more) + 0.5, changed_psnr.back());
}

// A screen that keeps x264 busy stops the host decoding x264's pictures; the next small change is then
// x264's, as a key frame, and the changed pictures after it show the screen again.
TEST_F(ChangedPictureTest, AfterABusyScreenAKeyFrameStartsTheChangedPicturesAgain) {
  const Picture a;
  // Each busy picture a level brighter everywhere: a change of every block, but no new scene to x264.
  std::vector<Picture> busy(SoftwareEncoder::kBusyEncodes + 5, a);
  for (size_t i = 0; i < busy.size(); ++i)
    for (auto& y : busy[i].planes[0]) y = static_cast<uint8_t>(std::min(255, y + static_cast<int>(i) + 1));
  Picture typed = busy.back(), typed_more = busy.back();
  DrawText(&typed, 40, 30, 50, 14, 1);
  typed_more = typed;
  DrawText(&typed_more, 90, 30, 40, 14, 3);
  struct Unit {
    bool key, changed;
  };
  std::vector<Unit> units;
  uint64_t version = 0;
  auto encode = [&](const Picture& p, bool key, bool same) {
    const int64_t changed = enc_.changed_pictures();
    bool key_packet = false;
    const YuvView v = p.View();
    if (!same) ++version;
    ASSERT_TRUE(enc_.EncodeLentPicture(v.planes, v.linesizes, key, ++pts_, [&](const AVPacket& pkt) {
      key_packet = key_packet || (pkt.flags & AV_PKT_FLAG_KEY) != 0;
      bytes_.append(reinterpret_cast<const char*>(pkt.data), static_cast<size_t>(pkt.size));
    }, version));
    units.push_back({key_packet, enc_.changed_pictures() > changed});
  };
  Picture dot = a, dot_more = a;  // small changes of a, which start the host's decoder
  DrawText(&dot, 250, 180, 6, 6, 6);
  dot_more = dot;
  DrawText(&dot_more, 20, 20, 6, 6, 7);
  encode(a, true, false);
  for (int i = 0; i < SoftwareEncoder::kSettleEncodes; ++i) encode(a, false, true);
  encode(dot, false, false);
  for (int i = 0; i < SoftwareEncoder::kSettleEncodes; ++i) encode(dot, false, true);
  encode(dot_more, false, false);
  ASSERT_TRUE(units[SoftwareEncoder::kSettleEncodes + 1].key) << "the first small change starts the decoder";
  ASSERT_TRUE(units.back().changed) << "which the next small change is coded against";
  const size_t busy_from = units.size();
  for (const Picture& p : busy) encode(p, false, false);
  for (int i = 0; i < SoftwareEncoder::kSettleEncodes; ++i) encode(busy.back(), false, true);
  const size_t small = units.size();
  encode(typed, false, false);
  for (int i = 0; i < SoftwareEncoder::kSettleEncodes; ++i) encode(typed, false, true);
  encode(typed_more, false, false);
  for (size_t i = busy_from; i < small; ++i) EXPECT_FALSE(units[i].key || units[i].changed) << "picture " << i;
  EXPECT_TRUE(units[small].key) << "the first small change after the busy screen is a key frame";
  EXPECT_FALSE(units[small].changed);
  EXPECT_TRUE(units.back().changed) << "and the next small change a changed picture again";

  const auto decoded = Decode(bytes_);
  ASSERT_EQ(decoded.size(), units.size());
  EXPECT_GT(Psnr(decoded.back(), typed_more), 33.0);
}

// Few blocks, but too many bytes: x264 codes the change and refines it briefly. The picture is
// larger than the fixture's, so that a change under the block limit can pass the bytes allowed.
TEST(ChangedPictureBytesTest, AChangeOfFewBlocksButManyBytesGoesToX264) {
  constexpr int w = 640, h = 480;
  SoftwareEncoder enc(2);
  ASSERT_EQ(enc.Open(w, h, w, h, SoftwareEncoder::kInitialCrf), SoftwareEncoder::OpenResult::kOk);
  using Yuv = std::array<std::vector<uint8_t>, 3>;
  const Yuv base = {std::vector<uint8_t>(w * h, 200), std::vector<uint8_t>(w * h / 4, 128),
                    std::vector<uint8_t>(w * h / 4, 128)};
  std::vector<int> kinds;
  auto encode = [&](const Yuv& p, bool key, uint64_t version) {
    const int64_t changed = enc.changed_pictures();
    size_t bytes = 0;
    const uint8_t* planes[3] = {p[0].data(), p[1].data(), p[2].data()};
    const int linesizes[3] = {w, w / 2, w / 2};
    ASSERT_TRUE(enc.EncodeLentPicture(planes, linesizes, key, static_cast<int64_t>(kinds.size()) + 1,
                                      [&](const AVPacket& pkt) { bytes += static_cast<size_t>(pkt.size); }, version));
    kinds.push_back(enc.changed_pictures() > changed ? 1 : 0);
    if (kinds.back() == 1) {
      EXPECT_LE(bytes, SoftwareEncoder::kMaxChangedBytes);
    }
  };
  for (int i = 0; i < SoftwareEncoder::kSettleEncodes + 1; ++i) encode(base, i == 0, 1);
  // A small change starts the host's decoder (x264 codes it as a key frame), and x264 refines it.
  Yuv dot = base;
  for (int y = 400; y < 404; ++y)
    for (int x = 600; x < 604; ++x) dot[0][static_cast<size_t>(y) * w + x] = 20;
  for (int i = 0; i < SoftwareEncoder::kSettleEncodes + 1; ++i) encode(dot, false, 4);
  // 10 x 6 blocks of noise in every plane: under the block limit, over the bytes.
  ASSERT_LE(60, (w / 16) * (h / 16) / SoftwareEncoder::kChangedShare);
  Yuv noisy = dot;
  uint32_t s = 7;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 160; ++x) {
      s = s * 1664525u + 1013904223u;
      noisy[0][static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(s >> 24);
      if (x % 2 == 0 && y % 2 == 0) {
        noisy[1][static_cast<size_t>(y / 2) * (w / 2) + x / 2] = static_cast<uint8_t>(s >> 16);
        noisy[2][static_cast<size_t>(y / 2) * (w / 2) + x / 2] = static_cast<uint8_t>(s >> 8);
      }
    }
  Yuv noisy_typed = noisy;
  for (int y = 300; y < 310; ++y)
    for (int x = 400; x < 420; ++x) noisy_typed[0][static_cast<size_t>(y) * w + x] = 20;
  kinds.clear();
  encode(noisy, false, 2);
  for (int i = 0; i < SoftwareEncoder::kRefineSmallChange; ++i) encode(noisy, false, 2);
  encode(noisy_typed, false, 3);
  std::vector<int> want(static_cast<size_t>(SoftwareEncoder::kRefineSmallChange) + 1, 0);
  want.push_back(1);
  EXPECT_EQ(kinds, want);
}

// A small object that x264 coded moving, and that then moves on in changed pictures: where it stood,
// the viewer must show the screen, not x264's error around the object there.
TEST_F(ChangedPictureTest, AMovingObjectLeavesNothingWhereItWas) {
  const Picture a;
  Picture b = a;  // a change everywhere: the encoder's, and refined
  for (auto& y : b.planes[0]) y = static_cast<uint8_t>(255 - y);
  auto with_object = [&](int x0, int y0) {
    EXPECT_TRUE(x0 >= 0 && y0 >= 0 && x0 + 21 <= kW && y0 + 21 <= kH);
    Picture p = b;
    for (int y = y0; y < y0 + 21; ++y)
      for (int x = x0; x < x0 + 21; ++x) {
        const bool ring = std::abs(x - x0 - 10) + std::abs(y - y0 - 10) > 7;
        p.Y(x, y) = ring ? 250 : 10;
        p.C(1, x / 2, y / 2) = ring ? 40 : 220;
      }
    return p;
  };
  std::vector<Picture> shown;
  std::vector<int> kinds;
  uint64_t version = 0;
  auto encode = [&](const Picture& p, bool key) {
    const int64_t changed = enc_.changed_pictures();
    shown.push_back(p);
    const YuvView v = p.View();
    ASSERT_TRUE(enc_.EncodeLentPicture(v.planes, v.linesizes, key, ++pts_, [&](const AVPacket& pkt) {
      bytes_.append(reinterpret_cast<const char*>(pkt.data), static_cast<size_t>(pkt.size));
    }, ++version));
    kinds.push_back(enc_.changed_pictures() > changed ? 1 : 0);
  };
  encode(a, true);
  // A small change starts the host's decoder: x264 codes it as a key frame.
  for (int i = 0; i < SoftwareEncoder::kSettleEncodes; ++i) encode(a, false);
  Picture dot = a;
  DrawText(&dot, 250, 180, 6, 6, 6);
  encode(dot, false);
  // The object moves while x264 codes it: its last place in x264's picture is coded once.
  for (int i = 0; i < SoftwareEncoder::kSettleEncodes; ++i) encode(with_object(37 + 3 * i, 41 + 2 * i), false);
  const int last_x = 37 + 3 * (SoftwareEncoder::kSettleEncodes - 1), last_y = 41 + 2 * (SoftwareEncoder::kSettleEncodes - 1);
  const size_t first_changed = kinds.size();
  const int run = SoftwareEncoder::kChangedRun;
  for (int i = 1; i <= run + 3; ++i) encode(with_object(last_x + (13 * i) % 220, last_y + (5 * i) % 130), false);
  // Its later moves are changed pictures, with one picture of x264's among them so that x264's own
  // picture is refined where the object moved last.
  std::vector<int> want(static_cast<size_t>(run), 1);
  want.push_back(0);
  want.insert(want.end(), 2, 1);
  EXPECT_EQ(std::vector<int>(kinds.begin() + static_cast<ptrdiff_t>(first_changed), kinds.end()), want);

  const auto decoded = Decode(bytes_);
  ASSERT_EQ(decoded.size(), shown.size());
  // The blocks around the object's last place in x264's picture, luma only.
  auto worst_error = [&](size_t i) {
    int worst = 0;
    for (int y = last_y / 16 * 16; y < std::min(kH, (last_y + 21) / 16 * 16 + 16); ++y)
      for (int x = last_x / 16 * 16; x < std::min(kW, (last_x + 21) / 16 * 16 + 16); ++x)
        worst = std::max(worst, std::abs(decoded[i][static_cast<size_t>(y) * kW + x] - shown[i].planes[0][static_cast<size_t>(y) * kW + x]));
    return worst;
  };
  const int x264s = worst_error(first_changed - 1);
  for (size_t i = first_changed; i < first_changed + static_cast<size_t>(run); ++i)
    EXPECT_LE(worst_error(i), 3) << "picture " << i << " (x264's own picture there: " << x264s << ")";
}

// Told where the screen changed, the encoder reads only there, and codes what it codes without being told.
TEST(ChangedPictureHintTest, WhereThePictureChangedGivesTheSameStreamAsReadingItWhole) {
  if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  using Change = SoftwareEncoder::PictureChange;
  SoftwareEncoder told(2), untold(2);
  ASSERT_EQ(told.Open(kW, kH, kW, kH, SoftwareEncoder::kInitialCrf), SoftwareEncoder::OpenResult::kOk);
  ASSERT_EQ(untold.Open(kW, kH, kW, kH, SoftwareEncoder::kInitialCrf), SoftwareEncoder::OpenResult::kOk);
  std::string told_bytes, untold_bytes;
  Picture screen;
  uint64_t version = 1;
  int64_t pts = 0;
  auto encode = [&](const Change* change) {
    const YuvView v = screen.View();
    ++pts;
    ASSERT_TRUE(told.EncodeLentPicture(v.planes, v.linesizes, pts == 1, pts, [&](const AVPacket& pkt) {
      told_bytes.append(reinterpret_cast<const char*>(pkt.data), static_cast<size_t>(pkt.size));
    }, version, change));
    ASSERT_TRUE(untold.EncodeLentPicture(v.planes, v.linesizes, pts == 1, pts, [&](const AVPacket& pkt) {
      untold_bytes.append(reinterpret_cast<const char*>(pkt.data), static_cast<size_t>(pkt.size));
    }, version));
  };
  // Text typed into the screen, one rectangle a picture, as the capture reports it.
  auto type = [&](int x, int y, int w, int h, int seed, uint64_t since) {
    DrawText(&screen, x, y, w, h, seed);
    ++version;
    const Change change{since, {{x, y, w, h}}};
    encode(&change);
  };
  encode(nullptr);
  for (int i = 0; i < SoftwareEncoder::kSettleEncodes + 1; ++i) encode(nullptr);
  type(250, 180, 6, 6, 6, version);  // the first small change: a key frame, then x264 refines it
  for (int i = 0; i < SoftwareEncoder::kSettleEncodes + 1; ++i) encode(nullptr);
  for (int i = 0; i < 12; ++i) type(20 + 14 * i, 40, 12, 14, i, version);
  for (int i = 0; i < 6; ++i) type(20 + 14 * i, 160, 12, 14, 30 + i, version);
  EXPECT_GE(told.changed_pictures(), 8);
  EXPECT_EQ(told.changed_pictures(), untold.changed_pictures());
  EXPECT_EQ(told_bytes, untold_bytes);
  // Still long enough for x264 to take the picture over and settle it: the next small change is a
  // changed picture.
  for (int i = 0; i < SoftwareEncoder::kChangedSettle + SoftwareEncoder::kSettleEncodes + 2; ++i) encode(nullptr);
  ASSERT_EQ(told_bytes, untold_bytes);
  // A change from a picture the encoder never had: it reads the picture whole, also where the
  // rectangle does not say.
  DrawText(&screen, 150, 120, 40, 14, 21);
  const int64_t settled = told.changed_pictures();
  type(30, 120, 40, 14, 20, version + 100);
  ASSERT_EQ(told.changed_pictures(), settled + 1);
  EXPECT_EQ(told_bytes, untold_bytes);
  // A rectangle that leaves out part of the change hides that part: the hint is trusted, and what it
  // leaves out is what the test checks is read only where told.
  const std::string before = told_bytes;
  DrawText(&screen, 200, 100, 30, 14, 40);
  ++version;
  const Change narrow{version - 1, {{200, 100, 10, 14}}};
  const int64_t changed = told.changed_pictures();
  encode(&narrow);
  ASSERT_EQ(told.changed_pictures(), changed + 1);
  EXPECT_NE(told_bytes, untold_bytes) << "the blocks outside the rectangle were not read";
}

}  // namespace
