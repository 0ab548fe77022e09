// The software pipeline on a real X screen: the payloads the sink receives, joined, are an H.264
// Baseline stream that ffprobe reads at the screen size, and its picture matches an xwd grab.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

#include "host/encoding/zav_video_encoding.h"
#include "platform/capture/capture.h"
#include "platform/capture/desktop_duplication.h"
#include "tests/support/run_command.h"
#include "tests/x11/capture/collecting_sink.h"
#include "tests/support/temp_dir.h"
#include "tests/x11/capture/test_screen.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kPipelineW = 640, kPipelineH = 480;

using zvtest::CollectingSink;

double Psnr(const std::string& a, const std::string& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = static_cast<double>(static_cast<uint8_t>(a[i])) - static_cast<uint8_t>(b[i]);
    sum += d * d;
  }
  double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The encoding's parts on the Xvfb screen `display`: full grabs, and duplication when asked.
host::EncodingDeps PipelineDeps(const std::string& display, bool duplication, CollectingSink& sink, zvtest::TempDir& dir) {
  host::EncodingDeps deps;
  deps.capture = platform::CreateX11ScreenCapture(display);
  if (duplication) deps.duplication = platform::CreateX11DesktopDuplication(display);
  deps.frame_sink = &sink;
  deps.settings_path = dir.File("ZAVSettings.ini");
  return deps;
}

// The LAN route, where a quiet screen still delivers every capture.
host::EncodingInitArgs LanArgs() {
  host::EncodingInitArgs args;
  args.connection_type = 1;
  args.viewer_resolution = "1280*720";
  return args;
}

// The screen as xwd sees it and every picture of `stream`, both as RGB.
struct ScreenAndStream {
  std::string screen, decoded;
};
ScreenAndStream DecodeScreenAndStream(const std::string& display, zvtest::TempDir& dir, const std::string& stream) {
  dir.Write("stream.h264", stream);
  EXPECT_EQ(zvtest::RunCommand({"xwd", "-root", "-silent", "-display", display, "-out", dir.File("screen.xwd")}).exit_code, 0);
  EXPECT_EQ(zvtest::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", dir.File("screen.xwd"), "-f", "rawvideo",
                                "-pix_fmt", "rgb24", dir.File("screen.rgb")}).exit_code, 0);
  EXPECT_EQ(zvtest::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", dir.File("stream.h264"), "-f", "rawvideo",
                                "-pix_fmt", "rgb24", dir.File("decoded.rgb")}).exit_code, 0);
  return {dir.Read("screen.rgb"), dir.Read("decoded.rgb")};
}

// Both capture roads: full grabs, and duplication (changed rectangles, converted by the capture).
class VideoPipelineX11Test : public ::testing::TestWithParam<bool> {};

TEST_P(VideoPipelineX11Test, StreamIsBaselineAtScreenSizeAndMatchesTheScreen) {
  const bool duplication = GetParam();
  zvtest::XvfbServer xvfb(kPipelineW, kPipelineH);
  ASSERT_FALSE(xvfb.display().empty());
  Display* dpy = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, kPipelineW, kPipelineH));

  zvtest::TempDir dir;
  CollectingSink sink;
  host::EncodingDeps deps = PipelineDeps(xvfb.display(), duplication, sink, dir);
  ASSERT_NE(deps.capture, nullptr);
  ASSERT_EQ(deps.duplication != nullptr, duplication);
  {
    host::ZAVVideoEncoding encoding(std::move(deps), 11, 1);
    sink.set_encoding(&encoding);
    ASSERT_TRUE(encoding.init(LanArgs()));
    EXPECT_EQ(encoding.GetEncodeType(), 0);
    for (int i = 0; i < 10000 && sink.frames() < 12; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(encoding.IsGdiPathInUse(), !duplication);
    EXPECT_FALSE(encoding.IsBitBltCapture());
    encoding.Shutdown();
  }
  ASSERT_GE(sink.frames(), 12);
  const auto [screen, decoded] = DecodeScreenAndStream(xvfb.display(), dir, sink.stream());

  auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=codec_name,profile,width,height", "-of", "default=nw=1",
                                   dir.File("stream.h264")});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("profile=Constrained Baseline"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("width=640"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("height=480"), std::string::npos) << probe.out;

  // The screen and the last decoded picture.
  const size_t picture = static_cast<size_t>(kPipelineW) * kPipelineH * 3;
  ASSERT_EQ(screen.size(), picture);
  ASSERT_GE(decoded.size(), picture * 12);
  ASSERT_EQ(decoded.size() % picture, 0u);
  const double psnr = Psnr(decoded.substr(decoded.size() - picture), screen);
  RecordProperty("psnr_db", std::to_string(psnr));
  EXPECT_GE(psnr, 35.0);
  XCloseDisplay(dpy);
}

