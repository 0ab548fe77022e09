// A fake host sends an H.264 stream made by ffmpeg through the session protocol; the pictures go
// through the message handler, the GDI video bitmap and the display window's paint onto a real X
// server, and the window's pixels as xwd grabs them match ffmpeg's own decoding scaled the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/byte_order.h"
#include "base/event.h"
#include "common/protocol/fake_channels.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/session/h264_stream.h"
#include "tests/unit/viewer/session/host_script.h"
#include "tests/unit/viewer/windows/fake_session_window_host.h"
#include "tests/support/xvfb_server.h"
#include "viewer/render/gdi_video_output.h"
#include "viewer/session/monitor_state.h"
#include "viewer/session/recording_screen_update_sink.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/windows/session_windows.h"

namespace {

constexpr int kW = 1366, kH = 768, kFrames = 6;

// The display window paints the session's video bitmap.
class PaintingHost final : public zvtest::FakeSessionWindowHost {
 public:
  void DrawCurrentFrame(ui::HDC dc, const ui::RECT& client) override {
    output.DrawFrame(dc, client, view, state.scroll_x, state.scroll_y);
  }
  viewer::GdiVideoOutput output;
  viewer::ViewFlags view;
};

// The session's frame and display windows on a UI thread of their own.
class Windows {
 public:
  Windows(bool original_view, int client_w, int client_h) {
    base::Event ready;
    thread_ = std::thread([&] {
      using namespace ui;
      viewer::RegisterSessionWindowClasses();
      viewer::SessionWindowState& s = host.state;
      s.remote_width = kW;
      s.remote_height = kH;
      s.connecting_overlay_shown = false;
      host.checked.insert(original_view ? viewer::kMenuOriginal : viewer::kMenuBestFit);
      host.view.original_size = original_view;
      host.view.original_view = original_view;
      auto* as_host = static_cast<viewer::ISessionWindowHost*>(&host);
      s.frame = CreateWindowEx(0, viewer::kFrameWindowClass, "Desk - Zovizuvo", WS_POPUP, 0, 0, client_w, client_h,
                               nullptr, nullptr, nullptr);
      SetWindowLongPtr(s.frame, GWLP_USERDATA, reinterpret_cast<intptr_t>(as_host));
      s.display = CreateWindowEx(0, viewer::kDisplayWindowClass, viewer::kDisplayWindowTitle, WS_CHILD | WS_VISIBLE,
                                 0, 0, 10, 10, s.frame, nullptr, nullptr);
      SetWindowLongPtr(s.display, GWLP_USERDATA, reinterpret_cast<intptr_t>(as_host));
      viewer::PlaceDisplayInFrame(host, true);
      ShowWindow(s.frame, SW_SHOW);
      RECT frame_rect;
      GetWindowRect(s.frame, &frame_rect);
      GetWindowRect(s.display, &display_rect);
      display_rect = RECT{display_rect.left - frame_rect.left, display_rect.top - frame_rect.top,
                          display_rect.right - frame_rect.left, display_rect.bottom - frame_rect.top};
      thread_id_ = GetCurrentThreadId();
      ready.Set();
      MSG m;
      while (GetMessage(&m) > 0) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
      DestroyWindow(s.frame);
    });
    ready.Wait();
  }
  ~Windows() {
    ui::PostThreadMessage(thread_id_, ui::WM_QUIT, 0, 0);
    thread_.join();
  }
  PaintingHost host;
  ui::RECT display_rect;  // in the frame window

 private:
  std::thread thread_;
  ui::DWORD thread_id_ = 0;
};

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgr;  // packed, 3 bytes a pixel
};

