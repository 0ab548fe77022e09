// Pictures made and read back by third-party tools: gifsicle assembles the animations, ffmpeg decodes
// every file as the reference our frames must equal (flattened on white, as the player shows them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/animated_gif.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image.h"
#include "platform/ui/image_resources.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ui;

std::string Ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = zvtest::RunCommand(argv);
  EXPECT_EQ(r.exit_code, 0) << args.back();
  return r.out;
}

// Every frame ffmpeg decodes from `path`, as BGRA, one per frame of the file.
std::vector<std::string> FfmpegFrames(const std::string& path, int width, int height) {
  const std::string raw = Ffmpeg({"-i", path, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
  const size_t size = static_cast<size_t>(width) * height * 4;
  std::vector<std::string> frames;
  for (size_t off = 0; off + size <= raw.size(); off += size) frames.push_back(raw.substr(off, size));
  EXPECT_EQ(raw.size() % size, 0u);
  return frames;
}

Surface ToSurface(const std::string& bgra, int width, int height) {
  Surface s(width, height);
  std::copy(bgra.begin(), bgra.end(), s.bits());
  return s;
}

std::string Bytes(const Surface& s) { return std::string(s.bits(), s.bits() + static_cast<size_t>(s.stride()) * s.height()); }

// A table of one resource over bytes the test holds.
struct OneResource {
  std::string bytes;
  ResourceEntry entry;
  ResourceTable table{std::span<const ResourceEntry>(&entry, 1)};
  OneResource(std::string b, const char* type, uint32_t id)
      : bytes(std::move(b)), entry{type, id, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()} {}
};

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zvtest::HaveProgram("ffmpeg"));
    ASSERT_TRUE(zvtest::HaveProgram("gifsicle"));
    // Three still pictures in ffmpeg's fixed 3-3-2 palette (pure red is #FC0000 there).
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=40x30:rate=1", "-frames:v", "1", "-pix_fmt", "rgb8", dir_.File("f0.gif")});
    Ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=20x16,drawbox=x=4:y=4:w=10:h=6:color=lime:t=fill", "-frames:v", "1",
            "-pix_fmt", "rgb8", dir_.File("f1.gif")});
    Ffmpeg({"-f", "lavfi", "-i", "color=c=yellow:size=16x12,drawbox=x=2:y=2:w=6:h=6:color=blue:t=fill", "-frames:v",
            "1", "-pix_fmt", "rgb8", dir_.File("f2.gif")});
  }

  std::string Gifsicle(std::vector<std::string> args, const std::string& out) {
    std::vector<std::string> argv = {"gifsicle", "--logical-screen", "40x30"};
    for (auto& a : args) argv.push_back(a.ends_with(".gif") ? dir_.File(a) : a);
    argv.push_back("-o");
    argv.push_back(dir_.File(out));
    EXPECT_EQ(zvtest::RunCommand(argv).exit_code, 0);
    return zvtest::ReadFileBytes(dir_.File(out));
  }

  zvtest::TempDir dir_;
};

TEST_F(ImageTest, AnimationFramesEqualFfmpegsDecodingOnWhiteAndCycle) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      // The second frame's area goes back to transparent before the third; red is see-through in it.
      {"background", {"-d", "10", "f0.gif", "-d", "20", "-D", "background", "-p", "10,8", "-t", "#FC0000", "f1.gif", "-d",
                      "30", "-D", "previous", "-p", "18,14", "--no-transparent", "f2.gif"}},
      // The second frame is taken away again before the third: the third shows over the first alone.
      {"previous", {"-d", "10", "f0.gif", "-d", "20", "-D", "previous", "-p", "10,8", "-t", "#FC0000", "f1.gif", "-d", "30",
                    "-D", "background", "-p", "22,2", "--no-transparent", "f2.gif"}},
      // Interlaced rows come back in order.
      {"interlaced", {"--interlace", "-d", "10", "f0.gif", "-d", "20", "-p", "3,3", "f1.gif", "-d", "30", "f2.gif"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".gif";
    OneResource res(Gifsicle(c.args, file), "GIF", 8818);
    const auto want = FfmpegFrames(dir_.File(file), 40, 30);
    ASSERT_EQ(want.size(), 3u);

    AnimatedGif gif;
    ASSERT_TRUE(gif.LoadFromResource(8818, "GIF", res.table));
    EXPECT_EQ(gif.GetImageSize().width, 40);
    EXPECT_EQ(gif.GetImageSize().height, 30);
    EXPECT_EQ(gif.GetFrameDelay(0), 10u);
    EXPECT_EQ(gif.GetFrameDelay(1), 20u);
    EXPECT_EQ(gif.GetFrameDelay(2), 30u);
    EXPECT_EQ(gif.GetFrameDelay(3), 0u);
    EXPECT_FALSE(gif.NextFrame()) << "no canvas yet";

    gif.SetCanvasSize(40, 30);
    for (uint32_t expected : {1u, 2u, 0u, 1u}) {
      ASSERT_TRUE(gif.NextFrame());
      EXPECT_EQ(gif.current_frame(), expected);
      const Surface reference = FlattenOnto(ToSurface(want[expected], 40, 30), RGB(255, 255, 255));
      EXPECT_EQ(Bytes(gif.canvas()), Bytes(reference)) << "frame " << expected;
    }
  }
}