INSTANTIATE_TEST_SUITE_P(Roads, VideoPipelineX11Test, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Duplication" : "FullGrab"; });

// A black desktop is no use to duplication: after ten black checks the session moves to full grabs.
TEST(VideoPipelineBlackX11Test, AnAllBlackScreenMovesTheSoftwarePathToFullGrabs) {
  zvtest::XvfbServer xvfb(kPipelineW, kPipelineH);
  ASSERT_FALSE(xvfb.display().empty());
  Display* dpy = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  XSetWindowBackground(dpy, DefaultRootWindow(dpy), 0);
  XClearWindow(dpy, DefaultRootWindow(dpy));
  XSync(dpy, False);
  zvtest::TempDir dir;
  CollectingSink sink;
  host::EncodingDeps deps = PipelineDeps(xvfb.display(), true, sink, dir);
  ASSERT_NE(deps.duplication, nullptr);
  {
    host::ZAVVideoEncoding encoding(std::move(deps), 11, 1);
    sink.set_encoding(&encoding);
    ASSERT_TRUE(encoding.init(LanArgs()));  // every capture delivers, so the checks come quickly
    EXPECT_FALSE(encoding.IsBitBltCapture());
    for (int i = 0; i < 20000 && !(encoding.IsBitBltCapture() && encoding.IsGdiPathInUse()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(encoding.IsBitBltCapture());
    EXPECT_TRUE(encoding.IsGdiPathInUse());
    const int frames = sink.frames();
    for (int i = 0; i < 10000 && sink.frames() < frames + 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(sink.frames(), frames + 3);  // and goes on sending
    encoding.Shutdown();
  }
  XCloseDisplay(dpy);
}

// The screen converted by swscale (BT.601 limited range, as the wire carries it), against the
// encoder's picture: the largest luma difference, the mean chroma difference, and the largest
// difference of either inside `area` (a flat colour, where the two conversions agree exactly).
struct PictureDifference {
  int luma_max = 255;
  double chroma_mean = 255;
  int area_max = 255;
};

PictureDifference CompareWithSwscale(const zvtest::XwdImage& screen, const AVFrame* pic, int ax, int ay, int aw, int ah) {
  PictureDifference d;
  const int w = pic->width, h = pic->height;
  AVFrame* ref = av_frame_alloc();
  ref->format = AV_PIX_FMT_YUV420P;
  ref->width = w;
  ref->height = h;
  if (av_frame_get_buffer(ref, 0) < 0) return d;
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND,
                                   nullptr, nullptr, nullptr);
  const uint8_t* src[1] = {screen.pixels.data()};
  const int src_stride[1] = {static_cast<int>(screen.stride)};
  sws_scale(sws, src, src_stride, 0, h, ref->data, ref->linesize);
  sws_freeContext(sws);
  d = PictureDifference{0, 0, 0};
  long chroma_sum = 0, chroma_n = 0;
  for (int p = 0; p < 3; ++p) {
    const int pw = p == 0 ? w : w / 2, ph = p == 0 ? h : h / 2, scale = p == 0 ? 1 : 2;
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const int diff = std::abs(pic->data[p][static_cast<size_t>(y) * pic->linesize[p] + x] -
                                  ref->data[p][static_cast<size_t>(y) * ref->linesize[p] + x]);
        if (p == 0) d.luma_max = std::max(d.luma_max, diff);
        else chroma_sum += diff, ++chroma_n;
        // Whole samples inside the area, away from its edges.
        if (x * scale > ax + 1 && (x + 1) * scale < ax + aw - 1 && y * scale > ay + 1 && (y + 1) * scale < ay + ah - 1)
          d.area_max = std::max(d.area_max, diff);
      }
  }
  d.chroma_mean = static_cast<double>(chroma_sum) / static_cast<double>(chroma_n);
  av_frame_free(&ref);
  return d;
}

// On the LAN route a still screen hands the previous image on at every capture, and the encoder's
// picture is then reused as it is. A rectangle drawn after many such frames must still reach the
// picture and the stream; a monitor switch makes the picture anew, and it must be filled again though
// nothing on the screen changes. Each time the picture must equal swscale's conversion of the screen.
TEST(VideoPipelineReuseX11Test, ChangesAfterReusedPicturesAndASwitchReachThePictureAndTheStream) {
  zvtest::XvfbServer xvfb(kPipelineW, kPipelineH);
  ASSERT_FALSE(xvfb.display().empty());
  Display* dpy = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, kPipelineW, kPipelineH));
  zvtest::TempDir dir;
  CollectingSink sink;
  host::EncodingDeps deps = PipelineDeps(xvfb.display(), true, sink, dir);
  ASSERT_NE(deps.duplication, nullptr);
  // The rectangle drawn later: an odd place and size, so its edges split chroma blocks.
  constexpr int kRx = 101, kRy = 77, kRw = 203, kRh = 151;
  auto xwd = [&] {
    auto img = zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-display", xvfb.display(), "-root", "-silent"}).out);
    EXPECT_TRUE(img.has_value());
    return img ? *img : zvtest::XwdImage{};
  };
  AVFrame* pic = av_frame_alloc();
  pic->format = AV_PIX_FMT_YUV420P;
  pic->width = kPipelineW;
  pic->height = kPipelineH;
  ASSERT_GE(av_frame_get_buffer(pic, 0), 0);
  {
    host::ZAVVideoEncoding encoding(std::move(deps), 11, 1);
    sink.set_encoding(&encoding);
    ASSERT_TRUE(encoding.init(LanArgs()));
    auto wait_frames = [&](int more) {
      const int target = sink.frames() + more;
      for (int i = 0; i < 20000 && sink.frames() < target; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return sink.frames() >= target;
    };
    // Waits until the encoder's picture is the screen (the picture follows the screen a capture later).
    auto expect_picture_is_screen = [&](const char* when, bool rectangle) {
      const zvtest::XwdImage screen = xwd();
      PictureDifference d;
      auto same = [&] { return d.luma_max <= 1 && d.chroma_mean <= 1.0 && (!rectangle || d.area_max <= 1); };
      for (int i = 0; i < 2000; ++i) {
        if (encoding.CopySoftwarePicture(pic)) {
          d = CompareWithSwscale(screen, pic, kRx, kRy, kRw, kRh);
          if (same()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_LE(d.luma_max, 1) << when;
      EXPECT_LE(d.chroma_mean, 1.0) << when;
      if (rectangle) {
        EXPECT_LE(d.area_max, 1) << when;
      }
    };
    ASSERT_TRUE(wait_frames(12));  // after the first, every one of these reuses the picture
    expect_picture_is_screen("still screen", false);

    GC gc = XCreateGC(dpy, DefaultRootWindow(dpy), 0, nullptr);
    XSetForeground(dpy, gc, 0x0020d0a0);
    XFillRectangle(dpy, DefaultRootWindow(dpy), gc, kRx, kRy, kRw, kRh);
    XFreeGC(dpy, gc);
    XSync(dpy, False);
    expect_picture_is_screen("rectangle drawn", true);
    ASSERT_TRUE(wait_frames(12));

    ASSERT_TRUE(encoding.SwitchCaptureArea(1, host::MonitorEntry{0, 0, kPipelineW, kPipelineH, "screen"}));
    expect_picture_is_screen("after the switch", true);
    ASSERT_TRUE(wait_frames(12));
    encoding.Shutdown();
  }
  av_frame_free(&pic);
  // The stream's last picture shows the rectangle too.
  const auto [screen, decoded] = DecodeScreenAndStream(xvfb.display(), dir, sink.stream());
  const size_t picture = static_cast<size_t>(kPipelineW) * kPipelineH * 3;
  ASSERT_EQ(screen.size(), picture);
  ASSERT_GE(decoded.size(), picture);
  const std::string last = decoded.substr(decoded.size() - picture);
  EXPECT_GE(Psnr(last, screen), 35.0);
  std::string last_area, screen_area;
  for (int y = kRy; y < kRy + kRh; ++y) {
    const size_t at = (static_cast<size_t>(y) * kPipelineW + kRx) * 3;
    last_area += last.substr(at, kRw * 3);
    screen_area += screen.substr(at, kRw * 3);
  }
  // A flat colour through YUV and back; the picture under it, were it still shown, is far below this.
  EXPECT_GE(Psnr(last_area, screen_area), 30.0);
  XCloseDisplay(dpy);
}

}  // namespace