// A rectangle of the session frame as xwd writes the window (header, colour map, then rows of pixels).
Picture GrabWithXwd(const std::string& display, const ui::RECT& r) {
  const auto res = zvtest::RunCommand({"xwd", "-display", display, "-name", "Desk - Zovizuvo", "-silent"});
  EXPECT_EQ(res.exit_code, 0);
  const auto* d = reinterpret_cast<const uint8_t*>(res.out.data());
  Picture out;
  if (res.out.size() < 100) return out;
  auto field = [&](int i) { return base::ReadBE32(d + 4 * i); };
  const uint32_t header = field(0), width = field(4), height = field(5), byte_order = field(7), bpp = field(11);
  const uint32_t line = field(12), red = field(14), green = field(15), blue = field(16), ncolors = field(19);
  EXPECT_EQ(bpp, 32u);
  const size_t start = header + static_cast<size_t>(ncolors) * 12;
  if (bpp != 32 || start + static_cast<size_t>(line) * height > res.out.size()) return out;
  auto channel = [](uint32_t v, uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return static_cast<uint8_t>((v >> shift) & 0xFF);
  };
  out.width = r.right - r.left;
  out.height = r.bottom - r.top;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      if (x < 0 || y < 0 || x >= static_cast<int>(width) || y >= static_cast<int>(height)) {
        out.bgr.insert(out.bgr.end(), {0, 0, 0});
        continue;
      }
      const uint8_t* p = d + start + static_cast<size_t>(y) * line + static_cast<size_t>(x) * 4;
      const uint32_t v = byte_order == 0 ? base::ReadLE32(p) : base::ReadBE32(p);
      out.bgr.insert(out.bgr.end(), {channel(v, blue), channel(v, green), channel(v, red)});
    }
  }
  return out;
}

// ffmpeg's decoding of the last picture through `filter`, as packed BGR of width x height.
Picture FfmpegLastPicture(const std::string& path, const std::string& filter, int width, int height) {
  const auto r = zvtest::RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-sws_flags",
                                     "bilinear", "-vf", filter,
                                     "-pix_fmt", "bgr24", "-f", "rawvideo", "-"});
  EXPECT_EQ(r.exit_code, 0);
  Picture p{width, height, {}};
  const size_t size = static_cast<size_t>(width) * height * 3;
  if (r.out.size() >= size) p.bgr.assign(r.out.end() - static_cast<long>(size), r.out.end());
  return p;
}

double Psnr(const Picture& a, const Picture& b) {
  if (a.bgr.size() != b.bgr.size() || a.bgr.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.bgr.size(); ++i) {
    const double diff = double(a.bgr[i]) - double(b.bgr[i]);
    se += diff * diff;
  }
  return se == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * double(a.bgr.size()) / se);
}

class VideoToWindowX11Test : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new zvtest::TempDir;
    stream_ = new zvtest::EncodedStream(zvtest::MakeStream(dir_->path(), kW, kH, kFrames));
  }
  static void TearDownTestSuite() {
    delete stream_;
    delete dir_;
  }
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xwd", "ffmpeg"})
      if (!zvtest::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    ASSERT_TRUE(xvfb_.ok());
    ui::SetBackendFactory(ui::X11Backend::Factory(xvfb_.display()));
  }
  void TearDown() override { ui::SetBackendFactory(nullptr); }

  static zvtest::TempDir* dir_;
  static zvtest::EncodedStream* stream_;
  zvtest::XvfbServer xvfb_{1600, 1000};
};
zvtest::TempDir* VideoToWindowX11Test::dir_;
zvtest::EncodedStream* VideoToWindowX11Test::stream_;