TEST_F(ImageTest, CanvasLargerThanThePictureShowsItStretchedOnWhite) {
  OneResource res(Gifsicle({"-d", "5", "f0.gif", "-d", "5", "-p", "10,8", "-t", "#FC0000", "f1.gif"}, "two.gif"), "GIF", 1);
  AnimatedGif gif;
  ASSERT_TRUE(gif.LoadFromResource(1, "gif", res.table));
  gif.SetCanvasSize(400, 300);
  ASSERT_TRUE(gif.NextFrame());
  // The middle of each 10x10 block of the canvas shows the picture's pixel (bilinear scaling mixes in
  // a twentieth of the neighbours across and down there: at most a tenth of the value range).
  const Surface reference = FlattenOnto(ToSurface(FfmpegFrames(dir_.File("two.gif"), 40, 30)[1], 40, 30), RGB(255, 255, 255));
  int differing = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const uint32_t got = gif.canvas().Pixel(x * 10 + 5, y * 10 + 5), want = reference.Pixel(x, y);
      for (int k = 0; k < 32; k += 8) differing += std::abs(int((got >> k) & 0xFF) - int((want >> k) & 0xFF)) > 26;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(ImageTest, StillPictureDoesNotPlay) {
  OneResource res(zvtest::ReadFileBytes(dir_.File("f0.gif")), "GIF", 8851);
  AnimatedGif gif;
  EXPECT_FALSE(gif.LoadFromResource(8851, "GIF", res.table));
  EXPECT_EQ(gif.GetImageSize().width, 40);
  gif.SetCanvasSize(40, 30);
  EXPECT_FALSE(gif.NextFrame());
  EXPECT_EQ(gif.GetFrameDelay(0), 0u);
  // Missing resources and wrong types load nothing.
  EXPECT_FALSE(gif.LoadFromResource(8852, "GIF", res.table));
  EXPECT_EQ(LoadImageResource(8851, "PNG", res.table), nullptr);
  ASSERT_NE(LoadImageResource(8851, "GIF", res.table), nullptr);
}

TEST_F(ImageTest, PngDecodesAsFfmpegDoes) {
  struct Case {
    const char* pix_fmt;
    const char* filter;
  };
  const Case cases[] = {
      {"rgba", "testsrc=size=33x17,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*7'"},
      {"rgb24", "testsrc=size=33x17"},
      {"gray", "testsrc=size=33x17"},
      {"ya8", "testsrc=size=33x17,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='Y*15'"},
      {"pal8", "testsrc=size=33x17:duration=0.04,split[a][b];[a]palettegen=max_colors=16[p];[b][p]paletteuse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pix_fmt);
    const std::string file = dir_.File(std::string(c.pix_fmt) + ".png");
    Ffmpeg({"-f", "lavfi", "-i", c.filter, "-frames:v", "1", "-pix_fmt", c.pix_fmt, file});
    const auto want = FfmpegFrames(file, 33, 17);
    ASSERT_EQ(want.size(), 1u);
    OneResource res(zvtest::ReadFileBytes(file), "PNG", 787);
    auto png = LoadPngResource(787, "PNG", res.table);
    ASSERT_NE(png, nullptr);
    ASSERT_EQ(png->width(), 33);
    ASSERT_EQ(png->height(), 17);
    EXPECT_EQ(Bytes(*png), want[0]);
  }
}

TEST_F(ImageTest, TruncatedOrCorruptFilesGiveNull) {
  const std::string gif = Gifsicle({"-d", "10", "f0.gif", "-d", "20", "-p", "10,8", "f1.gif"}, "cut.gif");
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=33x17", "-frames:v", "1", dir_.File("cut.png")});
  const std::string png = zvtest::ReadFileBytes(dir_.File("cut.png"));
  ASSERT_NE(DecodeImage({reinterpret_cast<const uint8_t*>(gif.data()), gif.size()}), nullptr);
  ASSERT_NE(DecodeImage({reinterpret_cast<const uint8_t*>(png.data()), png.size()}), nullptr);
  for (const std::string* whole : {&gif, &png}) {
    // Every cut short of the last byte (the trailer of a GIF, the end chunk of a PNG) fails.
    const size_t keep_end = whole == &gif ? 1 : 12;
    for (size_t n = 0; n + keep_end < whole->size(); ++n) {
      ASSERT_EQ(DecodeImage({reinterpret_cast<const uint8_t*>(whole->data()), n}), nullptr) << n;
    }
  }
  // A 60-byte file claiming a 65535x65535 screen is refused before anything that size is allocated.
  std::string huge = gif;
  huge[6] = huge[7] = huge[8] = huge[9] = '\xff';
  EXPECT_EQ(DecodeImage({reinterpret_cast<const uint8_t*>(huge.data()), huge.size()}), nullptr);
}

TEST_F(ImageTest, FramesReachingOutsideTheScreenAreClipped) {
  const std::string gif = Gifsicle({"-d", "10", "f0.gif", "-d", "20", "-p", "22,16", "f1.gif"}, "clip.gif");
  auto whole = DecodeGif({reinterpret_cast<const uint8_t*>(gif.data()), gif.size()});
  ASSERT_NE(whole, nullptr);
  // The same file with a 30x20 logical screen: every frame is the top-left of the full one.
  std::string small = gif;
  small[6] = 30, small[7] = 0, small[8] = 20, small[9] = 0;
  auto clipped = DecodeGif({reinterpret_cast<const uint8_t*>(small.data()), small.size()});
  ASSERT_NE(clipped, nullptr);
  ASSERT_EQ(clipped->frame_count(), 2u);
  for (size_t f = 0; f < 2; ++f) {
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 30; ++x) ASSERT_EQ(clipped->Frame(f).Pixel(x, y), whole->Frame(f).Pixel(x, y)) << f;
    }
  }
}

TEST(GifColoursTest, IndicesOutsideThePaletteAreTransparent) {
  // 2x1 screen, a two-colour palette (red, blue), one image whose LZW data (code size 2) holds the
  // indices 0 and 3: the 3 has no colour.
  const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,  // screen, 2-entry table
                         0xff, 0, 0, 0, 0, 0xff,                                 // red, blue
                         0x2c, 0, 0, 0, 0, 2, 0, 1, 0, 0,                        // image 2x1 at 0,0
                         2, 2, 0xc4, 0x0a, 0,                                    // codes clear, 0, 3, end
                         0x3b};
  auto image = DecodeGif(gif);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Frame(0).Pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(image->Frame(0).Pixel(1, 0) >> 24, 0u);
  EXPECT_TRUE(image->frame_delays().empty());
}

}  // namespace

namespace {

TEST(DrawImageAlphaTest, BlendsByAlphaAndScales) {
  // A 2x1 picture: opaque red, and blue at alpha 128; drawn 1:1 and doubled over green.
  Surface picture(2, 1);
  const uint8_t px[] = {0, 0, 255, 255, 255, 0, 0, 128};
  std::copy(std::begin(px), std::end(px), picture.bits());
  auto target = std::make_shared<Surface>(8, 4);
  FillSurfaceRect(*target, target->Bounds(), ui::RGB(0, 255, 0));
  HDC dc = CreateSurfaceDC(target);
  ASSERT_TRUE(DrawImageAlpha(dc, 0, 0, 2, 1, picture));
  EXPECT_EQ(target->Pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(target->Pixel(1, 0), 0xFF007F80u);  // half blue over green
  EXPECT_EQ(target->Pixel(2, 0), 0xFF00FF00u);  // outside the picture: untouched
  // Doubled: the outer pixels keep their colours.
  ASSERT_TRUE(DrawImageAlpha(dc, 4, 2, 4, 2, picture));
  EXPECT_EQ(target->Pixel(4, 2), 0xFFFF0000u);
  EXPECT_EQ(target->Pixel(7, 3), 0xFF007F80u);
  EXPECT_FALSE(DrawImageAlpha(dc, 0, 0, 0, 1, picture));
  DeleteDC(dc);
}

}  // namespace