TEST_P(VideoToWindowX11Test, HostPicturesAppearInTheDisplayWindow) {
  const bool original = GetParam();
  ASSERT_EQ(stream_->frames.size(), static_cast<size_t>(kFrames));
  Windows windows(original, 1000, 640);
  PaintingHost& host = windows.host;
  host.output.OnMonitorChanged(kW, kH);
  EXPECT_EQ(host.output.framebuffer_width(), 1356);

  // The fake host's end: message 64 frames on the LAN socket into the handler's listener.
  protocol::FakeByteStream lan;
  viewer::RecordingScreenUpdateSink sink;
  base::Event drawn{base::ResetKind::kManual};
  int pictures = 0;
  // As the session does: the decoder's picture goes into the bitmap band by band.
  sink.on_video_rows = [&](viewer::BgraRowSource& rows) {
    host.output.UpdateVideoBitmap(rows, true, host.state.display);
    if (++pictures == kFrames) drawn.Set();
  };
  viewer::ZAVMsgHandler::ListenerOptions every_picture;  // the count of pictures is what is waited for
  every_picture.skip_stale_presents = false;
  viewer::ZAVMsgHandler handler(every_picture);
  handler.Init(nullptr);
  handler.SetLanSockets(&lan, nullptr);
  const protocol::HostIdentity host_id{protocol::HostOs::kWindows, 7600, 10, 0, 0};
  ASSERT_FALSE(protocol::HostSendsShortVideoHeader(host_id));
  viewer::SetCurrentMonitorTypeValue(1);
  handler.SetHostVersionInfo(host_id);
  handler.SetScreenUpdate(&sink);
  handler.monitors().encoder_width = kW;
  handler.monitors().encoder_height = kH;
  handler.monitors().remote_width = kW;
  handler.monitors().remote_height = kH;
  ASSERT_TRUE(handler.video().InitFFmpegDecoder(kW, kH));
  zvtest::HostScript script;
  for (int i = 0; i < kFrames; ++i)
    script.VideoFrame(stream_->frames[static_cast<size_t>(i)], protocol::VideoFrameForm::kPacketList, i * 40);
  script.PlayLan(lan);
  handler.StartHostMsgListenerThreadFromLAN();
  ASSERT_TRUE(drawn.Wait(10000)) << "pictures shown: " << pictures;

  // The bitmap holds ffmpeg's own decoding of the last picture.
  {
    const auto bitmap = host.output.Snapshot();
    ASSERT_TRUE(bitmap);
    const Picture decoded = FfmpegLastPicture(stream_->path, "format=bgra", kW, kH);
    Picture held{kW, kH, {}};
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t* p = bitmap->Row(y) + x * 4;
        held.bgr.insert(held.bgr.end(), {p[0], p[1], p[2]});
      }
    EXPECT_GE(Psnr(held, decoded), 40.0);
  }

  const ui::RECT r = windows.display_rect;
  const int cw = r.right - r.left, ch = r.bottom - r.top;
  ASSERT_GT(cw, 0);
  ASSERT_GT(ch, 0);
  // Best fit stretches the whole picture onto the window; original size copies the picture one to one
  // from the top left, black where the window is larger than the picture.
  // ffmpeg's decoding at full size, scaled by the view's rule with the surfaces' own scaler: what is
  // checked here is the picture's way to the window, not the choice of filter.
  const Picture full = FfmpegLastPicture(stream_->path, "format=bgra", kW, kH);
  ui::Surface decoded(kW, kH), scaled(cw, ch);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = &full.bgr[(static_cast<size_t>(y) * kW + x) * 3];
      uint8_t* q = decoded.Row(y) + x * 4;
      q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 0xFF;
    }
  if (original) {
    for (int y = 0; y < ch; ++y) std::memset(scaled.Row(y), 0, static_cast<size_t>(cw) * 4);
    for (int y = 0; y < std::min(ch, kH); ++y)
      std::memcpy(scaled.Row(y), decoded.Row(y), static_cast<size_t>(std::min(cw, kW)) * 4);
  } else {
    ASSERT_TRUE(ui::StretchCopy(scaled, scaled.Bounds(), decoded, ui::RECT{0, 0, kW, kH}));
  }
  Picture want{cw, ch, {}};
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      const uint8_t* q = scaled.Row(y) + x * 4;
      want.bgr.insert(want.bgr.end(), {q[0], q[1], q[2]});
    }

  double psnr = 0;
  for (int attempt = 0; attempt < 40 && psnr < 35; ++attempt) {  // the paint follows the invalidation
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    psnr = Psnr(GrabWithXwd(xvfb_.display(), r), want);
  }
  if (const char* dump = std::getenv("ZV_DUMP_PPM")) {
    auto write = [&](const Picture& p, const std::string& name) {
      std::ofstream f(std::string(dump) + name, std::ios::binary);
      f << "P6\n" << p.width << " " << p.height << "\n255\n";
      for (size_t i = 0; i + 2 < p.bgr.size(); i += 3) f << p.bgr[i + 2] << p.bgr[i + 1] << p.bgr[i];
    };
    write(GrabWithXwd(xvfb_.display(), r), original ? "grab_original.ppm" : "grab_fit.ppm");
    write(want, original ? "want_original.ppm" : "want_fit.ppm");
  }
  RecordProperty("psnr_db", std::to_string(psnr));
  EXPECT_GE(psnr, 35.0) << "display " << cw << "x" << ch << (original ? " original" : " best fit");
}

INSTANTIATE_TEST_SUITE_P(Views, VideoToWindowX11Test, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Original" : "BestFit"; });

}  // namespace
